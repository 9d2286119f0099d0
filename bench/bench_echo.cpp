// Terminal echo benchmark: the window's own handler (TForm1 offscreen, connected as
// "Terminal RS-232" to a pseudo-terminal), with the traffic monitor closed and open, beside a
// minimal C echo loop with the same table on another pseudo-terminal, measured the same way in
// the same run.
//
//   bench_echo <echo_floor program> [bytes for the throughput run, default 1 MiB]
//
// Prints latency (median, 99th percentile, from writing a byte on the terminal's side to
// reading its whole echo there), sustained throughput, bytes lost or duplicated, the memory of
// the process after each round, and the CPU time each side uses while connected and idle for
// 10 s. Exits 1 when any byte was lost, duplicated or reordered.
#include "core/echo.h"
#include "serial/portsource.h"
#include "serial/traffictap.h"
#include "ui/dialogs.h"
#include "ui/monitor.h"
#include "ui/trafficview.h"
#include "ui/uSerial.h"

#include "benchclock.h"
#include "benchpty.h"
#include "benchwindow.h"
#include "echoround.h"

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

using Throughput = EchoRound;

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

// Resident memory of this process, in MiB.
double residentMiB() {
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    double kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atof(line + 6);
    }
    std::fclose(status);
    return kib / 1024.0;
}

// What recording one line costs the port, beside what the echo itself allocates for it.
double recordingNsPerLine() {
    constexpr int kLines = 2000000;
    static const QString source = QStringLiteral("eco");
    qint64 sink = 0;
    const auto bare = Clock::now();
    for (int i = 0; i < kLines; ++i)
        sink += echo::of(static_cast<unsigned char>(i)).size();
    const double bareMs = msSince(bare);
    TrafficTap tap;
    const auto recorded = Clock::now();
    for (int i = 0; i < kLines; ++i) {
        const QByteArray bytes = echo::of(static_cast<unsigned char>(i));
        tap.sent(bytes, source);
        sink += bytes.size();
    }
    const double recordedMs = msSince(recorded);
    return sink > 0 ? (recordedMs - bareMs) * 1e6 / kLines : 0;
}
} // namespace

int main(int argc, char **argv) {
    benchPlatform();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <echo_floor program> [bytes]\n", argv[0]);
        return 2;
    }
    const qint64 bytes = argc > 2 ? std::max<qint64>(1 << 20, std::atoll(argv[2])) : (1 << 20);
    constexpr int kBlocks = 25;   // latency blocks per side, the monitor closed and open in turn
    constexpr int kBlockMs = 400; // two batches of the open monitor
    constexpr int kRounds = 4;
    constexpr int kIdleSeconds = 10;

    // The tool: the window, connected to a terminal on a pseudo-terminal.
    Pty toolLine;
    QTemporaryDir dir;
    auto dialogs = std::make_shared<PrintedDialogs>();
    std::unique_ptr<TForm1> owned = makeForm(dir, dialogs);
    TForm1 &form = *owned;
    form.show();
    if (!connectTo(form, 2, toolLine.path))
        return 1;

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

    // The monitor opens and closes from the menu, on the window's thread, as the operator does.
    auto setMonitor = [&form](bool open) {
        QMetaObject::invokeMethod(
            &form,
            [&form, open] {
                if (open)
                    form.MonitorTrafego1->trigger();
                else if (form.monitor())
                    form.monitor()->close();
            },
            Qt::BlockingQueuedConnection);
    };

    Latency closedLatency, openLatency;
    Latency floorLatency[2]; // beside the monitor closed, beside it open
    Rounds closedRate, openRate, floorRate;
    double closedAgainstFloor = 0, openAgainstFloor = 0; // best rate over the round's C loop
    std::vector<double> memoryAfterRound;                // MiB: floor, closed, open in turn
    double closedIdleMs = 0, openIdleMs = 0, floorIdleMs = 0;
    std::thread driver([&] {
        // All three take turns, so that all see the same load of the machine: byte by byte
        // the tool and the floor, block by block the monitor closed and open.
        drain(floorLine.master, 50);
        drain(toolLine.master, 50);
        int sent[2] = {0, 0};
        for (int block = 0; block < 2 * kBlocks; ++block) {
            // Long enough for the open monitor to take several batches.
            const bool open = block % 2 == 1;
            setMonitor(open);
            drain(toolLine.master, 20);
            const auto start = Clock::now();
            while (msSince(start) < kBlockMs) {
                const char byte = char(sent[open]++ % 256); // every value, the translated too
                sampleLatency(floorLine.master, byte, floorLatency[open]);
                sampleLatency(toolLine.master, byte, open ? openLatency : closedLatency);
            }
        }
        auto rate = [](const Throughput &t) { return double(t.sent) / t.seconds; };
        for (int round = 0; round < kRounds; ++round) {
            const Throughput floor = echoRound(floorLine.master, input);
            floorRate.add(floor);
            memoryAfterRound.push_back(residentMiB());
            setMonitor(false);
            const Throughput closed = echoRound(toolLine.master, input);
            closedRate.add(closed);
            closedAgainstFloor = std::max(closedAgainstFloor, rate(closed) / rate(floor));
            memoryAfterRound.push_back(residentMiB());
            setMonitor(true);
            const Throughput open = echoRound(toolLine.master, input);
            openRate.add(open);
            openAgainstFloor = std::max(openAgainstFloor, rate(open) / rate(floor));
            memoryAfterRound.push_back(residentMiB());
        }
        // Connected and idle: only this thread's sleep and the window's event loop run.
        setMonitor(false);
        double toolBefore = processCpuMs();
        const double floorBefore = childCpuMs(floorPid);
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        closedIdleMs = processCpuMs() - toolBefore;
        floorIdleMs = childCpuMs(floorPid) - floorBefore;
        setMonitor(true);
        toolBefore = processCpuMs();
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        openIdleMs = processCpuMs() - toolBefore;
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    ::kill(floorPid, SIGTERM);
    ::waitpid(floorPid, nullptr, 0);

    // The open monitor kept up: after one more batch its last line is the port's last.
    TrafficMonitor *monitor = form.monitor();
    monitor->refresh();
    const traffic::Log &port = form.Serial->traffic();
    const traffic::Log &shown = monitor->view->entries();
    const bool upToDate =
        !shown.isEmpty() && !port.isEmpty() &&
        shown.at(shown.endNumber() - 1).clockMs == port.at(port.endNumber() - 1).clockMs &&
        shown.at(shown.endNumber() - 1).bytes == port.at(port.endNumber() - 1).bytes;

    auto row = [](const char *name, double closed, double open, int decimals, bool ratioToo) {
        std::printf("%-34s %12.*f %12.*f %10s\n", name, decimals, closed, decimals, open,
                    ratioToo ? qPrintable(ratio(open, closed)) : "");
    };
    auto count = [](const char *name, long long closed, long long open) {
        std::printf("%-34s %12lld %12lld\n", name, closed, open);
    };
    std::printf("Terminal echo on a pseudo-terminal: single bytes for %d x %d ms per side, the "
                "monitor closed and open in turn; then %d rounds of %lld bytes at once per side\n",
                kBlocks, kBlockMs, kRounds, static_cast<long long>(bytes));
    std::printf("\nTesteSerial\n%-34s %12s %12s %10s\n", "", "monitor off", "monitor on",
                "on / off");
    count("single bytes timed", static_cast<long long>(closedLatency.ms.size()),
          static_cast<long long>(openLatency.ms.size()));
    row("latency median (ms)", closedLatency.percentile(0.5), openLatency.percentile(0.5), 3, true);
    row("latency 99th percentile (ms)", closedLatency.percentile(0.99),
        openLatency.percentile(0.99), 3, true);
    row("throughput (received bytes/s)", closedRate.bestRate, openRate.bestRate, 0, true);
    row("throughput (echo bytes/s)", closedRate.bestEchoRate, openRate.bestEchoRate, 0, true);
    count("bytes sent at once, all rounds", closedRate.sent, openRate.sent);
    count("echo bytes lost", closedRate.lost, openRate.lost);
    count("echo bytes duplicated", closedRate.duplicated, openRate.duplicated);
    count("single bytes never echoed", closedLatency.lost, openLatency.lost);
    std::printf("%-34s %12s %12s\n", "echo in order", closedRate.inOrder ? "yes" : "NO",
                openRate.inOrder ? "yes" : "NO");
    row("CPU while idle 10 s (ms)", closedIdleMs, openIdleMs, 1, false);

    // The machine is shared: what the C loop saw at the same moments tells the load apart from
    // the monitor.
    std::printf("\nC loop (floor), taking turns with TesteSerial\n%-34s %12s %12s\n", "",
                "beside off", "beside on");
    row("latency median (ms)", floorLatency[0].percentile(0.5), floorLatency[1].percentile(0.5), 3,
        false);
    row("latency 99th percentile (ms)", floorLatency[0].percentile(0.99),
        floorLatency[1].percentile(0.99), 3, false);
    std::printf("%-34s %12.0f %12s\n", "throughput (received bytes/s)", floorRate.bestRate,
                "(same)");
    std::printf("%-34s %12lld %12s\n", "echo bytes lost, duplicated",
                static_cast<long long>(floorRate.lost + floorRate.duplicated), "");
    std::printf("%-34s %12.1f\n", "CPU while idle 10 s (ms)", floorIdleMs);

    auto against = [&](const Latency &tool, const Latency &floor, double p) {
        return floor.percentile(p) > 0 ? tool.percentile(p) / floor.percentile(p) : 0;
    };
    const double median =
        against(openLatency, floorLatency[1], 0.5) / against(closedLatency, floorLatency[0], 0.5);
    const double p99 =
        against(openLatency, floorLatency[1], 0.99) / against(closedLatency, floorLatency[0], 0.99);
    const double throughput = closedAgainstFloor > 0 ? openAgainstFloor / closedAgainstFloor : 0;
    std::printf("\nTesteSerial / C loop, monitor off: latency median %.2f, 99th percentile %.2f, "
                "throughput %.2f\n",
                against(closedLatency, floorLatency[0], 0.5),
                against(closedLatency, floorLatency[0], 0.99), closedAgainstFloor);
    std::printf("monitor on / off, each against the C loop beside it: latency median %.2f, 99th "
                "percentile %.2f, throughput %.2f\n",
                median, p99, throughput);
    std::printf("recording one line in the port: %.0f ns\n", recordingNsPerLine());
    std::printf("monitor: %d batches, %lld lines kept, %lld dropped, last line the port's: %s\n",
                monitor->batches(), static_cast<long long>(shown.size()),
                static_cast<long long>(shown.dropped()), upToDate ? "yes" : "NO");
    std::printf("memory after each round (MiB), C loop / monitor off / monitor on:");
    for (size_t i = 0; i < memoryAfterRound.size(); ++i)
        std::printf("%s%.1f", i % 3 == 0 ? (i ? "  |  " : " ") : " / ", memoryAfterRound[i]);
    std::printf("\n");
    auto verdict = [](double median, double p99, double throughput) {
        return median <= 1.2 && p99 <= 1.2 && throughput >= 0.8 ? "yes" : "NO";
    };
    std::printf("goal (latencies within 1.2x, throughput at least 0.8x of the monitor off): %s; "
                "against the C loop beside it: %s\n",
                verdict(openLatency.percentile(0.5) / closedLatency.percentile(0.5),
                        openLatency.percentile(0.99) / closedLatency.percentile(0.99),
                        openRate.bestRate / closedRate.bestRate),
                verdict(median, p99, throughput));

    const bool clean = closedRate.lost == 0 && closedRate.duplicated == 0 && closedRate.inOrder &&
                       openRate.lost == 0 && openRate.duplicated == 0 && openRate.inOrder &&
                       closedLatency.lost == 0 && openLatency.lost == 0 && upToDate &&
                       dialogs->shown == 0;
    form.btInicia->click();
    return clean ? 0 : 1;
}
