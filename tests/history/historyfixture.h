/*
 * Builds one complete guided test in memory, with no database or device behind it. The steps are
 * made first, the overall result is worked out from them, and the finished report is then wrapped
 * in a record. Apart from what newRecord fills in, the content depends only on the arguments.
 */
#pragma once
// Tests' records: a guided test with steps whose texts and bytes are what an operator or a
// device could put there.
#include "history/record.h"

#include <QDateTime>

inline history::TestRecord sampleRecord(const QString &serie, int steps = 3,
                                        const QDateTime &started = QDateTime::currentDateTime()) {
    guided::Report report;
    report.header = {serie, QStringLiteral("DT-200"), QStringLiteral("Ana"),
                     QStringLiteral("Bancada 1"), QStringLiteral("obs; \"aspas\"")};
    report.scriptName = QStringLiteral("Roteiro DT");
    report.scriptVersion = QStringLiteral("2026.12-b");
    report.equipment = QStringLiteral("Display Torre");
    report.version = QStringLiteral("1.0.0.3");
    report.port = QStringLiteral("/dev/ttyUSB0");
    report.settings = QStringLiteral("9600 8N1, sem controle de fluxo");
    report.adapter = QStringLiteral("FT232R USB UART — FTDI — A50285BI");
    report.started = started;
    report.ended = started.addSecs(42);
    for (int i = 0; i < steps; ++i) {
        guided::StepRecord step;
        step.name = QStringLiteral("Passo %1").arg(i + 1);
        // The second step is the failing one, so the default of 3 steps holds a failure, while a
        // record of 0 or 1 steps has none.
        step.verdict = i == 1 ? guided::Verdict::Failed : guided::Verdict::Passed;
        step.started = started.addSecs(i);
        step.durationMs = 1000 + i;
        step.note = i == 1 ? QStringLiteral("enquadramento errado") : QString();
        // The explicit length keeps the zero byte, where a plain C string would end. The step's
        // index follows it as text.
        step.sent = QByteArray("\x1b\x41\x00", 3) + QByteArray::number(i);
        step.received = i == 0 ? QByteArray() : QByteArray("OK\r\n");
        if (i > 0) // a step with nothing more to say has no detail lines
            step.details = {QStringLiteral("linha 1"), QStringLiteral("linha 2")};
        report.steps << step;
    }
    report.result = guided::overallResult(report.steps, false);
    history::TestRecord record = history::newRecord(history::Kind::Guided, report);
    // Two characters repeated 32 times give 64, the length of a SHA-256 in hexadecimal.
    record.scriptSha256 = QStringLiteral("ab").repeated(32);
    record.adapterSerial = QStringLiteral("A50285BI");
    return record;
}
