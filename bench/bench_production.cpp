// The production flow of "Teste Guiado": from the last verdict key of a unit to the window
// ready for the next scan (verdict shown, fields cleared, report files written, the test in
// historico.db with its attempt, the bench's day counted), against writing the same report
// alone (reports::writeReport on the window's thread), the two taking turns in one run.
//
//   bench_production [units, default 30]
//
// A one-step script on a pseudo-terminal; each unit is scanned (its number and Enter into
// "Nº de série"), answered "Passou", and waited for. Exits 1 when a unit did not end ready, a
// report was not written, or the window showed a message box.
#include "reports/reportwriter.h"
#include "ui/guidedtest.h"
#include "ui/production.h"
#include "ui/uSerial.h"

#include "benchclock.h"
#include "benchpty.h"
#include "benchwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace {
void press(QWidget *to, Qt::Key key, const QString &text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &up);
}
} // namespace

int main(int argc, char **argv) {
    benchPlatform();
    QApplication app(argc, argv);
    const int units = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    clockid_t uiClock{};
    ::pthread_getcpuclockid(::pthread_self(), &uiClock);

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Roteiros")));
    QFile script(dir.filePath(QStringLiteral("Roteiros/linha.txt")));
    if (!script.open(QIODevice::WriteOnly))
        return 1;
    script.write("nome: Linha\ntipo: Display Torre\nserie: ^BENCH-[0-9]+$\n"
                 "passo: Limpar\nenvia hex: 1B 41\npergunta: Limpou?\n");
    script.close();

    auto dialogs = std::make_shared<PrintedDialogs>();
    std::unique_ptr<TForm1> owned = makeForm(dir, dialogs);
    TForm1 &form = *owned;
    form.show();
    Pty line;
    if (!connectTo(form, 0, line.path))
        return 1;
    form.TesteGuiado1->trigger();
    GuidedTest *g = form.guidedTest();
    g->cbRoteiro->setCurrentIndex(g->cbRoteiro->findText(QStringLiteral("Linha")));
    g->edBancada->setText(QStringLiteral("Bancada 1"));

    std::vector<double> nextMs, nextCpu, reportMs, reportCpu;
    bool allReady = true;
    bool reportsWritten = true;
    for (int unit = 0; unit <= units; ++unit) {
        // The scan: the number and Enter, into the field that has the focus after a test.
        g->edSerie->setText(QStringLiteral("BENCH-%1").arg(unit));
        press(g->edSerie, Qt::Key_Return, QStringLiteral("\r"));
        if (!g->running()) {
            std::fprintf(stderr, "unit %d did not start\n", unit);
            return 1;
        }
        drain(line.master, 20);
        bool ready = false;
        const QMetaObject::Connection c =
            QObject::connect(g, &GuidedTest::readyForNextUnit, [&] { ready = true; });
        double cpu = threadCpuMs(uiClock);
        auto start = Clock::now();
        g->btPassou->click();
        while (!ready && msSince(start) < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = msSince(start);
        const double cpuMs = threadCpuMs(uiClock) - cpu;
        QObject::disconnect(c);
        ready = ready && g->edSerie->text().isEmpty() && !g->htmlPath().isEmpty() &&
                g->pnVeredito->lbTentativa->text() == QStringLiteral("1ª tentativa");
        allReady = allReady && ready;

        // The same report written alone, into a folder of its own.
        const QString folder = dir.filePath(QStringLiteral("so-relatorio/%1").arg(unit));
        cpu = threadCpuMs(uiClock);
        start = Clock::now();
        const reports::WriteOutcome outcome = reports::writeReport(folder, g->report());
        const double aloneMs = msSince(start);
        const double aloneCpu = threadCpuMs(uiClock) - cpu;
        reportsWritten = reportsWritten && outcome.ok;
        if (unit == 0)
            continue; // the first of the process warms caches and opens the history
        nextMs.push_back(ms);
        nextCpu.push_back(cpuMs);
        reportMs.push_back(aloneMs);
        reportCpu.push_back(aloneCpu);
    }

    std::printf("Teste Guiado, production flow, offscreen; medians of %d units after a first one\n",
                units);
    std::printf("%-58s %9s %13s\n", "", "wall", "window CPU");
    std::printf("%-58s %6.1f ms %10.1f ms\n", "last verdict key -> ready for the next scan",
                median(nextMs), median(nextCpu));
    std::printf("%-58s %6.1f ms %10.1f ms\n",
                "writing the same report alone (reports::writeReport)", median(reportMs),
                median(reportCpu));
    std::printf("%-58s %9.2f %13.2f\n", "ratio", median(nextMs) / median(reportMs),
                median(nextCpu) / median(reportCpu));
    std::printf("the day counted at the end: %s\n", qPrintable(g->pnVeredito->lbContagem->text()));
    const bool clean = allReady && reportsWritten && dialogs->shown == 0;
    if (!allReady)
        std::printf("a unit did not end ready for the next scan\n");
    form.btInicia->click();
    return clean ? 0 : 1;
}
