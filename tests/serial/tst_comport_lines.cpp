// The modem lines, break and line errors of TComPort: through a stand-in line that has them
// (wired like a loopback plug), on a pseudo-terminal that has none, and on a real port with a
// loopback plug when TESTESERIAL_PORT_A names one.
#include "common/modemline.h"
#include "common/pty.h"
#include "common/trafficsummary.h"
#include "serial/comport.h"

#include <QTest>

namespace {
struct Port {
    TComPort port;
    ModemLine *line = nullptr;
    explicit Port(std::function<void(ModemLine &)> prepare = {}) {
        useModemLines(port, line, std::move(prepare));
    }
    // The notes after the connection line.
    QStringList notes() const { return summaries(port.traffic(), 1); }
};

// The text expected from a call on a closed port is taken from the library, so the test does not
// repeat its wording.
QString notOpenText() {
    return writeErrorText(6);
}
} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which Qt Test runs once
// per row. The other slots run once.
class TestComPortLines : public QObject {
    Q_OBJECT
private slots:
    void outputsAtOpen_data();
    void outputsAtOpen();
    void outputsThroughThePlug_data();
    void outputsThroughThePlug();
    void inputsFromTheEquipment();
    void pollSeesChanges();
    void lineErrors();
    void breakIsNoted();
    void deviceWithoutModemLines();
    void closedPortRefuses();
    void pseudoTerminalHasNone();
    void realPortWithLoopbackPlug();
};

void TestComPortLines::outputsAtOpen_data() {
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    QTest::newRow("both off") << false << false;
    QTest::newRow("DTR") << true << false;
    QTest::newRow("RTS") << false << true;
    QTest::newRow("both") << true << true;
}

// The plug ties RTS to CTS, and DTR to both DSR and DCD, so the inputs tell which outputs were
// really raised at open. RI is tied to nothing and stays off.
void TestComPortLines::outputsAtOpen() {
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    Port p;
    p.port.setControlDTR(dtr ? TComPort::dtrEnable : TComPort::dtrDisable);
    p.port.setControlRTS(rts ? TComPort::rtsEnable : TComPort::rtsDisable);
    p.port.open();
    QCOMPARE(p.port.dtr(), dtr);
    QCOMPARE(p.port.rts(), rts);
    // This check comes before modemStatus() is followed: a device without modem lines gives an
    // empty optional.
    QVERIFY(p.port.hasModemLines());
    const ModemStatus status = *p.port.modemStatus();
    QCOMPARE(status.cts, rts);
    QCOMPARE(status.dsr, dtr);
    QCOMPARE(status.dcd, dtr);
    QCOMPARE(status.ri, false);
    // What the lines were at open is no change.
    p.port.checkLines();
    QCOMPARE(p.notes(), QStringList{});
}

void TestComPortLines::outputsThroughThePlug_data() {
    QTest::addColumn<QString>("output");
    // The notes are expected in order: the output that was set first, then the inputs that
    // followed it through the plug.
    QTest::addColumn<QStringList>("on");
    QTest::addColumn<QStringList>("off");
    QTest::newRow("RTS") << QStringLiteral("RTS") << QStringList{"-- RTS ligado", "-- CTS ligado"}
                         << QStringList{"-- RTS desligado", "-- CTS desligado"};
    QTest::newRow("DTR") << QStringLiteral("DTR")
                         << QStringList{"-- DTR ligado", "-- DSR ligado", "-- DCD ligado"}
                         << QStringList{"-- DTR desligado", "-- DSR desligado", "-- DCD desligado"};
}

void TestComPortLines::outputsThroughThePlug() {
    QFETCH(QString, output);
    QFETCH(QStringList, on);
    QFETCH(QStringList, off);
    Port p;
    QList<ModemStatus> told;
    // Set before open() so that a change reported by the opening itself would be counted too; the
    // size of 2 checked below leaves no room for one.
    p.port.onModemChange = [&](const ModemStatus &s) { told << s; };
    p.port.open();
    // The notes on the inputs are expected as soon as this returns. There is no checkLines() and
    // no turn of the event loop in between, so setting an output has to look at the inputs as
    // well.
    const auto set = [&](bool state) {
        return output == u"RTS" ? p.port.setRTS(state) : p.port.setDTR(state);
    };
    QVERIFY(set(true));
    QCOMPARE(output == u"RTS" ? p.line->rts : p.line->dtr, true);
    QCOMPARE(output == u"RTS" ? p.port.rts() : p.port.dtr(), true);
    QCOMPARE(p.notes(), on);
    QVERIFY(set(false));
    QCOMPARE(output == u"RTS" ? p.line->rts : p.line->dtr, false);
    QCOMPARE(p.notes(), on + off);
    // One call for each time the inputs changed, not for each input: raising DTR moves DSR and DCD
    // together and is told once.
    QCOMPARE(told.size(), 2);
    QCOMPARE(told[0].cts, output == u"RTS");
    QCOMPARE(told[0].dsr, output == u"DTR");
    // With the output down again, every input is off, which is what a default ModemStatus says.
    QCOMPARE(told[1], ModemStatus{});
}

void TestComPortLines::inputsFromTheEquipment() {
    // Without the plug the inputs follow the held values, so the test plays the equipment and the
    // port's own outputs have no say.
    Port p([](ModemLine &line) { line.wired = false; });
    int told = 0;
    p.port.onModemChange = [&](const ModemStatus &) { ++told; };
    p.port.open();
    p.line->held.cts = true;
    p.line->held.ri = true;
    p.port.checkLines();
    QCOMPARE(p.notes(), (QStringList{"-- CTS ligado", "-- RI ligado"}));
    // Two inputs changed between two looks, which gives two notes but a single call.
    QCOMPARE(told, 1);
    p.port.checkLines(); // nothing new
    QCOMPARE(told, 1);
    p.line->held.ri = false;
    p.line->held.dcd = true;
    p.port.checkLines();
    // DCD comes before RI although RI was changed first. Changes found in one look are noted in a
    // fixed order of lines, because a look cannot tell which came first.
    QCOMPARE(p.notes(),
             (QStringList{"-- CTS ligado", "-- RI ligado", "-- DCD ligado", "-- RI desligado"}));
    QCOMPARE(told, 2);
}

void TestComPortLines::pollSeesChanges() {
    Port p([](ModemLine &line) { line.wired = false; });
    p.port.open();
    p.line->held.dsr = true;
    // No checkLines() here: QTRY_COMPARE runs the event loop while it waits, and the port has to
    // notice the change by its own polling.
    QTRY_COMPARE(p.notes(), QStringList{"-- DSR ligado"});
    p.port.close();
    // Closed: no longer looked at.
    p.line = nullptr;
}

void TestComPortLines::lineErrors() {
    Port p;
    QList<LineErrors> told;
    p.port.onLineErrors = [&](const LineErrors &e) { told << e; };
    p.port.open();
    p.line->errors.frame = 3;
    p.port.checkLines();
    QCOMPARE(p.notes(), QStringList{"-- Erro de enquadramento (3)"});
    p.line->errors.frame = 5;
    p.line->errors.parity = 1;
    p.line->errors.overrun = 2;
    p.line->errors.breaks = 1;
    p.port.checkLines();
    QCOMPARE(p.notes(), (QStringList{"-- Erro de enquadramento (3)", "-- Erro de enquadramento (2)",
                                     "-- Erro de paridade (1)", "-- Perda por transbordamento (2)",
                                     "-- Break recebido (1)"}));
    QCOMPARE(p.port.lineErrors().frame, 5);
    // 5 framing, 1 parity, 2 overrun and 1 break make 9.
    QCOMPARE(p.port.lineErrors().total(), 9);
    QCOMPARE(told.size(), 2);
    // The callback is given the running totals, not the differences that the notes show.
    QCOMPARE(told[1], p.line->errors);
    // With the totals unchanged, another look tells nothing.
    p.port.checkLines();
    QCOMPARE(told.size(), 2);
}

void TestComPortLines::breakIsNoted() {
    Port p;
    p.port.open();
    QVERIFY(p.port.sendBreak());
    QCOMPARE(p.line->breaks, 1);
    QCOMPARE(p.notes(), QStringList{"-- Break enviado"});
    p.line->canBreak = false;
    // A break the device refuses returns false and leaves no note, so the list still holds just
    // the first one.
    QVERIFY(!p.port.sendBreak());
    QCOMPARE(p.notes(), QStringList{"-- Break enviado"});
}

void TestComPortLines::deviceWithoutModemLines() {
    // A device without modem lines is an ordinary case, not an error: the setters return false
    // without throwing, the outputs read as off, and the port stays connected.
    Port p([](ModemLine &line) { line.hasModemLines = false; });
    p.port.open();
    QVERIFY(!p.port.hasModemLines());
    QVERIFY(!p.port.modemStatus());
    QVERIFY(!p.port.setDTR(true));
    QVERIFY(!p.port.setRTS(true));
    QCOMPARE(p.port.dtr(), false);
    QCOMPARE(p.port.rts(), false);
    p.port.checkLines();
    QCOMPARE(p.notes(), QStringList{});
    QVERIFY(p.port.connected());
}

void TestComPortLines::closedPortRefuses() {
    Port p;
    // Asking for the status of a closed port gives an empty optional, whereas the three calls
    // below have to throw.
    QVERIFY(!p.port.modemStatus());
    for (int i = 0; i < 3; ++i) {
        try {
            if (i == 0)
                p.port.setDTR(true);
            else if (i == 1)
                p.port.setRTS(true);
            else
                p.port.sendBreak();
            // Reached only when the call above did not throw. QFAIL ends the test here, so the
            // loop does not go on to the next call.
            QFAIL("no error while closed");
        } catch (const EComPort &error) {
            QCOMPARE(QString::fromStdString(error.what()), notOpenText());
        }
    }
    // The error totals can be asked for while closed and are all zero.
    QCOMPARE(p.port.lineErrors(), LineErrors{});
}

void TestComPortLines::pseudoTerminalHasNone() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    TComPort port;
    port.setPort(pty.slavePath());
    // Asking for DTR must not keep a terminal without modem lines from opening.
    port.setControlDTR(TComPort::dtrEnable);
    port.open();
    QVERIFY(!port.hasModemLines());
    QVERIFY(!port.setDTR(false));
    QVERIFY(!port.setRTS(true));
    QCOMPARE(port.lineErrors(), LineErrors{});
    port.sendBreak(); // a pseudo-terminal takes it or not; either way the line goes on
    // The line still has to carry data after the refused outputs and the break, whatever became of
    // the break.
    QCOMPARE(port.writeStr("ok"), 2);
    QCOMPARE(pty.readExactly(2), QByteArray("ok"));
    port.checkLines();
    const QStringList shown = summaries(port.traffic(), 1);
    // A refused output must leave no note. The two texts are looked for one by one, since the
    // break may have left a note of its own.
    QVERIFY(!shown.contains(QStringLiteral("-- DTR desligado")));
    QVERIFY(!shown.contains(QStringLiteral("-- RTS ligado")));
}

// With a loopback plug on the port (DB-9: 2-3, 7-8, 4-6-1).
void TestComPortLines::realPortWithLoopbackPlug() {
    const QString name = qEnvironmentVariable("TESTESERIAL_PORT_A");
    if (name.isEmpty())
        QSKIP("TESTESERIAL_PORT_A names no port with a loopback plug");
    TComPort port;
    port.setPort(name);
    port.open();
    // Known only once the port is open, so the skip comes after open().
    if (!port.hasModemLines())
        QSKIP("the port has no modem lines");
    // Going through the states twice shows that both edges work again after the first round, not
    // just from the state at open.
    for (const bool on : {true, false, true, false}) {
        QVERIFY(port.setRTS(on));
        // A real input follows its output with some delay, so the status is read again until it
        // agrees or the wait runs out.
        QTRY_COMPARE(port.modemStatus()->cts, on);
        QVERIFY(port.setDTR(on));
        QTRY_COMPARE(port.modemStatus()->dsr, on);
        QTRY_COMPARE(port.modemStatus()->dcd, on);
    }
}

// A core application without a window is enough: the polling test needs its event loop, but
// nothing is shown.
QTEST_GUILESS_MAIN(TestComPortLines)
#include "tst_comport_lines.moc"
