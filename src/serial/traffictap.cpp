#include "serial/traffictap.h"

#include <QDateTime>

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
    // The bytes are copied, not shared: a read may be a slice of the line's much larger input
    // buffer, which a shared copy would keep alive for as long as the line is kept.
    m_log.append(kind, m_connectedNs >= 0 ? (now - m_connectedNs) / 1000 : -1,
                 m_wallMs + (now - m_wallNs) / 1000000, bytes, text);
}
