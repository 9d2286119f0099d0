// The guided test's rules: the overall result, the built-in steps of each equipment type, the
// bytes as the report shows them.
#include "core/guided.h"

#include <QTest>

using guided::Action;
using guided::Result;
using guided::Verdict;

// Lets Result be a column type, for addColumn and QFETCH in the overallResult test. The macro has
// to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(guided::Result)

namespace {
// Builds one record per character, in order, so a table row can state a whole run briefly: "PP-"
// becomes Passed, Passed, Pending, and "" becomes an empty list. A character other than P, F or S
// counts as Pending. The name is the same throughout because the overall result is meant to depend
// on the verdicts.
QList<guided::StepRecord> records(const QString &verdicts) {
    QList<guided::StepRecord> out;
    for (const QChar c : verdicts) {
        guided::StepRecord record;
        record.name = QStringLiteral("passo");
        switch (c.unicode()) {
        case 'P':
            record.verdict = Verdict::Passed;
            break;
        case 'F':
            record.verdict = Verdict::Failed;
            break;
        case 'S':
            record.verdict = Verdict::Skipped;
            break;
        default:
            record.verdict = Verdict::Pending;
        }
        out << record;
    }
    return out;
}

// "Modo 2 = Modo/2": a step as its name and what it presses.
QStringList describe(const guided::Script &script) {
    QStringList out;
    for (const guided::Step &step : script.steps) {
        QStringList actions;
        for (const Action &action : step.actions) {
            // The control is written as its enum number, not its name, in the same form that
            // control() below builds for the expected lists. Reordering the enum therefore changes
            // both sides alike.
            if (action.kind == Action::Control)
                actions << QStringLiteral("%1/%2").arg(int(action.control)).arg(action.item);
            else if (action.kind == Action::Keyboard)
                actions << QStringLiteral("teclado");
            else
                actions << QStringLiteral("outra");
        }
        // Several actions in one step are joined by commas. The expected lists hold one action per
        // step, so a second action slipped into a built-in step shows up as a difference.
        out << step.name + QStringLiteral(" = ") + actions.join(u',');
    }
    return out;
}

// Gives the expected form of a Control action. Controls that offer no choice are expected with
// item 0, which is why item may be left out.
QString control(equipment::Control c, int item = 0) {
    return QStringLiteral("%1/%2").arg(int(c)).arg(item);
}
} // namespace

class TestGuided : public QObject {
    Q_OBJECT
private slots:
    void texts();
    void overallResult_data();
    void overallResult();
    void builtinScript_data();
    void builtinScript();
    void builtinScriptCoversEveryControl();
    void bytesText_data();
    void bytesText();
    void expect();
};

void TestGuided::texts() {
    QCOMPARE(guided::verdictText(Verdict::Pending), QStringLiteral("Pendente"));
    QCOMPARE(guided::verdictText(Verdict::Passed), QStringLiteral("Passou"));
    QCOMPARE(guided::verdictText(Verdict::Failed), QStringLiteral("Falhou"));
    QCOMPARE(guided::verdictText(Verdict::Skipped), QStringLiteral("Pulado"));
    QCOMPARE(guided::resultText(Result::Aprovado), QStringLiteral("Aprovado"));
    QCOMPARE(guided::resultText(Result::Reprovado), QStringLiteral("Reprovado"));
    QCOMPARE(guided::resultText(Result::Incompleto), QStringLiteral("Incompleto"));
    QCOMPARE(guided::resultText(Result::Interrompido), QStringLiteral("Interrompido"));
}

// The rows fix an order of precedence. An interruption wins over whatever the steps say, then a
// failure makes the run Reprovado, then a skipped or pending step makes it Incompleto, and what
// remains is Aprovado. "SPF" is thus Reprovado although a step was skipped.
void TestGuided::overallResult_data() {
    QTest::addColumn<QString>("verdicts"); // P passed, F failed, S skipped, - pending
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<Result>("expected");

    QTest::newRow("every step passed") << "PPP" << false << Result::Aprovado;
    QTest::newRow("one step") << "P" << false << Result::Aprovado;
    QTest::newRow("one failed") << "PFP" << false << Result::Reprovado;
    QTest::newRow("failed and skipped") << "SPF" << false << Result::Reprovado;
    QTest::newRow("skipped, none failed") << "PSP" << false << Result::Incompleto;
    QTest::newRow("every step skipped") << "SS" << false << Result::Incompleto;
    QTest::newRow("a step never done") << "PP-" << false << Result::Incompleto;
    // An "all steps passed" test is true of an empty list, so this row keeps a script without
    // steps from being approved.
    QTest::newRow("no steps approve nothing") << "" << false << Result::Incompleto;
    QTest::newRow("interrupted after passes") << "PP-" << true << Result::Interrompido;
    QTest::newRow("interrupted after all passed") << "PPP" << true << Result::Interrompido;
    // The failure does not show in the overall result once the run is interrupted: "F-" gives
    // Interrompido, not Reprovado.
    QTest::newRow("interrupted after a failure") << "F-" << true << Result::Interrompido;
}

void TestGuided::overallResult() {
    QFETCH(QString, verdicts);
    QFETCH(bool, interrupted);
    QFETCH(Result, expected);
    QCOMPARE(guided::overallResult(records(verdicts), interrupted), expected);
}

// Each row holds a type number, the script's name and its steps as describe() writes them, in the
// order they are run. A change to a built-in script must be made here as well.
void TestGuided::builtinScript_data() {
    using enum equipment::Control;
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("steps");

    // The two backlight steps press the same control and differ only in the item: 0 for "Apaga", 1
    // for "Acende".
    QTest::newRow("Display Torre")
        << 0 << QStringLiteral("Padrão: Display Torre")
        << QStringList{"Limpa Display = " + control(ClearDisplay),
                       "Envia Mensagem = " + control(Message), "Apaga = " + control(Backlight, 0),
                       "Acende = " + control(Backlight, 1)};
    QTest::newRow("Display Multilinhas") << 1 << QStringLiteral("Padrão: Display Multilinhas")
                                         << QStringList{"Limpa Display = " + control(ClearDisplay),
                                                        "Envia Mensagem = " + control(Message),
                                                        "Modo 0 = " + control(Mode, 0),
                                                        "Modo 1 = " + control(Mode, 1),
                                                        "Modo 2 = " + control(Mode, 2),
                                                        "Modo 3 = " + control(Mode, 3)};
    // The keyboard step presses no control, so describe() writes it as the fixed word "teclado"
    // and control() is not used for it.
    QTest::newRow("Terminal RS-232")
        << 2 << QStringLiteral("Padrão: Terminal RS-232")
        << QStringList{"Limpa Display = " + control(ClearDisplay),
                       "Envia Mensagem = " + control(Message),
                       "Imprime na Serial = " + control(PrintSerial),
                       "Imprime na Paralela = " + control(PrintParallel),
                       QStringLiteral("Teclado = teclado")};
    QTest::newRow("Conversor VGA") << 3 << QStringLiteral("Padrão: Conversor VGA")
                                   << QStringList{"Limpa Display = " + control(ClearDisplay),
                                                  "Envia Mensagem = " + control(Message),
                                                  "Reset Conf. = " + control(Vga, 0),
                                                  "Fundo Preto - Fonte Branco = " + control(Vga, 1),
                                                  "Fundo Branco - Fonte Azul = " + control(Vga, 2),
                                                  "Fundo Verde - Fonte Preto = " + control(Vga, 3)};
}

void TestGuided::builtinScript() {
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QStringList, steps);

    const equipment::Type *row = equipment::byNumber(type);
    // QVERIFY leaves the function when it fails, so a number without a type is reported here and
    // the null pointer is not dereferenced below.
    QVERIFY(row);
    const guided::Script script = guided::builtinScript(*row);
    QCOMPARE(script.name, name);
    QCOMPARE(script.equipmentType, type);
    QVERIFY(script.file.isEmpty());
    // Names, controls, items and order are compared in one go, and a missing or extra step fails
    // as well.
    QCOMPARE(describe(script), steps);
    for (const guided::Step &step : script.steps) {
        // Each built-in step shows the technician what to look at and waits for the verdict.
        QVERIFY2(step.instruction.endsWith(u'.') && step.instruction.size() > 20,
                 qPrintable(step.instruction));
        QVERIFY(step.asks);
        QVERIFY(!guided::isAutomatic(step));
    }
}

// A control added to a type's row must not go untested by the guided test.
void TestGuided::builtinScriptCoversEveryControl() {
    for (const equipment::Type &type : equipment::types()) {
        const guided::Script script = guided::builtinScript(type);
        // Only the control is matched, not its item: one Mode step is enough for Mode here. The
        // items themselves are pinned by the rows of builtinScript_data().
        for (const equipment::Control c : type.controls) {
            bool found = false;
            for (const guided::Step &step : script.steps) {
                for (const Action &action : step.actions)
                    found = found || (action.kind == Action::Control && action.control == c);
            }
            QVERIFY2(found, qPrintable(type.name));
        }
        bool keyboard = false;
        // Calling first() requires a list that is not empty, so a built-in step must have at least
        // one action. The keyboard action must also be the first one to be seen here.
        for (const guided::Step &step : script.steps)
            keyboard = keyboard || step.actions.first().kind == Action::Keyboard;
        // This works in both directions: a type with echo must have a keyboard step, and a type
        // without echo must not.
        QCOMPARE(keyboard, type.echo);
    }
}

// The expected form is the bytes in hex, then the same bytes as text in parentheses. Neighbouring
// printable characters run together, while control codes appear by name, set apart by spaces:
// "OK\r\n" gives "4F 4B 0D 0A (OK CR LF)".
void TestGuided::bytesText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("display clear") << QByteArray::fromHex("1B41") << "1B 41 (ESC A)";
    QTest::newRow("text and line end") << QByteArray("OK\r\n") << "4F 4B 0D 0A (OK CR LF)";
    QTest::newRow("named controls")
        << QByteArray::fromHex("000102030810") << "00 01 02 03 08 10 (NUL SOH STX ETX BS DLE)";
    QTest::newRow("space kept in text") << QByteArray("A B") << "41 20 42 (A B)";
    QTest::newRow("Windows-1252") << QByteArray::fromHex("E9") << QString::fromUtf8("E9 (é)");
    // Byte 81 has no character in Windows-1252, so the text part falls back to its hex value in
    // angle brackets.
    QTest::newRow("undefined in Windows-1252") << QByteArray::fromHex("81") << "81 (<81>)";
    QTest::newRow("DEL") << QByteArray::fromHex("7F") << "7F (DEL)";
    // No bytes give an empty string, without a pair of empty parentheses.
    QTest::newRow("nothing") << QByteArray() << QString();
}

void TestGuided::bytesText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(guided::bytesText(bytes), expected);
}

void TestGuided::expect() {
    Action text;
    text.kind = Action::Expect;
    text.bytes = "OK\r";
    text.ms = 2000;
    text.text = true;
    // The awaited bytes may stand anywhere in what was received, with other bytes before and after
    // them. In the next check "OK" without its CR is not enough.
    QVERIFY(guided::expectMet(text, "xxOK\r\n"));
    QVERIFY(!guided::expectMet(text, "OK"));
    QVERIFY(!guided::expectMet(text, ""));
    // The value returned is the position just after the match, and the last argument is where the
    // search starts. In "OK\rxxOK\r" the first match fills 0 to 2 and gives 3. Starting at 1
    // misses it and finds the one at 5 to 7, which gives 8. Feeding the result back as the next
    // start therefore skips bytes already matched, and -1 means no match.
    QCOMPARE(guided::expectMatch(text, "OK\rxxOK\r", 0), 3);
    QCOMPARE(guided::expectMatch(text, "OK\rxxOK\r", 1), 8);
    QCOMPARE(guided::expectMatch(text, "OK\rxx", 3), -1);
    QCOMPARE(guided::timeoutReason(text), QStringLiteral("Tempo esgotado (2000 ms) esperando "
                                                         "\"OK\\r\""));

    // The copy keeps the Expect kind and changes what the message depends on. With text true the
    // bytes are quoted and the CR is written as \r; with text false they appear as bytesText()
    // shows them.
    Action ack = text;
    ack.bytes = QByteArray::fromHex("06");
    ack.ms = 1000;
    ack.text = false;
    QCOMPARE(guided::timeoutReason(ack),
             QStringLiteral("Tempo esgotado (1000 ms) esperando 06 (ACK)"));

    // The counterpart of the check in builtinScript(): a step that just waits for bytes, and whose
    // last field is false, needs no verdict from the technician.
    guided::Step automatic{QStringLiteral("x"), {}, {ack}, false};
    QVERIFY(guided::isAutomatic(automatic));
}

QTEST_GUILESS_MAIN(TestGuided)
#include "tst_guided.moc"
