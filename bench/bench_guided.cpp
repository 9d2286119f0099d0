// "Teste Guiado" benchmark, every figure against another of the same run:
//   - opening the window from the menu (first time in a main window's life, and again after
//     closing it), against the main window's own start: constructed, shown, first paint;
//   - writing the report of a 50-step test (HTML, PDF, the line of relatorios.csv), against
//     the same start;
//   - the terminal's echo while the guided test runs its keyboard step, against the echo with
//     the traffic monitor open and with neither open, the three taking turns.
//
//   bench_guided [bytes per throughput round, default and at least 256 KiB]
//
// Exits 1 when an echo byte was lost, duplicated or reordered, a window never painted, a
// report was not written, the keyboard lit no key, or the window showed a message box.
#include "core/echo.h"
#include "core/guided.h"
#include "engines/reportjob.h"
#include "reports/reportwriter.h"
#include "serial/portsource.h"
#include "ui/dialogs.h"
#include "ui/guidedtest.h"
#include "ui/keyboardview.h"
#include "ui/monitor.h"
#include "ui/uSerial.h"

#include "benchclock.h"
#include "benchpty.h"
#include "benchwindow.h"
#include "echoround.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

namespace {
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(std::ceil(p * double(values.size()))) - 1];
}

// Which windows have had a paint since the last clear. A window counts as painted once the
// event loop pass that delivered its Paint returns: its children are painted in that same
// pass, and the offscreen platform's backing store is flushed at its end.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget *>(object)->isWindow())
            painted.insert(object);
        return false;
    }
    QSet<QObject *> painted;
};

// From `start` to the window painted; -1 when it never was.
double untilPainted(PaintWatch &watch, const std::function<QWidget *()> &window,
                    Clock::time_point start) {
    while (msSince(start) < 10000) {
        QCoreApplication::processEvents();
        QWidget *w = window();
        if (w && watch.painted.contains(w))
            return msSince(start);
    }
    return -1;
}

void closeAndSettle(QWidget *window) {
    window->close();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

QByteArray randomBytes(std::mt19937 &random, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

// A finished 50-step test as a technician's would be, every byte value in the traffic.
guided::Report fiftyStepReport(std::mt19937 &random) {
    guided::Report report;
    report.header = {QStringLiteral("BENCH-0050"), QStringLiteral("TR-435 rev. B"),
                     QStringLiteral("Ana Souza"), QStringLiteral("Bancada 3"),
                     QStringLiteral("Unidade de retorno de campo; tela com risco no canto.")};
    report.scriptName = QStringLiteral("Roteiro de bancada completo");
    report.equipment = QStringLiteral("Terminal RS-232");
    report.version = QStringLiteral("bench");
    report.port = QStringLiteral("/dev/ttyUSB0");
    report.settings = QStringLiteral("9600 baud, 8N1, sem controle de fluxo");
    report.adapter = QStringLiteral("FTDI FT232R USB UART (A50285BI)");
    report.started = QDateTime(QDate(2026, 3, 14), QTime(9, 30, 0));
    std::uniform_int_distribution<int> size(64, 256);
    QDateTime at = report.started;
    for (int i = 0; i < 50; ++i) {
        guided::StepRecord step;
        step.name = QStringLiteral("Passo %1: comando de teste nº %2").arg(i + 1).arg(i * 7 % 13);
        step.verdict = i % 10 == 7   ? guided::Verdict::Failed
                       : i % 10 == 9 ? guided::Verdict::Skipped
                                     : guided::Verdict::Passed;
        step.started = at;
        step.durationMs = 4000 + 97 * i;
        at = at.addMSecs(step.durationMs);
        step.note = QStringLiteral("Observado pelo técnico no passo %1: brilho irregular, "
                                   "caracteres \"ç\" e \"ã\" corretos.")
                        .arg(i + 1);
        if (step.verdict == guided::Verdict::Failed)
            step.reason = QStringLiteral("Tempo esgotado (2000 ms) esperando \"OK\"");
        step.sent = randomBytes(random, size(random));
        step.received = randomBytes(random, size(random));
        step.details << QStringLiteral("Repetido %1 vez(es).").arg(i % 3);
        report.steps << step;
    }
    report.ended = at;
    report.result = guided::overallResult(report.steps, false);
    return report;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One byte, waited for until its whole echo has come back; -1 when it never did.
double sampleLatency(int master, char byte) {
    const QByteArray expected = echo::of(static_cast<unsigned char>(byte));
    const auto start = Clock::now();
    if (::write(master, &byte, 1) != 1)
        return -1;
    QByteArray got;
    char buf[64];
    while (got.size() < expected.size()) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
    }
    const double ms = msSince(start);
    if (got != expected) {
        drain(master, 100);
        return -1;
    }
    return ms;
}

// An echo round, with the window thread's CPU time over the part that is timed.
struct Throughput : EchoRound {
    double uiCpuMs = 0;
};

Throughput measureThroughput(int master, const QByteArray &input, clockid_t uiClock) {
    Throughput result;
    const double cpuBefore = threadCpuMs(uiClock);
    static_cast<EchoRound &>(result) =
        echoRound(master, input, [&] { result.uiCpuMs = threadCpuMs(uiClock) - cpuBefore; });
    return result;
}

enum State { Neither, Monitor, Guided, kStates };
const char *const kStateNames[kStates] = {"neither open", "monitor open", "guided: Teclado"};

struct StateFigures {
    std::vector<double> latencyMs;
    int neverEchoed = 0;
    std::vector<double> rates;       // received bytes per second, per round
    std::vector<double> cpuUsPerKiB; // the window's thread, per round
    qint64 sent = 0, lost = 0, duplicated = 0;
    bool inOrder = true;
    double idleCpuMs = 0;
};
} // namespace

int main(int argc, char **argv) {
    benchPlatform();
    QApplication app(argc, argv);
    const qint64 bytes = argc > 1 ? std::max<qint64>(256 << 10, std::atoll(argv[1])) : (256 << 10);
    constexpr int kOpenRounds = 8;   // after one more, the first of the process, shown apart
    constexpr int kReportRounds = 5; // the same
    constexpr int kBlocks = 6;       // latency blocks per state, the three in turn
    constexpr int kBlockMs = 300;
    constexpr int kRounds = 3; // throughput rounds, the three states in turn in each
    constexpr int kIdleMs = 2000;

    clockid_t uiClock{};
    ::pthread_getcpuclockid(::pthread_self(), &uiClock);
    auto dialogs = std::make_shared<PrintedDialogs>();
    PaintWatch watch;
    app.installEventFilter(&watch);
    bool allPainted = true;

    // 1. Opening "Teste Guiado" from the menu, against the main window's start.
    std::vector<double> formStart, coldOpen, warmOpen, coldRatio, warmRatio;
    std::vector<double> formBuilt, coldBuilt; // of which constructing (and show() returning)
    // CPU time of the window's thread: the load of a shared machine moves it far less.
    std::vector<double> formCpu, coldCpu, warmCpu;
    double firstFormStart = 0, firstCold = 0, firstWarm = 0;
    for (int round = 0; round <= kOpenRounds; ++round) {
        QTemporaryDir dir;
        watch.painted.clear();
        double cpu = threadCpuMs(uiClock);
        auto start = Clock::now();
        std::unique_ptr<TForm1> form = makeForm(dir, dialogs);
        form->show();
        const double formBuiltMs = msSince(start);
        const double formMs = untilPainted(
            watch, [&] { return form.get(); }, start);
        const double formCpuMs = threadCpuMs(uiClock) - cpu;
        watch.painted.clear();
        cpu = threadCpuMs(uiClock);
        start = Clock::now();
        form->TesteGuiado1->trigger();
        const double coldBuiltMs = msSince(start);
        const double coldMs = untilPainted(
            watch, [&] { return form->guidedTest(); }, start);
        const double coldCpuMs = threadCpuMs(uiClock) - cpu;
        closeAndSettle(form->guidedTest());
        watch.painted.clear();
        cpu = threadCpuMs(uiClock);
        start = Clock::now();
        form->TesteGuiado1->trigger();
        const double warmMs = untilPainted(
            watch, [&] { return form->guidedTest(); }, start);
        const double warmCpuMs = threadCpuMs(uiClock) - cpu;
        allPainted = allPainted && formMs >= 0 && coldMs >= 0 && warmMs >= 0;
        closeAndSettle(form->guidedTest());
        form.reset();
        QCoreApplication::processEvents();
        if (round == 0) {
            firstFormStart = formMs;
            firstCold = coldMs;
            firstWarm = warmMs;
            continue;
        }
        formStart.push_back(formMs);
        formBuilt.push_back(formBuiltMs);
        formCpu.push_back(formCpuMs);
        coldCpu.push_back(coldCpuMs);
        warmCpu.push_back(warmCpuMs);
        coldBuilt.push_back(coldBuiltMs);
        coldOpen.push_back(coldMs);
        warmOpen.push_back(warmMs);
        coldRatio.push_back(coldMs / formMs);
        warmRatio.push_back(warmMs / formMs);
    }

    app.removeEventFilter(&watch);

    // 2. The report of a 50-step test, each round into a folder of its own.
    std::mt19937 random(1977);
    const guided::Report report = fiftyStepReport(random);
    QTemporaryDir reportDir;
    std::vector<double> reportMs, pdfMs, reportCpu;
    double firstReportMs = 0;
    qint64 htmlBytes = 0, pdfBytes = 0;
    bool reportsWritten = true;
    for (int round = 0; round <= kReportRounds; ++round) {
        const QString folder = reportDir.filePath(QStringLiteral("r%1").arg(round));
        const double cpu = threadCpuMs(uiClock);
        const auto start = Clock::now();
        const reports::WriteOutcome outcome = reports::writeReport(folder, report);
        const double ms = msSince(start);
        if (round > 0)
            reportCpu.push_back(threadCpuMs(uiClock) - cpu);
        const QByteArray csv = readFile(folder + u'/' + QLatin1String(reports::kCsvFileName));
        const bool ok = outcome.ok && readFile(outcome.pdfPath).startsWith("%PDF") &&
                        readFile(outcome.htmlPath).contains("BENCH-0050") &&
                        csv.contains("BENCH-0050");
        if (!ok)
            std::fprintf(stderr, "report not written: %s\n", qPrintable(outcome.error));
        reportsWritten = reportsWritten && ok;
        htmlBytes = QFileInfo(outcome.htmlPath).size();
        pdfBytes = QFileInfo(outcome.pdfPath).size();
        if (round == 0) {
            firstReportMs = ms;
            continue;
        }
        reportMs.push_back(ms);
        // What of it is the PDF: the same document made once more, in memory only.
        const auto pdfStart = Clock::now();
        const bool pdf = reports::reportPdf(report).startsWith("%PDF");
        pdfMs.push_back(msSince(pdfStart));
        reportsWritten = reportsWritten && pdf;
    }

    // 2b. The same report as the window writes it now, on the job's thread: how long the
    // window's thread is held, from handing the report over to the files being there (its
    // longest stretch without running its event loop, seen by a 1 ms timer).
    std::vector<double> handOverMs, longestHoldMs;
    for (int round = 0; round <= kReportRounds; ++round) {
        const QString folder = reportDir.filePath(QStringLiteral("job%1").arg(round));
        engines::ReportJob job;
        bool ok = false;
        QObject::connect(&job, &engines::ReportJob::written, &job,
                         [&](const reports::WriteOutcome &outcome) { ok = outcome.ok; });
        QTimer tick;
        tick.setInterval(1);
        auto last = Clock::now();
        double longest = 0;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            longest = std::max(longest, msSince(last));
            last = Clock::now();
        });
        tick.start();
        const auto start = Clock::now();
        job.start({folder, false}, report);
        const double handOver = msSince(start);
        longest = std::max(longest, handOver);
        last = Clock::now();
        while (job.busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        longest = std::max(longest, msSince(last));
        ok = ok &&
             readFile(folder + u'/' + QLatin1String(reports::kCsvFileName)).contains("BENCH-0050");
        reportsWritten = reportsWritten && ok;
        if (round == 0)
            continue;
        handOverMs.push_back(handOver);
        longestHoldMs.push_back(longest);
    }

    // 3. The echo of a terminal, the guided test in its keyboard step against the monitor.
    Pty line;
    QTemporaryDir echoDir;
    std::unique_ptr<TForm1> owned = makeForm(echoDir, dialogs);
    TForm1 &form = *owned;
    form.show();
    if (!connectTo(form, 2, line.path))
        return 1;

    int testsStarted = 0;
    bool keyboardReached = true;
    std::vector<double> leaveGuidedMs; // interrupting the test writes its report
    std::vector<int> keysLit;          // when each test with typing was left
    bool typing = true;                // the idle rounds type nothing
    auto leaveGuided = [&] {
        GuidedTest *g = form.guidedTest();
        if (!g || !g->isVisible())
            return;
        if (typing)
            keysLit.push_back(int(g->teclado->view()->seen().size()));
        const auto start = Clock::now();
        g->close();
        leaveGuidedMs.push_back(msSince(start));
    };
    // Every change as the operator makes it, on the window's thread.
    auto setState = [&](State state) {
        QMetaObject::invokeMethod(
            &form,
            [&, state] {
                if (state != Monitor && form.monitor())
                    form.monitor()->close();
                if (state != Guided)
                    leaveGuided();
                if (state == Monitor)
                    form.MonitorTrafego1->trigger();
                if (state != Guided)
                    return;
                form.TesteGuiado1->trigger();
                GuidedTest *g = form.guidedTest();
                g->edSerie->setText(QStringLiteral("BENCH-%1").arg(++testsStarted));
                g->btIniciar->click();
                // "Passou" for every step before the keyboard's.
                const auto start = Clock::now();
                while (g->running() && g->lvPassos->currentItem() &&
                       g->lvPassos->currentItem()->text(0) != QStringLiteral("Teclado") &&
                       msSince(start) < 5000) {
                    if (g->btPassou->isEnabled())
                        g->btPassou->click();
                    else
                        QCoreApplication::processEvents();
                }
                keyboardReached = keyboardReached && g->running() && g->teclado->isVisible();
            },
            Qt::BlockingQueuedConnection);
        drain(line.master, 50); // what the steps before sent to the terminal
    };

    QByteArray input(bytes, Qt::Uninitialized);
    for (char &c : input) // printable, as a technician's typing is
        c = char(0x20 + random() % 95);

    StateFigures figures[kStates];
    std::vector<double> roundRatio, roundCpuRatio; // guided / monitor within a round
    std::thread driver([&] {
        drain(line.master, 50);
        int next = 0;
        for (int block = 0; block < kStates * kBlocks; ++block) {
            const State state = State(block % kStates);
            setState(state);
            const auto start = Clock::now();
            while (msSince(start) < kBlockMs) {
                const double ms = sampleLatency(line.master, char(0x20 + next++ % 95));
                if (ms < 0)
                    ++figures[state].neverEchoed;
                else
                    figures[state].latencyMs.push_back(ms);
            }
        }
        for (int round = 0; round < kRounds; ++round) {
            double rate[kStates] = {}, cpu[kStates] = {};
            for (int k = 0; k < kStates; ++k) {
                const State state = State((round + k) % kStates); // each goes first in turn
                setState(state);
                const Throughput t = measureThroughput(line.master, input, uiClock);
                StateFigures &f = figures[state];
                rate[state] = double(t.sent) / t.seconds;
                cpu[state] = t.uiCpuMs * 1000.0 / (double(t.sent) / 1024.0);
                f.rates.push_back(rate[state]);
                f.cpuUsPerKiB.push_back(cpu[state]);
                f.sent += t.sent;
                f.lost += t.lost;
                f.duplicated += t.duplicated;
                f.inOrder = f.inOrder && t.inOrder;
            }
            roundRatio.push_back(rate[Guided] / rate[Monitor]);
            roundCpuRatio.push_back(cpu[Guided] / cpu[Monitor]);
        }
        // Connected and idle: the window's thread only runs its timers.
        setState(Neither);
        typing = false;
        for (int k = 0; k < kStates; ++k) {
            setState(State(k));
            const double before = threadCpuMs(uiClock);
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
            figures[k].idleCpuMs = threadCpuMs(uiClock) - before;
        }
        setState(Neither);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();

    // What the keyboard step wrote when the test was interrupted, as the last report shows.
    qint64 keyboardReportBytes = 0;
    if (GuidedTest *g = form.guidedTest()) {
        g->waitForReport(); // written off the window's thread
        keyboardReportBytes = QFileInfo(g->htmlPath()).size();
    }

    std::printf("Teste Guiado, offscreen; medians of %d rounds after a first one shown apart\n",
                kOpenRounds);
    std::printf("\nOpening from the menu (to the window painted)   first in process    median  "
                "/ main window\n");
    std::printf("%-46s %12.1f ms %9.1f ms\n", "main window: construct, show, first paint",
                firstFormStart, median(formStart));
    std::printf("%-46s %12.1f ms %9.1f ms %8.2f\n", "Teste Guiado, first open (cold)", firstCold,
                median(coldOpen), median(coldRatio));
    std::printf("%-46s %12.1f ms %9.1f ms %8.2f\n", "Teste Guiado, open again (warm)", firstWarm,
                median(warmOpen), median(warmRatio));
    std::printf("CPU time of the window's thread, medians: main window %.1f ms; Teste Guiado "
                "cold %.1f ms (%s), warm %.1f ms (%s); writing the report %.1f ms (%s)\n",
                median(formCpu), median(coldCpu),
                qPrintable(ratio(median(coldCpu), median(formCpu))), median(warmCpu),
                qPrintable(ratio(median(warmCpu), median(formCpu))), median(reportCpu),
                qPrintable(ratio(median(reportCpu), median(formCpu))));
    std::printf("before the first paint (constructed and shown): main window %.1f ms, Teste "
                "Guiado first open %.1f ms\n",
                median(formBuilt), median(coldBuilt));

    std::printf("\nReport of 50 steps, 64-256 bytes each way and a note each (HTML %lld KiB, "
                "PDF %lld KiB, CSV line)\n",
                static_cast<long long>(htmlBytes / 1024), static_cast<long long>(pdfBytes / 1024));
    std::printf("%-46s %12.1f ms %9.1f ms %8s\n", "reports::writeReport", firstReportMs,
                median(reportMs), qPrintable(ratio(median(reportMs), median(formStart))));
    std::printf("%-46s %12s    %9.1f ms %8s\n", "  of which the PDF (reports::reportPdf)", "",
                median(pdfMs), qPrintable(ratio(median(pdfMs), median(formStart))));
    std::printf("%-46s %12s    %9.1f ms\n", "engines::ReportJob: handing the report over", "",
                median(handOverMs));
    std::printf("%-46s %12s    %9.1f ms (most %.1f ms)\n",
                "  window's thread held at most, while written", "", median(longestHoldMs),
                *std::max_element(longestHoldMs.begin(), longestHoldMs.end()));

    std::printf("\nTerminal echo on a pseudo-terminal: single printable bytes for %d x %d ms per "
                "state, the three in turn; then %d rounds of %lld printable bytes at once per "
                "state\n",
                kBlocks, kBlockMs, kRounds, static_cast<long long>(bytes));
    std::printf("%-34s", "");
    for (const char *name : kStateNames)
        std::printf(" %15s", name);
    std::printf(" %16s\n", "guided / monitor");
    auto row = [&](const char *name, auto value, int decimals, bool ratioToo) {
        std::printf("%-34s", name);
        double v[kStates];
        for (int k = 0; k < kStates; ++k) {
            v[k] = value(figures[k]);
            std::printf(" %15.*f", decimals, v[k]);
        }
        std::printf(" %16s\n", ratioToo ? qPrintable(ratio(v[Guided], v[Monitor])) : "");
    };
    row(
        "single bytes timed", [](const StateFigures &f) { return double(f.latencyMs.size()); }, 0,
        false);
    row(
        "latency median (ms)", [](const StateFigures &f) { return median(f.latencyMs); }, 3, true);
    row(
        "latency 99th percentile (ms)",
        [](const StateFigures &f) { return percentile(f.latencyMs, 0.99); }, 3, true);
    row(
        "throughput, best round (bytes/s)",
        [](const StateFigures &f) { return *std::max_element(f.rates.begin(), f.rates.end()); }, 0,
        true);
    row(
        "throughput, median round (bytes/s)", [](const StateFigures &f) { return median(f.rates); },
        0, true);
    row(
        "window thread CPU (us per KiB)",
        [](const StateFigures &f) { return median(f.cpuUsPerKiB); }, 1, true);
    row(
        "window thread CPU idle 2 s (ms)", [](const StateFigures &f) { return f.idleCpuMs; }, 1,
        true);
    row(
        "echo bytes lost", [](const StateFigures &f) { return double(f.lost); }, 0, false);
    row(
        "echo bytes duplicated", [](const StateFigures &f) { return double(f.duplicated); }, 0,
        false);
    row(
        "single bytes never echoed", [](const StateFigures &f) { return double(f.neverEchoed); }, 0,
        false);
    std::printf("%-34s", "echo in order");
    for (const StateFigures &f : figures)
        std::printf(" %15s", f.inOrder ? "yes" : "NO");
    std::printf("\n");

    const double latencyRatio =
        median(figures[Guided].latencyMs) / median(figures[Monitor].latencyMs);
    std::printf("\nguided / monitor in each round: throughput");
    for (const double r : roundRatio)
        std::printf(" %.2f", r);
    std::printf(" (median %.2f); window thread CPU per KiB", median(roundRatio));
    for (const double r : roundCpuRatio)
        std::printf(" %.2f", r);
    std::printf(" (median %.2f)\n", median(roundCpuRatio));
    std::printf("guided tests started %d, keyboard step reached each time: %s, keys lit when "
                "left:",
                testsStarted, keyboardReached ? "yes" : "NO");
    for (const int n : keysLit)
        std::printf(" %d", n);
    std::printf("\nleaving the keyboard step (test interrupted, report written, %lld KiB of HTML "
                "the last time): median %.0f ms, longest %.0f ms\n",
                static_cast<long long>(keyboardReportBytes / 1024), median(leaveGuidedMs),
                leaveGuidedMs.empty()
                    ? 0.0
                    : *std::max_element(leaveGuidedMs.begin(), leaveGuidedMs.end()));
    const bool goal = median(roundRatio) >= 0.8 && latencyRatio <= 1.2;
    std::printf("goal (guided: throughput at least 0.8x, latency median within 1.2x of the "
                "monitor open): %s\n",
                goal ? "yes" : "NO");

    bool clean = allPainted && reportsWritten && keyboardReached && dialogs->shown == 0;
    for (const StateFigures &f : figures)
        clean = clean && f.lost == 0 && f.duplicated == 0 && f.inOrder && f.neverEchoed == 0;
    clean = clean && !keysLit.empty() && *std::min_element(keysLit.begin(), keysLit.end()) > 0;
    if (!allPainted)
        std::printf("a window was never painted\n");
    form.btInicia->click();
    return clean ? 0 : 1;
}
