#pragma once
// A throughput round of a terminal's echo: the benchmark types on the pty's master as fast as
// the line takes it and reads the echo all the while, then checks every byte that came back.
#include "benchpty.h"

#include "core/echo.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>

// What the program echoes for what it was sent.
inline QByteArray echoOf(const QByteArray &sent) {
    QByteArray out;
    out.reserve(sent.size() * 2);
    for (const char c : sent)
        out += echo::of(static_cast<unsigned char>(c));
    return out;
}

struct EchoRound {
    double seconds = 0;
    qint64 sent = 0;
    qint64 echoed = 0;
    qint64 lost = 0;       // echo bytes missing, by byte value
    qint64 duplicated = 0; // echo bytes too many, by byte value
    bool inOrder = false;
};

// Everything at once, as fast as the line takes it, reading the echo all the while. timed is
// called as the time is taken, before the wait for anything late or echoed twice.
inline EchoRound echoRound(int master, const QByteArray &input,
                           const std::function<void()> &timed = {}) {
    using Clock = std::chrono::steady_clock;
    const auto msSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const QByteArray expected = echoOf(input);
    QByteArray received;
    received.reserve(expected.size() + 4096);
    drain(master, 50);
    EchoRound result;
    qsizetype sent = 0;
    const auto start = Clock::now();
    auto lastProgress = Clock::now();
    char buf[65536];
    while (received.size() < expected.size() && msSince(lastProgress) < 5000) {
        pollfd p{master, short(POLLIN | (sent < input.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR)
            break;
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                received.append(buf, n);
                lastProgress = Clock::now();
            }
        }
        if ((p.revents & POLLOUT) && sent < input.size()) {
            const ssize_t n = ::write(master, input.constData() + sent,
                                      size_t(std::min<qsizetype>(4096, input.size() - sent)));
            if (n > 0) {
                sent += n;
                lastProgress = Clock::now();
            }
        }
    }
    result.seconds = msSince(start) / 1000.0;
    if (timed)
        timed();
    // Anything late, or echoed twice, would come now.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 300) <= 0)
            break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        received.append(buf, n);
    }
    result.sent = sent;
    result.echoed = received.size();
    std::array<qint64, 256> balance{};
    for (const char c : expected)
        ++balance[static_cast<unsigned char>(c)];
    for (const char c : received)
        --balance[static_cast<unsigned char>(c)];
    for (const qint64 b : balance) {
        if (b > 0)
            result.lost += b;
        else
            result.duplicated -= b;
    }
    result.inOrder = received == expected;
    return result;
}
