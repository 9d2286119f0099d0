#pragma once
// The equipment's end of a pseudo-terminal, run by a thread of its own so that it keeps
// reading (with the time each piece arrived) and typing while the window's thread is blocked
// inside a command.
#include "common/pty.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class MasterLine {
public:
    // A piece of what the program wrote. The line's thread cannot see the moment a piece
    // arrives, only that it had not come when it last looked (afterMs) and had come when it
    // next looked (byMs). For a burst of pieces, the same of its last piece.
    struct Chunk {
        double afterMs;
        double byMs;
        double lastAfterMs;
        double lastByMs;
        QByteArray bytes;
    };
    // What the equipment does once a number of bytes has arrived; runs on the line's thread.
    using Action = std::function<void(MasterLine &line)>;

    explicit MasterLine(PseudoTerminal &pty);
    ~MasterLine();
    MasterLine(const MasterLine &) = delete;
    MasterLine &operator=(const MasterLine &) = delete;

    // Types bytes on the equipment's keyboard; never blocks the caller.
    void send(const QByteArray &bytes);
    // Runs action once `count` bytes in all have come from the program.
    void at(qsizetype count, Action action);
    // Pulls the plug: the master closes and the line's thread stops. From an action only.
    void hangUp();

    QByteArray received() const;
    QList<Chunk> chunks() const;
    // Pieces that came with less than `silenceMs` between them joined into one: each write
    // of the program that was followed by a pause.
    QList<Chunk> bursts(double silenceMs) const;

    // Runs the window's events until `count` bytes in all have come (or maxMs has passed).
    QByteArray waitFor(qsizetype count, int maxMs = 5000);
    // Runs the window's events for quietMs and returns everything received so far.
    QByteArray settle(int quietMs = 300);

private:
    void run();
    double nowMs() const;

    PseudoTerminal &m_pty;
    int m_fd;
    std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_lock;
    QList<Chunk> m_chunks;
    qsizetype m_total = 0;
    QByteArray m_pending;
    QList<std::pair<qsizetype, Action>> m_actions;
    std::atomic<bool> m_stop{false};
    bool m_hungUp = false; // line thread only
    double m_lastEmptyMs = 0;
    std::thread m_thread;
};
