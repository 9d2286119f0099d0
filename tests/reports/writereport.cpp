// writereport <folder> <steps>: writes a report of that many steps into the folder as the
// guided test does, and prints the error the window would show; the test runs it on file
// systems of its own (a full one, a read-only one).
#include "reports/reportwriter.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    guided::Report report;
    report.header.serie = QStringLiteral("SN-1");
    report.version = QStringLiteral("1.0.0.3");
    report.started = QDateTime(QDate(2026, 12, 16), QTime(13, 41, 43));
    report.ended = report.started.addSecs(60);
    for (int i = 0; i < args.at(2).toInt(); ++i) {
        guided::StepRecord step;
        step.name = QStringLiteral("Passo %1").arg(i + 1);
        step.verdict = guided::Verdict::Passed;
        step.note = QStringLiteral("uma nota de teste ").repeated(10);
        report.steps << step;
    }
    const reports::WriteOutcome outcome = reports::writeReport(args.at(1), report);
    if (outcome.ok)
        return 0;
    QTextStream(stdout) << outcome.error;
    return 1;
}
