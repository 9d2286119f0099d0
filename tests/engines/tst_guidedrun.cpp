// The guided test's run without a window: a script's steps on a pseudo-terminal through a
// stand-in of the main window, the verdicts, the keyboard step's keys, an interruption, and
// the report written on a thread of its own.
#include "common/pty.h"
#include "core/roteiro.h"
#include "engines/bench_standin.h"
#include "engines/guidedrun.h"
#include "engines/reportjob.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

namespace {

// Parses the given steps under a fixed name and type, so each test writes only the steps it is
// about. QVERIFY can't be used here: on failure it returns without a value, which a function
// returning a script can't do. A parse error is therefore printed as a warning, and an empty
// script is returned.
guided::Script script(const QByteArray &steps) {
    const roteiro::ScriptOrError parsed =
        roteiro::parseScript("nome: Teste\ntipo: Display Torre\n" + steps, QStringLiteral("t.txt"));
    if (const auto *error = std::get_if<roteiro::ScriptError>(&parsed)) {
        qWarning("%s", qPrintable(roteiro::errorText(*error)));
        return {};
    }
    return std::get<guided::Script>(parsed);
}

// The serial number is looked up again in the run's report and in the HTML and CSV files, so
// changing it here means changing those checks too.
guided::Header header() {
    return {QStringLiteral("SN-42"), QStringLiteral("M1"), QStringLiteral("Ana"),
            QStringLiteral("B1"), QString()};
}

QByteArray readFile(const QString &path) {
    // A file that can't be opened reads as empty, so the checks on its content fail instead of the
    // test crashing.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A run whose connection ends under a step awaiting the technician's answer.
struct ClosedUnderAQuestion {
    // Declaration order matters: the bench is built from the terminal, the run from the bench, and
    // the spy in start() from the run. Destruction goes the other way, so nothing outlives what it
    // was built from.
    PseudoTerminal pty;
    StandInBench bench{pty};
    engines::GuidedRun run{bench};
    std::optional<QSignalSpy> finished;

    // Fails the test where the run is not under way when the connection ends.
    void start() {
        // A failing QVERIFY returns from start() only, not from the test that called it. Callers
        // must check QTest::currentTestFailed() before they touch the spy, which may still be
        // empty.
        QVERIFY(run.ensureConnected());
        finished.emplace(&run, &engines::GuidedRun::finished);
        // The question holds the run open after the send, with no time limit in the script that
        // could end it first.
        run.start(script("passo: A\nenvia texto: A\npergunta: ok?\n"), header());
        QVERIFY(run.running());
        bench.port().close();
    }
};

} // namespace

class TestGuidedRun : public QObject {
    Q_OBJECT
private slots:
    void automaticStep_data();
    void automaticStep();
    void verdictStep_data();
    void verdictStep();
    void interrupt();
    void portClosedInterrupts();
    void endsWhenTheConnectionEnded();
    void keyboardStep();
    void reportWrittenOffThread();
};

// A step that decides by itself, against what the far end answers.
void TestGuidedRun::automaticStep_data() {
    // The column types must match the QFETCH types in automaticStep() exactly. The verdict travels
    // as an int and is cast back where the enum is needed.
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("reason");
    // The awaited text may sit among other bytes: OK is found inside xOKy. The number after it is
    // the time limit in milliseconds.
    QTest::newRow("answer awaited comes")
        << QByteArray("passo: V\nenvia texto: V?\naguarda texto: OK 3000\n") << QByteArray("V?")
        << QByteArray("xOKy") << int(guided::Verdict::Passed) << QString();
    QTest::newRow("answer awaited never comes")
        << QByteArray("passo: V\nenvia texto: V?\naguarda texto: OK 200\n") << QByteArray("V?")
        << QByteArray() << int(guided::Verdict::Failed)
        << QStringLiteral("Tempo esgotado (200 ms)");
    // A wrong byte doesn't fail the step at once. 15 arrives where 06 is awaited, the wait goes
    // on, and the reason given is the 200 ms running out.
    QTest::newRow("another answer")
        << QByteArray("passo: E\nenvia hex: 05\naguarda hex: 06 200\n") << QByteArray("\x05")
        << QByteArray("\x15") << int(guided::Verdict::Failed)
        << QStringLiteral("Tempo esgotado (200 ms)");
    // Measured values: the group's text checked, with the value in the step's lines.
    QTest::newRow("measured version as expected")
        << QByteArray("passo: F\nenvia texto: V?\nmede: Versão do firmware\n"
                      "extrai: \"V([0-9.]+)\\r\" 3000\nesperado: 2.14\n")
        << QByteArray("V?") << QByteArray("OK\r\nV2.14\r") << int(guided::Verdict::Passed)
        << QString();
    // The group captures 2.13, which is compared with 2.14. The carriage return in the pattern
    // makes the match wait for the end of the answer, so a version that has arrived only in part
    // is not taken as the value.
    QTest::newRow("measured version not the one expected")
        << QByteArray("passo: F\nenvia texto: V?\nmede: Versão do firmware\n"
                      "extrai: \"V([0-9.]+)\\r\" 3000\nesperado: 2.14\n")
        << QByteArray("V?") << QByteArray("V2.13\r") << int(guided::Verdict::Failed)
        << QStringLiteral("Versão do firmware: 2.13, esperado 2.14");
    // A decimal comma is accepted in both the script and the answer: 13,2 is read as a number
    // above 12,5. The reason repeats the value as it was received but writes the limits with a
    // point.
    QTest::newRow("measured number out of its limits")
        << QByteArray("passo: U\nenvia texto: U?\nmede: Tensão\nextrai: U=([0-9,]+) 3000\n"
                      "limites: 11,5 12,5\n")
        << QByteArray("U?") << QByteArray("U=13,2\r") << int(guided::Verdict::Failed)
        << QStringLiteral("Tensão: 13,2, fora dos limites 11.5 a 12.5");
    QTest::newRow("measured number within its limits")
        << QByteArray("passo: U\nenvia texto: U?\nmede: Tensão\nextrai: U=([0-9,]+) 3000\n"
                      "limites: 11,5 12,5\n")
        << QByteArray("U?") << QByteArray("U=12,1\r") << int(guided::Verdict::Passed) << QString();
    // With no answer there is no value to compare, yet the step still leaves one measurement
    // record, marked as not passed, and the reason names the limits.
    QTest::newRow("measured value never comes")
        << QByteArray("passo: U\nenvia texto: U?\nmede: Tensão\nextrai: U=([0-9,]+) 200\n"
                      "limites: 11,5 12,5\n")
        << QByteArray("U?") << QByteArray() << int(guided::Verdict::Failed)
        << QStringLiteral("Tensão: sem resposta, limites 11.5 a 12.5");
    // Nothing is awaited, so the step passes once its bytes are sent. The pause of 50 is well
    // inside the 150 given to the terminal read.
    QTest::newRow("pause then send")
        << QByteArray("passo: P\nespera: 50\nenvia hex: 1B 41\n") << QByteArray("\x1b\x41")
        << QByteArray() << int(guided::Verdict::Passed) << QString();
}

void TestGuidedRun::automaticStep() {
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QFETCH(int, verdict);
    QFETCH(QString, reason);
    PseudoTerminal pty;
    StandInBench bench(pty);
    engines::GuidedRun run(bench);
    QVERIFY(run.ensureConnected());
    // The spies are attached before start() because a run whose steps await nothing can finish
    // inside that call.
    QSignalSpy finished(&run, &engines::GuidedRun::finished);
    QSignalSpy texts(&run, &engines::GuidedRun::stepText);
    run.start(script(steps), header());
    // The request is read before the answer is written, so the answer can't reach the run ahead of
    // the step that awaits it.
    QCOMPARE(pty.read(150), sent);
    if (!answer.isEmpty())
        pty.write(answer);
    // The 10 seconds leave room for the longest limit in the rows, 3000 ms. The macro runs the
    // event loop while it waits, which lets the answer and the timeouts be handled.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QVERIFY(!run.running());
    const guided::Report &report = run.report();
    QCOMPARE(report.steps.size(), 1);
    QCOMPARE(int(report.steps.at(0).verdict), verdict);
    QVERIFY2(report.steps.at(0).reason.startsWith(reason), qPrintable(report.steps.at(0).reason));
    QCOMPARE(report.steps.at(0).sent, sent);
    // Everything received is kept, not just the part that matched: for xOKy the record holds all
    // four bytes.
    QCOMPARE(report.steps.at(0).received, answer);
    // A measured value is in the step's lines and its record, passed or not.
    if (steps.contains("mede:")) {
        QCOMPARE(report.steps.at(0).measurements.size(), 1);
        QCOMPARE(report.steps.at(0).measurements.at(0).passed,
                 verdict == int(guided::Verdict::Passed));
        QVERIFY(report.steps.at(0).details.join(u'\n').contains(
            report.steps.at(0).measurements.at(0).label + QStringLiteral(": ")));
    }
    // With a single step, its verdict alone decides the result of the whole test.
    QCOMPARE(report.result, verdict == int(guided::Verdict::Passed) ? guided::Result::Aprovado
                                                                    : guided::Result::Reprovado);
    QCOMPARE(report.header.serie, QStringLiteral("SN-42"));
    QCOMPARE(report.port, pty.slavePath());
    QCOMPARE(report.adapter, QStringLiteral("Adaptador de teste"));
    QCOMPARE(run.record({}).adapterSerial, QStringLiteral("SN-ADAPT"));
    // The list's line: under way, then the verdict.
    QVERIFY(texts.count() >= 2);
    QCOMPARE(texts.first().at(1).toString(), QStringLiteral("Em andamento"));
    // Compared as a prefix, so the line may carry more text after the verdict.
    QVERIFY(
        texts.last().at(1).toString().startsWith(guided::verdictText(guided::Verdict(verdict))));
}

// A step the technician decides: only while asked, the note kept with a failure.
void TestGuidedRun::verdictStep_data() {
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("result");
    QTest::newRow("Passou") << int(guided::Verdict::Passed) << int(guided::Result::Aprovado);
    QTest::newRow("Falhou") << int(guided::Verdict::Failed) << int(guided::Result::Reprovado);
    // A skipped step is neither a pass nor a failure for the whole: the result is incomplete even
    // though the second step passes.
    QTest::newRow("Pular") << int(guided::Verdict::Skipped) << int(guided::Result::Incompleto);
}

void TestGuidedRun::verdictStep() {
    QFETCH(int, verdict);
    QFETCH(int, result);
    PseudoTerminal pty;
    StandInBench bench(pty);
    engines::GuidedRun run(bench);
    QVERIFY(run.ensureConnected());
    QSignalSpy prompts(&run, &engines::GuidedRun::promptChanged);
    run.start(script("passo: Olhar\nenvia hex: 1B 41\npergunta: Apagou?\n"
                     "passo: Controle\nenvia hex: 00\n"),
              header());
    // No event loop has run since start(), so the first step has sent its bytes and reached its
    // question within that call.
    QCOMPARE(run.prompt(), engines::GuidedRun::Prompt::Answer);
    QCOMPARE(prompts.last().at(0).value<engines::GuidedRun::Prompt>(),
             engines::GuidedRun::Prompt::Answer);
    QVERIFY(run.accepts(guided::Verdict(verdict)));
    // The note is set before answering, because the answer closes this step and moves on to the
    // next. The surrounding spaces are trimmed in the report.
    run.setNote(QStringLiteral("  display fraco "));
    run.answer(guided::Verdict(verdict));
    // The second step decides by itself and the test ends.
    QVERIFY(!run.running());
    QVERIFY(!run.accepts(guided::Verdict::Passed));
    const guided::Report &report = run.report();
    QCOMPARE(int(report.steps.at(0).verdict), verdict);
    // The note goes with whatever answered: what failed, or why the step was skipped.
    QCOMPARE(report.steps.at(0).note, QStringLiteral("display fraco"));
    // A failed or skipped step doesn't stop the script: the next one still runs and gets its own
    // verdict.
    QCOMPARE(report.steps.at(1).verdict, guided::Verdict::Passed);
    QCOMPARE(int(report.result), result);
    // 1B 41 comes from the first step and 00 from the second, in script order. The question itself
    // sends nothing.
    QCOMPARE(pty.read(150), QByteArray::fromHex("1B4100"));
}

void TestGuidedRun::interrupt() {
    PseudoTerminal pty;
    StandInBench bench(pty);
    engines::GuidedRun run(bench);
    QVERIFY(run.ensureConnected());
    QSignalSpy finished(&run, &engines::GuidedRun::finished);
    QSignalSpy texts(&run, &engines::GuidedRun::stepText);
    // The first step passes as soon as it has sent. The second waits up to 60 seconds for a text
    // that is never written, so only the interruption ends it within this test.
    run.start(script("passo: A\nenvia texto: A\n"
                     "passo: B\nenvia texto: B\naguarda texto: nunca 60000\n"),
              header());
    QCOMPARE(pty.read(150), QByteArray("AB"));
    pty.write("parcial");
    QTRY_COMPARE(run.report().steps.size(), 2);
    QTest::qWait(50);                    // the bytes read
    run.answer(guided::Verdict::Passed); // not asked: ignored
    QVERIFY(run.running());
    run.interrupt(QStringLiteral("Interrompido pelo operador."));
    QVERIFY(!run.running());
    // The interruption takes effect inside the call: the signal has already come, once, without
    // the event loop running.
    QCOMPARE(finished.count(), 1);
    const guided::Report &report = run.report();
    QCOMPARE(report.result, guided::Result::Interrompido);
    QCOMPARE(report.interruption, QStringLiteral("Interrompido pelo operador."));
    QCOMPARE(report.steps.at(0).verdict, guided::Verdict::Passed);
    // The step under way stays without a verdict but keeps what it had sent, while the verdict of
    // the step before it stands.
    QCOMPARE(report.steps.at(1).verdict, guided::Verdict::Pending);
    QCOMPARE(report.steps.at(1).sent, QByteArray("B"));
    QCOMPARE(texts.last().at(1).toString(), QStringLiteral("Interrompido"));
}

// The connection ends under the test: it ends as interrupted, saying so.
void TestGuidedRun::portClosedInterrupts() {
    ClosedUnderAQuestion t;
    t.start();
    if (QTest::currentTestFailed())
        return;
    // The spy may still be empty when start() returns, so the check runs the event loop until the
    // end is reported.
    QTRY_COMPARE(t.finished->count(), 1);
    QCOMPARE(t.run.report().result, guided::Result::Interrompido);
    QVERIFY2(t.run.report().interruption.contains(QStringLiteral("encerrada")),
             qPrintable(t.run.report().interruption));
}

// The connection ends while the window is busy (a box open, read for a while): the test and
// its step end when the connection did, not when the window comes back to the engine.
void TestGuidedRun::endsWhenTheConnectionEnded() {
    ClosedUnderAQuestion t;
    t.start();
    if (QTest::currentTestFailed())
        return;
    // Taken just after the port was closed in start(), so it is an upper bound for the moment the
    // connection ended.
    const QDateTime closedAt = QDateTime::currentDateTime();
    // Busy: no event reaches the engine meanwhile.
    QThread::msleep(1500);
    QTRY_COMPARE(t.finished->count(), 1);
    const guided::Report &report = t.run.report();
    QVERIFY2(report.ended <= closedAt, qPrintable(report.ended.toString(Qt::ISODateWithMs)));
    const guided::StepRecord &step = report.steps.at(0);
    QCOMPARE(step.verdict, guided::Verdict::Pending);
    // One millisecond of slack for rounding. If the step began 100 ms before closedAt, up to 101
    // passes, while a duration that took in the sleep would be near 1600.
    QVERIFY2(step.durationMs <= step.started.msecsTo(closedAt) + 1,
             qPrintable(QString::number(step.durationMs)));
}

// The keys the terminal sent are seen, the others are listed as not seen, in the report.
void TestGuidedRun::keyboardStep() {
    PseudoTerminal pty;
    StandInBench bench(pty);
    engines::GuidedRun run(bench);
    QVERIFY(run.ensureConnected());
    // This script is built directly from its structures, without the parser: one step with a
    // single keyboard action.
    guided::Script keys;
    keys.name = QStringLiteral("Teclado");
    guided::Step step;
    step.name = QStringLiteral("Teclado");
    guided::Action action;
    action.kind = guided::Action::Keyboard;
    step.actions << action;
    keys.steps << step;
    run.start(keys, header());
    QVERIFY(run.keyboardStep());
    QCOMPARE(run.prompt(), engines::GuidedRun::Prompt::Answer);
    // In order: the letter a, Enter, the Up arrow's sequence ESC [ A, and ESC [ 99 ~, which
    // matches no known key.
    pty.write(QByteArray("a\r") + QByteArray::fromHex("1B5B41") +
              QByteArray::fromHex("1B5B39397E"));
    // Up was written after the letter and Enter, so once it is seen those two have been handled as
    // well.
    QTRY_VERIFY(run.keyboard().seen().contains(QStringLiteral("Up")));
    QVERIFY(run.keyboard().seen().contains(QStringLiteral("A")));
    QVERIFY(run.keyboard().seen().contains(QStringLiteral("Enter")));
    QVERIFY(!run.keyboard().notSeen().contains(QStringLiteral("A")));
    QVERIFY(run.keyboard().notSeen().contains(QStringLiteral("B")));
    run.answer(guided::Verdict::Passed);
    const QStringList details = run.report().steps.at(0).details;
    const QString seenLine = details.filter(QStringLiteral("Teclas vistas")).value(0);
    // The three are A, Enter and Up. The unrecognised sequence isn't counted as a key and is
    // listed on a line of its own.
    QVERIFY2(seenLine.startsWith(QStringLiteral("Teclas vistas (3): ")), qPrintable(seenLine));
    const QString notSeenLine = details.filter(QStringLiteral("Teclas não vistas")).value(0);
    // The spaces around the letter keep it from matching inside a longer key name.
    QVERIFY(notSeenLine.contains(QStringLiteral(" B ")));
    QVERIFY(!notSeenLine.contains(QStringLiteral(" A ")));
    QVERIFY2(details.contains(QStringLiteral("Códigos não reconhecidos: 1B 5B 39 39 7E")),
             qPrintable(details.join(u'|')));
}

// The finished test's report, written on the job's thread: the files are there, whole, when it
// says so.
void TestGuidedRun::reportWrittenOffThread() {
    PseudoTerminal pty;
    StandInBench bench(pty);
    engines::GuidedRun run(bench);
    QVERIFY(run.ensureConnected());
    QByteArray text;
    // The digit is i % 10, so each step sends one valid hex byte: step 13 sends 03.
    for (int i = 0; i < 50; ++i)
        text += "passo: Passo " + QByteArray::number(i) + "\nenvia hex: 0" +
                QByteArray::number(i % 10) + "\n";
    QTemporaryDir dir;
    engines::ReportJob job;
    QSignalSpy written(&job, &engines::ReportJob::written);
    // Connected before start(), since these steps only send and the run finishes inside that call.
    // The lambda captures locals by reference, so the folder, the job and the run must all live
    // until the signal has been handled.
    connect(&run, &engines::GuidedRun::finished, &job, [&] {
        job.start({dir.filePath(QStringLiteral("Relatórios")), false}, run.report());
    });
    run.start(script(text), header());
    QVERIFY(!run.running());
    // The job may already be done by now, so either state is accepted. What matters is that it was
    // started by the finished signal.
    QVERIFY(job.busy() || written.count() == 1);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 30000);
    QVERIFY(!job.busy());
    const auto outcome = written.first().at(0).value<reports::WriteOutcome>();
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    const QString html = QString::fromUtf8(readFile(outcome.htmlPath));
    QVERIFY(html.contains(QStringLiteral("SN-42")));
    // Steps are numbered from 0, so finding number 49 shows that the report reaches the last of
    // the fifty.
    QVERIFY(html.contains(QStringLiteral("Passo 49")));
    QVERIFY(readFile(outcome.pdfPath).startsWith("%PDF"));
    const QByteArray csv = readFile(dir.filePath(QStringLiteral("Relatórios/relatorios.csv")));
    QVERIFY(csv.contains("SN-42"));
    // Every step only sends and so passes, which makes the whole test approved.
    QVERIFY(csv.contains("Aprovado"));
}

// Supplies main() with an application object, which the event loop behind the waits needs. The moc
// file is included after it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestGuidedRun)
#include "tst_guidedrun.moc"
