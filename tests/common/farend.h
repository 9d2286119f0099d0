#pragma once
// The equipment end of a loopback plug on a pseudo-terminal's master: every byte sent back, with
// one kind of fault every so many bytes, or nothing at all.
#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

inline void writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

// The equipment end of a loopback plug on a pseudo-terminal's master, with one kind of fault
// every `every` bytes; faults counts what it did. Paced sends every byte back, but no faster
// than `every` bytes a second, as a far end that cannot keep up with the rate.
class FarEnd {
public:
    enum Mode { Loop, Drop, Flip, Add, Silent, Paced };
    FarEnd(int fd, Mode mode, int every = 0) : m_fd(fd), m_mode(mode), m_every(every) {
        m_thread = std::thread([this] { run(); });
    }
    ~FarEnd() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int> faults{0};
    std::atomic<qint64> taken{0}; // bytes read from the port

private:
    void run() {
        qint64 count = 0;
        char buffer[4096];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            taken += n;
            if (m_mode == Paced) {
                pace(QByteArray(buffer, n));
                continue;
            }
            QByteArray out;
            for (ssize_t i = 0; i < n; ++i) {
                char byte = buffer[i];
                const bool due = m_every > 0 && ++count % m_every == 0;
                if (m_mode == Silent)
                    continue;
                if (due && m_mode == Drop) {
                    ++faults;
                    continue;
                }
                if (due && m_mode == Flip) {
                    byte = char(byte ^ 0x04);
                    ++faults;
                }
                out += byte;
                if (due && m_mode == Add) {
                    out += char(0x5A);
                    ++faults;
                }
            }
            writeAll(m_fd, out);
        }
    }
    // Each byte back at its turn: the n-th a n-th of `every` seconds after the first.
    void pace(const QByteArray &bytes) {
        using Clock = std::chrono::steady_clock;
        if (m_paced == 0)
            m_pacedFrom = Clock::now();
        for (const char byte : bytes) {
            std::this_thread::sleep_until(
                m_pacedFrom + std::chrono::microseconds(m_paced * 1000000 / qMax(m_every, 1)));
            writeAll(m_fd, QByteArray(1, byte));
            ++m_paced;
        }
    }
    int m_fd;
    Mode m_mode;
    qint64 m_paced = 0;
    std::chrono::steady_clock::time_point m_pacedFrom;
    int m_every;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
