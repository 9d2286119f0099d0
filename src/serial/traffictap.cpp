#include "serial/traffictap.h"

#include <QDateTime>

namespace {
constexpr qsizetype kSlack = 64;
} // namespace

TrafficTap::TrafficTap() {
    m_clock.start();
    anchorWallClock();
}

void TrafficTap::anchorWallClock() {
    const QDateTime now = QDateTime::currentDateTime();
    m_wallNs = m_clock.nsecsElapsed();
    m_wallMs = now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
}

void TrafficTap::connected(const QString &description) {
    // Taken again at each connection, so that a clock or time zone change shows from there.
    anchorWallClock();
    m_connectedNs = m_clock.nsecsElapsed();
    record(traffic::Entry::Note, {}, traffic::connectedText(description));
}

void TrafficTap::disconnected() {
    record(traffic::Entry::Note, {}, traffic::disconnectedText());
    m_connectedNs = -1;
}

void TrafficTap::record(traffic::Entry::Kind kind, const QByteArray &bytes, const QString &text) {
    const qint64 now = m_clock.nsecsElapsed();
    traffic::Entry entry;
    entry.kind = kind;
    entry.sinceConnectUs = m_connectedNs >= 0 ? (now - m_connectedNs) / 1000 : -1;
    entry.clockMs = m_wallMs + (now - m_wallNs) / 1000000;
    // A read can hand over a slice of the line's much larger input buffer; kept as it is, each
    // line would hold that whole buffer alive.
    entry.bytes = bytes.capacity() > bytes.size() + kSlack
                      ? QByteArray(bytes.constData(), bytes.size())
                      : bytes;
    entry.text = text;
    m_log.append(std::move(entry));
}
