// The window's choices as values, turned into the settings the port opens with.
#include "serial/linechoice.h"

#include <QTest>

// Lets a LineChoice travel in a QVariant, which is how Qt Test stores the cells of a data column.
// It has to stand at global scope, ahead of the first use as a column.
Q_DECLARE_METATYPE(LineChoice)

namespace {
// Settings that differ from what any row below asks for, so that a kept value shows.
TComPort::Settings before() {
    TComPort::Settings s;
    s.port = QStringLiteral("/dev/ttyOld");
    s.baudRate = TComPort::br57600;
    // No row types this rate. The row with Customizado and nothing typed expects a rate of 0, so
    // the typed value has to replace this one even when it is 0.
    s.customBaudRate = 31250;
    s.dataBits = TComPort::dbSeven;
    s.parity = TComPort::prOdd;
    // Two stop bits here, so that the single stop bit checked at the end can come only from
    // lineSettings.
    s.stopBits = TComPort::sbTwoStopBits;
    s.controlDTR = TComPort::dtrEnable;
    s.controlRTS = TComPort::rtsEnable;
    // Both kinds of flow control are on at once, which no single choice asks for. A row that
    // expects both can therefore get them only by keeping them.
    s.xonXoffOut = true;
    s.xonXoffIn = true;
    return s;
}
// Fills the LineChoice by position, so the arguments have to follow the order of its fields. An
// empty optional stands for a list with nothing selected.
LineChoice choice(const QString &port, std::optional<int> rate, qint32 custom, int bits,
                  std::optional<line::Parity> parity, std::optional<line::FlowControl> flow) {
    return {port, rate, custom, bits, parity, flow};
}
} // namespace

class TestLineChoice : public QObject {
    Q_OBJECT
private slots:
    void settings_data() {
        QTest::addColumn<LineChoice>("choice");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("rate"); // the rate the line runs at
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        // DTR and RTS share one column because a choice of flow control moves them together.
        QTest::addColumn<bool>("dtrRts");
        QTest::addColumn<bool>("xonXoff");
        constexpr auto None = line::Parity::None, Odd = line::Parity::Odd,
                       Even = line::Parity::Even;
        constexpr auto NoFlow = line::FlowControl::None, RtsCts = line::FlowControl::RtsCts,
                       XonXoff = line::FlowControl::XonXoff;
        // The rate from before(), named so that the row expecting it reads as a kept value and not
        // as a choice.
        const int kept57600 = TComPort::br57600;
        QTest::newRow("9600 8N1, no flow control")
            << choice("COM3", 9600, 0, 8, None, NoFlow) << "COM3" << 9600 << int(TComPort::br9600)
            << int(TComPort::dbEight) << int(TComPort::prNone) << false << false;
        QTest::newRow("every named rate maps to its own: 115200")
            << choice("COM3", 115200, 0, 8, None, NoFlow) << "COM3" << 115200
            << int(TComPort::br115200) << int(TComPort::dbEight) << int(TComPort::prNone) << false
            << false;
        QTest::newRow("1200, 7 bits, even")
            << choice("/dev/ttyUSB0", 1200, 0, 7, Even, NoFlow) << "/dev/ttyUSB0" << 1200
            << int(TComPort::br1200) << int(TComPort::dbSeven) << int(TComPort::prEven) << false
            << false;
        QTest::newRow("odd parity is odd, whatever the list's order")
            << choice("COM1", 4800, 0, 8, Odd, NoFlow) << "COM1" << 4800 << int(TComPort::br4800)
            << int(TComPort::dbEight) << int(TComPort::prOdd) << false << false;
        // The named rate is only the marker for custom here. The rate the line runs at, 28800,
        // comes from the typed value.
        QTest::newRow("Customizado runs at the typed rate")
            << choice("COM1", line::kCustomRate, 28800, 8, None, NoFlow) << "COM1" << 28800
            << int(TComPort::brCustom) << int(TComPort::dbEight) << int(TComPort::prNone) << false
            << false;
        QTest::newRow("Customizado before any rate was typed")
            << choice("COM1", line::kCustomRate, 0, 8, None, NoFlow) << "COM1" << 0
            << int(TComPort::brCustom) << int(TComPort::dbEight) << int(TComPort::prNone) << false
            << false;
        // 9600 gives the same line rate either way. The baudRate column tells the cases apart: it
        // must say brCustom and not br9600.
        QTest::newRow("Customizado with a rate the list also has stays custom")
            << choice("COM1", line::kCustomRate, 9600, 8, None, NoFlow) << "COM1" << 9600
            << int(TComPort::brCustom) << int(TComPort::dbEight) << int(TComPort::prNone) << false
            << false;
        // Hardware flow control shows in both outputs going to enable; Xon / Xoff, which was on in
        // before(), has to go off.
        QTest::newRow("hardware flow control raises DTR and RTS")
            << choice("COM1", 9600, 0, 8, None, RtsCts) << "COM1" << 9600 << int(TComPort::br9600)
            << int(TComPort::dbEight) << int(TComPort::prNone) << true << false;
        QTest::newRow("Xon / Xoff both ways, DTR and RTS down")
            << choice("COM1", 9600, 0, 8, None, XonXoff) << "COM1" << 9600 << int(TComPort::br9600)
            << int(TComPort::dbEight) << int(TComPort::prNone) << false << true;
        // What comes back is before() itself: 57600, odd parity, DTR and RTS up, Xon / Xoff on.
        // Data bits are no optional, so the 8 that was asked for replaces the 7.
        QTest::newRow("nothing selected keeps the last rate, parity and flow")
            << choice("COM1", std::nullopt, 0, 8, std::nullopt, std::nullopt) << "COM1" << 57600
            << kept57600 << int(TComPort::dbEight) << int(TComPort::prOdd) << true << true;
        // 5 matches neither 7 nor 8, so the dbSeven expected here is the value kept from before().
        QTest::newRow("data bits other than 7 and 8 keep the last")
            << choice("COM1", 9600, 0, 5, None, NoFlow) << "COM1" << 9600 << int(TComPort::br9600)
            << int(TComPort::dbSeven) << int(TComPort::prNone) << false << false;
        QTest::newRow("an empty port opens COM1")
            << choice("", 9600, 0, 8, None, NoFlow) << "COM1" << 9600 << int(TComPort::br9600)
            << int(TComPort::dbEight) << int(TComPort::prNone) << false << false;
    }
    void settings() {
        QFETCH(LineChoice, choice);
        // The choice is laid over the settings of the last opening. That is why before() goes in,
        // and why an unselected field has something to fall back on.
        const TComPort::Settings s = lineSettings(before(), choice);
        QTEST(s.port, "port");
        // The enums and the rate are turned into int because QTEST compares with a column of
        // exactly the same type.
        QTEST(int(s.lineRate()), "rate");
        QTEST(int(s.baudRate), "baudRate");
        QTEST(int(s.dataBits), "dataBits");
        QTEST(int(s.parity), "parity");
        QFETCH(bool, dtrRts);
        // Compared with enable instead of disable, so a mode that is neither counts as not raised.
        QCOMPARE(s.controlDTR == TComPort::dtrEnable, dtrRts);
        QCOMPARE(s.controlRTS == TComPort::rtsEnable, dtrRts);
        QFETCH(bool, xonXoff);
        QCOMPARE(s.xonXoffOut, xonXoff);
        QCOMPARE(s.xonXoffIn, xonXoff);
        // The window always asks for one stop bit; the queues are the port's own.
        QCOMPARE(s.stopBits, TComPort::sbOneStopBit);
        // The choice says nothing about the queue size, so the value that before() has must come
        // through unchanged.
        QCOMPARE(s.inputSize, before().inputSize);
    }
};

QTEST_GUILESS_MAIN(TestLineChoice)
#include "tst_linechoice.moc"
