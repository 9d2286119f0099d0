/*
 * Plays the far side of a pseudo-terminal from its own thread, recording what arrives with its
 * times and writing what has been queued. run() does the reading and writing; the other methods
 * meet it through the chunks, pending bytes and actions, which m_lock guards. Times are
 * milliseconds since construction. waitFor() and settle() keep Qt's events going while they wait,
 * so a window on the calling thread can go on working.
 */
#include "common/masterline.h"

#include <QCoreApplication>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

// Members are initialised in declaration order, so m_thread has to be declared after everything
// run() uses.
MasterLine::MasterLine(PseudoTerminal &pty)
    : m_pty(pty), m_fd(pty.masterFd()), m_start(std::chrono::steady_clock::now()),
      m_thread([this] { run(); }) {}

MasterLine::~MasterLine() {
    m_stop = true;
    m_thread.join();
}

double MasterLine::nowMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
        .count();
}

void MasterLine::send(const QByteArray &bytes) {
    const std::lock_guard hold(m_lock);
    m_pending.append(bytes);
}

void MasterLine::at(qsizetype count, Action action) {
    const std::lock_guard hold(m_lock);
    m_actions.append({count, std::move(action)});
}

void MasterLine::hangUp() {
    m_pty.hangUp();
    m_hungUp = true;
}

void MasterLine::run() {
    while (!m_stop && !m_hungUp) {
        const double looked = nowMs();
        char buf[8192];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            const double at = nowMs();
            QList<Action> due;
            {
                const std::lock_guard hold(m_lock);
                m_chunks.append({m_lastEmptyMs, at, m_lastEmptyMs, at, QByteArray(buf, n)});
                m_total += n;
                // Thresholds count all bytes so far: with chunks of 6 and 8 bytes, an action set
                // at 10 runs once, after the second, when the total is 14.
                for (qsizetype i = 0; i < m_actions.size();) {
                    if (m_actions.at(i).first <= m_total) {
                        due.append(std::move(m_actions[i].second));
                        m_actions.removeAt(i);
                    } else {
                        ++i;
                    }
                }
            }
            // Run with the lock released, because send() and at() take it themselves and an action
            // may call them.
            for (const Action &action : due) {
                action(*this);
                if (m_hungUp)
                    return;
            }
            continue; // there may be more already
        }
        // The time from before the fruitless read, so it is a lower bound for the arrival of the
        // next chunk's bytes; the time after their own read is the upper bound.
        m_lastEmptyMs = looked;

        short events = POLLIN;
        {
            const std::lock_guard hold(m_lock);
            if (!m_pending.isEmpty()) {
                const ssize_t w = ::write(m_fd, m_pending.constData(), size_t(m_pending.size()));
                if (w > 0)
                    m_pending.remove(0, w);
                // After a partial write the rest stays queued, and POLLOUT ends the wait as soon
                // as there is room.
                if (!m_pending.isEmpty())
                    events |= POLLOUT;
            }
        }
        pollfd p{m_fd, events, 0};
        if (::poll(&p, 1, 2) < 0 && errno != EINTR)
            return;
        if (p.revents & POLLNVAL)
            return;
    }
}

QByteArray MasterLine::received() const {
    const std::lock_guard hold(m_lock);
    QByteArray all;
    for (const Chunk &chunk : m_chunks)
        all.append(chunk.bytes);
    return all;
}

QList<MasterLine::Chunk> MasterLine::chunks() const {
    const std::lock_guard hold(m_lock);
    return m_chunks;
}

// Gaps are measured between read times: with silenceMs 20, chunks read at 5, 12 and 40 ms give two
// bursts, since 7 joins and 28 splits.
QList<MasterLine::Chunk> MasterLine::bursts(double silenceMs) const {
    QList<Chunk> out;
    for (const Chunk &chunk : chunks()) {
        if (out.isEmpty() || chunk.byMs - out.last().lastByMs >= silenceMs) {
            out.append(chunk);
        } else {
            out.last().bytes.append(chunk.bytes);
            out.last().lastAfterMs = chunk.afterMs;
            out.last().lastByMs = chunk.byMs;
        }
    }
    return out;
}

// On a timeout this returns what has come so far, which may be fewer than count bytes.
QByteArray MasterLine::waitFor(qsizetype count, int maxMs) {
    const double until = nowMs() + maxMs;
    for (;;) {
        {
            const std::lock_guard hold(m_lock);
            if (m_total >= count)
                break;
        }
        if (nowMs() > until)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return received();
}

// The wait lasts quietMs in full; bytes arriving meanwhile do not extend it.
QByteArray MasterLine::settle(int quietMs) {
    const double until = nowMs() + quietMs;
    while (nowMs() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return received();
}
