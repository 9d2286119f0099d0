// Cable self-test benchmark: the data path of "Autoteste do Cabo" (cable::CableTest as the
// window runs it) on a pseudo-terminal whose far end loops every byte back, at 115200 baud,
// which a pseudo-terminal does not hold to, beside a minimal C program doing the same
// send-block/read-back work on another pseudo-terminal with the same kind of far end.
//
//   bench_cable <cable_floor program> [blocks, default 40]
//
// The two take turns block by block, so both see the same load of the machine. Each block's
// throughput is what the self-test shows in its table: the bytes back over the time from the
// first byte written to the last byte read. Prints the median, fastest and slowest of each side
// and the ratio of the medians; exits 1 when a block did not come back whole and unchanged.
#include "benchpty.h"
#include "core/loopback.h"
#include "engines/cabletest.h"

#include <QApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// The far end of a loopback plug: every byte read on the master goes back at once. A process
// of its own for each side, as a plug is outside the program: neither side's wake-ups are
// cheaper for sharing a process with it. Forked before any thread or Qt object exists.
class LoopbackEnd {
public:
    explicit LoopbackEnd(int master) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            run(master);
            ::_exit(0);
        }
    }
    ~LoopbackEnd() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() const { return m_pid > 0; }

private:
    static void run(int master) {
        char buffer[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(master, buffer + done, size_t(n - done));
                if (w > 0) {
                    done += w;
                } else if (w < 0 && errno == EAGAIN) {
                    pollfd out{master, POLLOUT, 0};
                    ::poll(&out, 1, 10);
                } else if (w < 0 && errno != EINTR) {
                    break;
                }
            }
        }
    }
    pid_t m_pid = -1;
};

// The C program, one block each time it is asked.
class Floor {
public:
    bool start(const char *program, const QString &device, int window, int chunk) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const QByteArray path = device.toLocal8Bit();
        const QByteArray w = QByteArray::number(window), c = QByteArray::number(chunk);
        char *args[] = {const_cast<char *>(program), const_cast<char *>(path.constData()),
                        const_cast<char *>(w.constData()), const_cast<char *>(c.constData()),
                        nullptr};
        const bool started = ::posix_spawn(&m_pid, program, &actions, nullptr, args, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = ::fdopen(in[1], "w");
        m_out = ::fdopen(out[0], "r");
        return started && m_in && m_out;
    }
    ~Floor() {
        if (m_in)
            std::fclose(m_in); // its end of input: it ends
        if (m_out)
            std::fclose(m_out);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    // Bytes per second of one block; 0 when it did not come back whole and unchanged.
    double block() {
        std::fputs("\n", m_in);
        std::fflush(m_in);
        int got = 0, differ = 0;
        long long ns = 0;
        if (std::fscanf(m_out, "%d %lld %d", &got, &ns, &differ) != 3 || ns <= 0)
            return 0;
        return got == 1024 && differ == 0 ? 1e9 * got / double(ns) : 0;
    }

private:
    pid_t m_pid = -1;
    FILE *m_in = nullptr;
    FILE *m_out = nullptr;
};

struct Figures {
    std::vector<double> rates;
    int bad = 0;
    double at(double p) const {
        if (rates.empty())
            return 0;
        std::vector<double> sorted = rates;
        std::sort(sorted.begin(), sorted.end());
        return sorted[size_t(p * double(sorted.size() - 1) + 0.5)];
    }
};

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <cable_floor program> [blocks]\n", argv[0]);
        return 2;
    }
    Pty toolLine;
    Pty floorLine;
    LoopbackEnd toolEnd(toolLine.master);
    LoopbackEnd floorEnd(floorLine.master);
    if (!toolEnd.running() || !floorEnd.running()) {
        std::fprintf(stderr, "cannot start the loopback far ends\n");
        return 1;
    }

    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int blocks = argc > 2 ? std::max(5, std::atoi(argv[2])) : 40;
    constexpr qint32 kRate = 115200;

    cable::Options options;
    options.settings.port = toolLine.path;
    options.rates = QList<qint32>(blocks, kRate);
    cable::CableTest test(options);
    const double carried = loopback::theoreticalBytesPerSecond(kRate, 8, false, 1);
    const int window = cable::bytesInFlight(carried);
    const int chunk = cable::writeSize(carried);

    Floor floor;
    if (!floor.start(argv[1], floorLine.path, window, chunk)) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }

    Figures tool, bare;
    std::vector<double> pairs; // each block of the self-test over the floor's next to it
    QObject::connect(&test, &cable::CableTest::rowChanged, [&](int index) {
        const cable::Row &row = test.rows()[index];
        if (row.kind != cable::Row::Data || row.verdict == guided::Verdict::Pending)
            return;
        if (row.verdict == guided::Verdict::Passed && row.counts.perfect())
            tool.rates.push_back(row.bytesPerSecond);
        else
            ++tool.bad;
        // The floor's turn, between two of the self-test's blocks.
        const double rate = floor.block();
        if (rate > 0)
            bare.rates.push_back(rate);
        else
            ++bare.bad;
        if (rate > 0 && row.bytesPerSecond > 0)
            pairs.push_back(row.bytesPerSecond / rate);
    });
    QObject::connect(&test, &cable::CableTest::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    test.start();
    app.exec();

    std::printf("Cable self-test, one port, a loopback far end on a pseudo-terminal: %d blocks of "
                "1024 bytes at %d baud (the line would carry %.0f B/s), %d bytes in flight, "
                "writes of %d, taking turns with the C program\n\n",
                blocks, kRate, carried, window, chunk);
    std::printf("%-30s %12s %12s %12s %8s\n", "throughput (bytes/s)", "median", "fastest",
                "slowest", "failed");
    auto row = [](const char *name, const Figures &f) {
        std::printf("%-30s %12.0f %12.0f %12.0f %8d\n", name, f.at(0.5), f.at(1.0), f.at(0.0),
                    f.bad);
    };
    row("TesteSerial (CableTest)", tool);
    row("C program (floor)", bare);
    const double ratio = bare.at(0.5) > 0 ? tool.at(0.5) / bare.at(0.5) : 0;
    const Figures paired{pairs, 0};
    std::printf("\nTesteSerial / C program: medians %.2f; median of each block over the floor's "
                "beside it %.2f (quartiles %.2f to %.2f); goal at least 0.9: %s\n",
                ratio, paired.at(0.5), paired.at(0.25), paired.at(0.75),
                ratio >= 0.9 ? "yes" : "NO");
    std::printf("outcome: %s\n",
                test.outcome() == cable::CableTest::Outcome::Passed ? "Aprovado" : "not passed");
    const bool clean =
        tool.bad == 0 && bare.bad == 0 && test.outcome() == cable::CableTest::Outcome::Passed;
    return clean ? 0 : 1;
}
