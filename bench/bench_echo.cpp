// Terminal echo benchmark: the window's own handler (TForm1 offscreen, connected as
// "Terminal RS-232" to a pseudo-terminal) beside a minimal C echo loop with the same table on
// another pseudo-terminal, measured the same way in the same run.
//
//   bench_echo <echo_floor program> [bytes for the throughput run, default 1 MiB]
//
// Prints latency (median, 99th percentile, from writing a byte on the terminal's side to
// reading its whole echo there), sustained throughput, bytes lost or duplicated, and the CPU
// time each side uses while connected and idle for 10 s. Exits 1 when any byte was lost,
// duplicated or reordered.
#include "core/echo.h"
#include "serial/portsource.h"
#include "ui/dialogs.h"
#include "ui/uSerial.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class NoPorts : public PortSource {
public:
    void listPorts(const std::function<void(const ListedPort &)> &) override {}
};

// A benchmark has nobody to click OK: every box goes to stderr, and counts as a failure.
class PrintedDialogs : public Dialogs {
public:
    void message(const QString &text, const QString &caption, QMessageBox::Icon) override {
        std::fprintf(stderr, "message box \"%s\": %s\n", qPrintable(caption), qPrintable(text));
        ++shown;
    }
    QString inputBox(const QString &, const QString &, const QString &defaultText) override {
        return defaultText;
    }
    int shown = 0;
};

struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = QString::fromLocal8Bit(name);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

QByteArray echoOf(const QByteArray &sent) {
    QByteArray out;
    out.reserve(sent.size() * 2);
    for (const char c : sent)
        out += echo::of(static_cast<unsigned char>(c));
    return out;
}

void drain(int master, int quietMs) {
    char buf[65536];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0)
            return;
        if (::read(master, buf, sizeof buf) <= 0)
            return;
    }
}

struct Latency {
    std::vector<double> ms;
    int lost = 0;
    double percentile(double p) const {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[size_t(std::ceil(p * double(sorted.size()))) - 1];
    }
};

// One byte, waited for until its whole echo has come back.
void sampleLatency(int master, char byte, Latency &into) {
    const qsizetype expected = echo::of(static_cast<unsigned char>(byte)).size();
    const auto start = Clock::now();
    if (::write(master, &byte, 1) != 1) {
        ++into.lost;
        return;
    }
    qsizetype got = 0;
    char buf[64];
    while (got < expected) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            got += n;
    }
    if (got < expected) {
        ++into.lost;
        drain(master, 100);
        return;
    }
    into.ms.push_back(msSince(start));
}

struct Throughput {
    double seconds = 0;
    qint64 sent = 0;
    qint64 echoed = 0;
    qint64 lost = 0;       // echo bytes missing, by byte value
    qint64 duplicated = 0; // echo bytes too many, by byte value
    bool inOrder = false;
};

// Everything at once, as fast as the line takes it, reading the echo all the while.
Throughput measureThroughput(int master, const QByteArray &input) {
    const QByteArray expected = echoOf(input);
    QByteArray received;
    received.reserve(expected.size() + 4096);
    drain(master, 50);
    Throughput result;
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

// Throughput rounds: the best rate (the machine is shared), every byte of every round checked.
struct Rounds {
    double bestRate = 0; // received bytes per second
    double bestEchoRate = 0;
    qint64 sent = 0;
    qint64 lost = 0;
    qint64 duplicated = 0;
    bool inOrder = true;
    void add(const Throughput &round) {
        bestRate = std::max(bestRate, double(round.sent) / round.seconds);
        bestEchoRate = std::max(bestEchoRate, double(round.echoed) / round.seconds);
        sent += round.sent;
        lost += round.lost;
        duplicated += round.duplicated;
        inOrder = inOrder && round.inOrder;
    }
};

double processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double childCpuMs(pid_t pid) {
    FILE *stat =
        std::fopen(QStringLiteral("/proc/%1/stat").arg(pid).toLocal8Bit().constData(), "r");
    if (!stat)
        return -1;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[n] = 0;
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    const char *p = std::strrchr(text, ')');
    if (!p)
        return -1;
    unsigned long utime = 0, stime = 0;
    int field = 2;
    for (const char *q = p + 1; *q && field < 15; ++q) {
        if (*q == ' ') {
            ++field;
            if (field == 14)
                utime = std::strtoul(q + 1, nullptr, 10);
            else if (field == 15)
                stime = std::strtoul(q + 1, nullptr, 10);
        }
    }
    return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

QString ratio(double a, double b) {
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-");
}
} // namespace

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <echo_floor program> [bytes]\n", argv[0]);
        return 2;
    }
    const qint64 bytes = argc > 2 ? std::max<qint64>(1 << 20, std::atoll(argv[2])) : (1 << 20);
    constexpr int kSamples = 5000;
    constexpr int kRounds = 2;
    constexpr int kIdleSeconds = 10;

    // The tool: the window, connected to a terminal on a pseudo-terminal.
    Pty toolLine;
    QTemporaryDir dir;
    auto dialogs = std::make_shared<PrintedDialogs>();
    FormEnvironment environment;
    environment.ports = std::make_unique<NoPorts>();
    environment.dialogs = dialogs;
    environment.configPath = dir.filePath(QStringLiteral("Config.ini"));
    TForm1 form(std::move(environment));
    form.show();
    form.rgTipo->setItemIndex(2);
    form.cbPorta->setText(toolLine.path);
    form.btInicia->click();
    if (!form.Serial->connected()) {
        std::fprintf(stderr, "the window could not connect to %s\n", qPrintable(toolLine.path));
        return 1;
    }

    // The floor: the C loop on a pseudo-terminal of its own.
    Pty floorLine;
    pid_t floorPid = -1;
    const QByteArray floorPath = floorLine.path.toLocal8Bit();
    char *floorArgs[] = {argv[1], const_cast<char *>(floorPath.constData()), nullptr};
    if (::posix_spawn(&floorPid, argv[1], nullptr, nullptr, floorArgs, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let it set the line raw

    QByteArray input(bytes, Qt::Uninitialized);
    std::mt19937 random(1977);
    for (char &c : input)
        c = char(random() & 0xFF);

    Latency toolLatency, floorLatency;
    Rounds toolRate, floorRate;
    double toolIdleMs = 0, floorIdleMs = 0;
    std::thread driver([&] {
        // Both sides take turns, so that both see the same load of the machine.
        drain(floorLine.master, 50);
        drain(toolLine.master, 50);
        for (int i = 0; i < kSamples; ++i) {
            const char byte = char(i % 256); // every value, the translated ones included
            sampleLatency(floorLine.master, byte, floorLatency);
            sampleLatency(toolLine.master, byte, toolLatency);
        }
        for (int round = 0; round < kRounds; ++round) {
            floorRate.add(measureThroughput(floorLine.master, input));
            toolRate.add(measureThroughput(toolLine.master, input));
        }
        // Connected and idle: only this thread's sleep and the window's event loop run.
        const double toolBefore = processCpuMs();
        const double floorBefore = childCpuMs(floorPid);
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        toolIdleMs = processCpuMs() - toolBefore;
        floorIdleMs = childCpuMs(floorPid) - floorBefore;
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    ::kill(floorPid, SIGTERM);
    ::waitpid(floorPid, nullptr, 0);

    std::printf("Terminal echo on a pseudo-terminal: %d single bytes each, taking turns; then "
                "%d rounds of %lld bytes at once\n",
                kSamples, kRounds, static_cast<long long>(bytes));
    std::printf("%-34s %14s %14s %10s\n", "", "TesteSerial", "C loop (floor)", "ratio");
    std::printf("%-34s %14.3f %14.3f %10s\n", "latency median (ms)", toolLatency.percentile(0.5),
                floorLatency.percentile(0.5),
                qPrintable(ratio(toolLatency.percentile(0.5), floorLatency.percentile(0.5))));
    std::printf("%-34s %14.3f %14.3f %10s\n", "latency 99th percentile (ms)",
                toolLatency.percentile(0.99), floorLatency.percentile(0.99),
                qPrintable(ratio(toolLatency.percentile(0.99), floorLatency.percentile(0.99))));
    std::printf("%-34s %14.0f %14.0f %10s\n", "throughput (received bytes/s)", toolRate.bestRate,
                floorRate.bestRate, qPrintable(ratio(toolRate.bestRate, floorRate.bestRate)));
    std::printf("%-34s %14.0f %14.0f %10s\n", "throughput (echo bytes/s)", toolRate.bestEchoRate,
                floorRate.bestEchoRate,
                qPrintable(ratio(toolRate.bestEchoRate, floorRate.bestEchoRate)));
    std::printf("%-34s %14lld %14lld\n", "bytes sent at once, all rounds",
                static_cast<long long>(toolRate.sent), static_cast<long long>(floorRate.sent));
    std::printf("%-34s %14lld %14lld\n", "echo bytes lost", static_cast<long long>(toolRate.lost),
                static_cast<long long>(floorRate.lost));
    std::printf("%-34s %14lld %14lld\n", "echo bytes duplicated",
                static_cast<long long>(toolRate.duplicated),
                static_cast<long long>(floorRate.duplicated));
    std::printf("%-34s %14d %14d\n", "single bytes never echoed", toolLatency.lost,
                floorLatency.lost);
    std::printf("%-34s %14s %14s\n", "echo in order", toolRate.inOrder ? "yes" : "NO",
                floorRate.inOrder ? "yes" : "NO");
    std::printf("%-34s %14.1f %14.1f\n", "CPU while idle 10 s (ms)", toolIdleMs, floorIdleMs);
    std::printf("(ratio: TesteSerial / floor; latency lower is better, throughput higher)\n");

    const bool clean = toolRate.lost == 0 && toolRate.duplicated == 0 && toolRate.inOrder &&
                       toolLatency.lost == 0 && dialogs->shown == 0;
    form.btInicia->click();
    return clean ? 0 : 1;
}
