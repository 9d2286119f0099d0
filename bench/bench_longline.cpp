// "Teste prolongado": the pattern's check beside a minimal C loop doing the same comparison,
// in turns, and eight ports at once beside one, each far end carrying the line's rate.
#include "benchpty.h"
#include "core/prbs.h"
#include "engines/longtest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

// Counts the bit errors in `bytes` against `pattern`, which repeats after `period` bytes. The main
// program holds the result against the checker's own count, so both sides must define an error
// alike.
extern "C" long long longline_floor(const unsigned char *bytes, size_t count,
                                    const unsigned char *pattern, int period);

namespace {

// Takes a copy, so the sort leaves the caller's rounds in order. The input must not be empty; an
// even count gives the upper middle value, index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The far end of a loopback plug that sends back no faster than the rate carries (10 bits a
// byte), as an adapter's plug does.
class PacedLoop {
public:
    // The descriptor is borrowed and must stay open until the destructor has joined the thread.
    // The thread starts in the body, once the fields that run() reads are set.
    PacedLoop(int fd, double bytesPerSecond) : m_fd(fd), m_rate(bytesPerSecond) {
        m_thread = std::thread([this] { run(); });
    }
    // The join is required: destroying a std::thread that is still joinable ends the program.
    ~PacedLoop() {
        m_stop = true;
        m_thread.join();
    }

private:
    void run() {
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        QByteArray queue;
        char buffer[65536];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 1 ms timeout lets the loop go on sending queued bytes, and notice m_stop, when
            // nothing arrives.
            if (::poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0)
                    queue.append(buffer, n);
            }
            // The allowance comes from the total elapsed time, so late wake-ups and rounding do
            // not add up. At 92160 bytes/s, 10 ms allow 921 bytes; with 900 already sent, 21 are
            // due.
            const qint64 due = qint64(m_rate * clock.nsecsElapsed() / 1e9) - sent;
            const qsizetype n = qMin<qsizetype>(queue.size(), qMax<qint64>(0, due));
            if (n <= 0)
                continue;
            const ssize_t w = ::write(m_fd, queue.constData(), size_t(n));
            // A short write removes and counts just what was accepted; the rest waits for a later
            // pass.
            if (w > 0) {
                queue.remove(0, w);
                sent += w;
            }
        }
    }
    int m_fd;
    double m_rate;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Bits compared per second by `ports` tests at once for `seconds`.
double portsAtOnce(int ports, qint32 rate, int seconds) {
    // Declaration order matters: destruction runs backwards, so the tests go first, then the loops
    // join their threads, and the ptys they read from go last.
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<std::unique_ptr<PacedLoop>> loops;
    std::vector<std::unique_ptr<engines::LongTest>> tests;
    int ended = 0;
    for (int i = 0; i < ports; ++i) {
        ptys.push_back(std::make_unique<Pty>());
        loops.push_back(std::make_unique<PacedLoop>(ptys.back()->master, rate / 10.0));
        engines::LongTestOptions options;
        options.settings.port = ptys.back()->path;
        options.settings.baudRate = TComPort::brCustom;
        options.settings.customBaudRate = rate;
        options.until = engines::LongTestOptions::Until::Time;
        options.seconds = seconds;
        tests.push_back(std::make_unique<engines::LongTest>(options));
        QObject::connect(tests.back().get(), &engines::LongTest::ended, [&ended] { ++ended; });
    }
    // Started once all the ports are set up, so that the runs overlap.
    for (auto &test : tests)
        test->start();
    QElapsedTimer clock;
    clock.start();
    // The events are pumped here because no exec() runs. A test that does not end holds this up
    // for 30 s beyond its time at most.
    while (ended < ports && clock.elapsed() < (seconds + 30) * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    qint64 bits = 0;
    for (auto &test : tests) {
        const engines::LongTestFigures f = test->figures();
        if (f.verdict != guided::Verdict::Passed)
            std::fprintf(stderr, "%s: %s\n", qPrintable(f.port), qPrintable(f.reason));
        bits += f.counts.bitsCompared;
    }
    // Divides by the requested time, not by the clock, so waiting for the ends does not lower the
    // figure.
    return double(bits) / seconds;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 9;

    // The check, on 16 MiB of the pattern with bit errors at 10^-5, in turns with the floor.
    const QByteArray pattern = prbs::periodPattern(8);
    prbs::Generator generator(8);
    QByteArray bytes = generator.next(16 << 20);
    // A fixed seed puts the same errors in every run: 1300 flips in 134217728 bits, about 0.97 in
    // 100 000.
    QRandomGenerator random(1);
    for (int i = 0; i < 1300; ++i) {
        // The offset keeps the first 8 bytes free of errors and the index within the array.
        const qsizetype at = 8 + qsizetype(random.bounded(bytes.size() - 8));
        bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
    }
    std::vector<double> ours, floor, ratios;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        // A new checker each round starts its counts from zero, as the floor's call does.
        prbs::Checker checker(8);
        for (qsizetype at = 0; at < bytes.size(); at += 4096)
            checker.feed(
                QByteArrayView(bytes).sliced(at, qMin<qsizetype>(4096, bytes.size() - at)));
        const double a = clock.nsecsElapsed() / 1e6;
        clock.restart();
        const long long errors = longline_floor(
            reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()),
            reinterpret_cast<const unsigned char *>(pattern.constData()), 511);
        const double b = clock.nsecsElapsed() / 1e6;
        if (errors != checker.counts().bitErrors)
            std::fprintf(stderr, "counts differ: %lld, %lld\n", errors, checker.counts().bitErrors);
        ours.push_back(a);
        floor.push_back(b);
        // Above 1 the checker is faster than the floor: 9 ms against 10 ms of ours gives 0.90.
        ratios.push_back(b / a);
    }
    std::printf("check of 16 MiB: TesteSerial %.1f ms, floor %.1f ms (medians of %d); "
                "ratio floor/TesteSerial %.2f (median of rounds %.2f); goal >= 0.90\n",
                median(ours), median(floor), rounds, median(floor) / median(ours), median(ratios));

    // Ports at once, each far end carrying 921600 baud.
    const qint32 rate = 921600;
    const int seconds = 5;
    const double one = portsAtOnce(1, rate, seconds);
    const double eight = portsAtOnce(8, rate, seconds);
    // A ratio of 1 means that eight ports lose nothing: 700000 bit/s alone and 4480000 together
    // give 0.80.
    std::printf("%d baud, %d s: one port %.0f bit/s compared, eight at once %.0f bit/s; "
                "eight / (8 x one) = %.2f; goal >= 0.80\n",
                rate, seconds, one, eight, eight / (8 * one));
    return 0;
}
