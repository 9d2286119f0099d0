#pragma once
// What TComPort hands the traffic monitor: every write with the source that made it, every
// read, each connection and every failure, timed from the connection and by the wall clock.
// Recording copies the bytes into a bounded ring (traffic::Log): nothing is formatted here.
#include "core/trafficlog.h"

#include <QElapsedTimer>

class TrafficTap {
public:
    TrafficTap();

    const traffic::Log &log() const { return m_log; }

    // Starts the time since connecting.
    void connected(const QString &description);
    // Ends it, after the line that says so.
    void disconnected();
    void sent(const QByteArray &bytes, const QString &source) {
        record(traffic::Entry::Sent, bytes, source);
    }
    void received(const QByteArray &bytes) { record(traffic::Entry::Received, bytes, {}); }
    void failure(const QString &text) { record(traffic::Entry::Failure, {}, text); }
    void note(const QString &text) { record(traffic::Entry::Note, {}, text); }

private:
    void record(traffic::Entry::Kind kind, const QByteArray &bytes, const QString &text);
    void anchorWallClock();

    traffic::Log m_log;
    QElapsedTimer m_clock;
    qint64 m_connectedNs = -1;
    qint64 m_wallMs = 0; // the local wall clock at m_wallNs
    qint64 m_wallNs = 0;
};
