// TComPort on the Windows line, under Wine: the COM ports are pseudo-terminals whose far end
// (the equipment's side) the test reaches through the harness's line service, so it sees the
// exact bytes and the line settings as tests/serial/tst_comport.cpp does on Linux.
//
// What Wine 8 on a pseudo-terminal cannot show, so that only reading the code covers it:
// parity and 7 data bits (the pseudo-terminal forces 8N; the device control block is checked
// field by field instead), the modem lines and their events (a wait that names them fails with
// ERROR_NOT_SUPPORTED, and every other wait ends within milliseconds as aborted), a port held
// by another program (Wine lets a COM port be opened twice), the driver's own XOFF when its
// input queue fills, and a purge that fails (PurgeComm succeeds even on a device gone).
// What any pair of connected ports must do is TComPort's contract, tests/serial/comport_contract.h
// (run here as tst_comport_contract); this file keeps what is the Windows line's own.
#include "common/xonxoff.h"
#include "serial/comport.h"
#include "serial/serialline.h"
#include "serial/serialline_win.h"
#include "wine/linepeer.h"
#include "wine/mappedports.h"
#include "wine/rawport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <optional>

namespace {
using xonxoff::kXoff;
using xonxoff::kXon;
using xonxoff::ReleaseOutput;
using xonxoff::stopOutput;
using xonxoff::writeOnceTaken;

// Of the mapped ports, the first for most tests, the second for the one whose device goes
// away for good.
QString testPort() {
    return mappedPorts().value(0);
}
QString sparePort() {
    return mappedPorts().value(1, QStringLiteral("COM6"));
}

void pumpEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString systemText(DWORD code) {
    wchar_t buffer[512];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer, DWORD(std::size(buffer)), nullptr);
    return QString::fromWCharArray(buffer, int(length)).trimmed();
}

// The error an operation raises; empty when it raises none.
template <typename Operation> QString errorOf(Operation &&operation) {
    try {
        operation();
    } catch (const EComPort &error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

// Leaves the line as a careless program would: two stop bits, CTS handshake, XON/XOFF as given.
bool leaveSettings(RawPort &other, DWORD baud, bool xonOut, bool xonIn) {
    return other.configure([&](DCB &dcb) {
        dcb.BaudRate = baud;
        dcb.StopBits = TWOSTOPBITS;
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fOutX = xonOut;
        dcb.fInX = xonIn;
    });
}
} // namespace

class TstComPortWin : public QObject {
    Q_OBJECT
private slots:
    void init();

    void deviceControlBlock_data();
    void deviceControlBlock();

    void lineRate_data();
    void lineRate();
    void rateTheDeviceCannotRun_data();
    void rateTheDeviceCannotRun();
    void closePutsTheLineBack();
    void flowControlAndStopBitsOnTheLine_data();
    void flowControlAndStopBitsOnTheLine();

    void openFailsWithoutASerialPort_data();
    void openFailsWithoutASerialPort();
    void portHeldElsewhere_data();
    void portHeldElsewhere();

    void writeWhenNotOpen_data();
    void writeWhenNotOpen();
    void xoffStopsOutputAndTheRestIsDropped();
    void stalledLineIsNotWaitedForAgain();

    void bytesWaitingAtOpenGetAnEvent();

    void deviceGoneIsReportedOnce();
};

void TstComPortWin::init() {
    // Whatever a test left on the line stays out of the next one.
    LinePeer peer(testPort());
    QVERIFY2(peer.isValid(), qPrintable(peer.error()));
    peer.discard();
}

// What goes to SetCommState, field by field: a pseudo-terminal under Wine hides parity and 7
// data bits, so this is where they show. Every row starts from a driver block of all zeros or
// all ones, so a field left as the driver had it shows too.
void TstComPortWin::deviceControlBlock_data() {
    QTest::addColumn<int>("fill");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("custom");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("linesOn");
    QTest::addColumn<bool>("xonOut");
    QTest::addColumn<bool>("xonIn");
    QTest::addColumn<int>("wantBaud");
    QTest::addColumn<int>("wantByteSize");
    QTest::addColumn<int>("wantParity");

    using P = TComPort;
    QTest::newRow("design values: 9600 8N1, no flow control")
        << 0xFF << int(P::br9600) << 9600 << int(P::dbEight) << int(P::prNone) << false << false
        << false << 9600 << 8 << int(NOPARITY);
    QTest::newRow("1200 7E1") << 0x00 << int(P::br1200) << 0 << int(P::dbSeven) << int(P::prEven)
                              << false << false << false << 1200 << 7 << int(EVENPARITY);
    QTest::newRow("2400 7O1, DTR and RTS held on")
        << 0xFF << int(P::br2400) << 0 << int(P::dbSeven) << int(P::prOdd) << true << false << false
        << 2400 << 7 << int(ODDPARITY);
    QTest::newRow("4800 8E1, DTR and RTS held on")
        << 0x00 << int(P::br4800) << 0 << int(P::dbEight) << int(P::prEven) << true << false
        << false << 4800 << 8 << int(EVENPARITY);
    QTest::newRow("38400 8 mark") << 0x00 << int(P::br38400) << 0 << int(P::dbEight)
                                  << int(P::prMark) << false << false << false << 38400 << 8
                                  << int(MARKPARITY);
    QTest::newRow("57600 8 space, XON/XOFF output only")
        << 0xFF << int(P::br57600) << 0 << int(P::dbEight) << int(P::prSpace) << false << true
        << false << 57600 << 8 << int(SPACEPARITY);
    QTest::newRow("115200 8N1, XON/XOFF input only")
        << 0x00 << int(P::br115200) << 0 << int(P::dbEight) << int(P::prNone) << false << false
        << true << 115200 << 8 << int(NOPARITY);
    QTest::newRow("custom 28800 8N1, XON/XOFF both ways")
        << 0x00 << int(P::brCustom) << 28800 << int(P::dbEight) << int(P::prNone) << false << true
        << true << 28800 << 8 << int(NOPARITY);
    QTest::newRow("custom rate ignored for a named rate")
        << 0xFF << int(P::br4800) << 28800 << int(P::dbEight) << int(P::prNone) << false << false
        << false << 4800 << 8 << int(NOPARITY);
}

void TstComPortWin::deviceControlBlock() {
    QFETCH(int, fill);
    QFETCH(int, baudRate);
    QFETCH(int, custom);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(bool, linesOn);
    QFETCH(bool, xonOut);
    QFETCH(bool, xonIn);
    QFETCH(int, wantBaud);
    QFETCH(int, wantByteSize);
    QFETCH(int, wantParity);

    TComPort::Settings settings;
    settings.baudRate = TComPort::TBaudRate(baudRate);
    settings.customBaudRate = custom;
    settings.dataBits = TComPort::TDataBits(dataBits);
    settings.parity = TComPort::TParityBits(parity);
    settings.controlDTR = linesOn ? TComPort::dtrEnable : TComPort::dtrDisable;
    settings.controlRTS = linesOn ? TComPort::rtsEnable : TComPort::rtsDisable;
    settings.xonXoffOut = xonOut;
    settings.xonXoffIn = xonIn;
    DCB driver;
    std::memset(&driver, fill, sizeof driver);

    const DCB dcb = winline::deviceControlBlock(settings, driver);
    QCOMPARE(dcb.DCBlength, DWORD(sizeof(DCB)));
    QCOMPARE(dcb.BaudRate, DWORD(wantBaud));
    QCOMPARE(int(dcb.ByteSize), wantByteSize);
    QCOMPARE(int(dcb.Parity), wantParity);
    QCOMPARE(bool(dcb.fParity), wantParity != NOPARITY);
    QCOMPARE(int(dcb.StopBits), int(ONESTOPBIT));
    QCOMPARE(int(dcb.fDtrControl), linesOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
    QCOMPARE(int(dcb.fRtsControl), linesOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    QCOMPARE(bool(dcb.fOutX), xonOut);
    QCOMPARE(bool(dcb.fInX), xonIn);
    // No handshake on any line, whatever the lines are held at.
    QCOMPARE(int(dcb.fOutxCtsFlow), 0);
    QCOMPARE(int(dcb.fOutxDsrFlow), 0);
    QCOMPARE(int(dcb.fDsrSensitivity), 0);
    QCOMPARE(int(dcb.fBinary), 1);
    // Every byte reaches the program: zeros and bytes with errors are neither dropped nor
    // replaced, and an error does not stop the port.
    QCOMPARE(int(dcb.fNull), 0);
    QCOMPARE(int(dcb.fErrorChar), 0);
    QCOMPARE(int(dcb.fAbortOnError), 0);
    QCOMPARE(int(dcb.fTXContinueOnXoff), 1);
    QCOMPARE(int(dcb.XonChar), 0x11);
    QCOMPARE(int(dcb.XoffChar), 0x13);
    // The limits fit the 4096-byte input queue: XOFF leaves room for what is still coming.
    QVERIFY(dcb.XoffLim > 0);
    QVERIFY(dcb.XonLim > 0);
    QVERIFY(int(dcb.XonLim) + int(dcb.XoffLim) < settings.inputSize);
    // An event character would make every such byte an event of its own.
    QCOMPARE(int(dcb.EvtChar), 0);
}

void TstComPortWin::lineRate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("custom");
    QTest::addColumn<QString>("onLine");
    QTest::newRow("1200") << int(TComPort::br1200) << 0 << "1200";
    QTest::newRow("2400") << int(TComPort::br2400) << 0 << "2400";
    QTest::newRow("4800") << int(TComPort::br4800) << 0 << "4800";
    QTest::newRow("9600") << int(TComPort::br9600) << 0 << "9600";
    QTest::newRow("38400") << int(TComPort::br38400) << 0 << "38400";
    QTest::newRow("57600") << int(TComPort::br57600) << 0 << "57600";
    QTest::newRow("115200") << int(TComPort::br115200) << 0 << "115200";
    QTest::newRow("custom 19200") << int(TComPort::brCustom) << 19200 << "19200";
    QTest::newRow("custom 230400") << int(TComPort::brCustom) << 230400 << "230400";
    QTest::newRow("custom ignored for a named rate") << int(TComPort::br4800) << 28800 << "4800";
}

void TstComPortWin::lineRate() {
    QFETCH(int, rate);
    QFETCH(int, custom);
    QFETCH(QString, onLine);
    LinePeer peer(testPort());
    TComPort port;
    port.setPort(testPort());
    port.setBaudRate(TComPort::TBaudRate(rate));
    port.setCustomBaudRate(custom);
    port.open();
    QVERIFY(port.connected());
    QCOMPARE(peer.attributes().value(QStringLiteral("baud")), onLine);
}

void TstComPortWin::rateTheDeviceCannotRun_data() {
    QTest::addColumn<int>("custom");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -9600;
    // No UART divides down to it; Wine on a pseudo-terminal takes it and keeps its old rate.
    QTest::newRow("one baud") << 1;
}

void TstComPortWin::rateTheDeviceCannotRun() {
    QFETCH(int, custom);
    LinePeer peer(testPort());
    const QMap<QString, QString> found = peer.attributes();
    QVERIFY(!found.isEmpty());
    TComPort port;
    port.setPort(testPort());
    port.setBaudRate(TComPort::brCustom);
    port.setCustomBaudRate(custom);
    // Asked for besides the rate, so that what the failed open set would show.
    port.setXonXoffOut(true);
    port.setXonXoffIn(true);
    const QString error = errorOf([&] { port.open(); });
    QVERIFY(error.startsWith(QStringLiteral("Unable to open \\\\.\\%1: ").arg(testPort())));
    QVERIFY(!port.connected());
    // The device keeps the settings it had: nothing of the failed open stays on it.
    QCOMPARE(peer.attributes(), found);
}

// Closing puts the line back as it was found (the device control block and the time-outs),
// for the program that uses the port next.
void TstComPortWin::closePutsTheLineBack() {
    LinePeer peer(testPort());
    const QMap<QString, QString> found = peer.attributes();
    QVERIFY(!found.isEmpty());
    QVERIFY(found.value(QStringLiteral("baud")) != QStringLiteral("2400"));
    TComPort port;
    port.setPort(testPort());
    port.setBaudRate(TComPort::br2400);
    port.setXonXoffOut(true);
    port.setXonXoffIn(true);
    port.open();
    const QMap<QString, QString> connected = peer.attributes();
    QCOMPARE(connected.value(QStringLiteral("baud")), QStringLiteral("2400"));
    QCOMPARE(connected.value(QStringLiteral("ixon")), QStringLiteral("1"));
    port.close();
    QCOMPARE(peer.attributes(), found);
}

void TstComPortWin::flowControlAndStopBitsOnTheLine_data() {
    QTest::addColumn<bool>("out");
    QTest::addColumn<bool>("in");
    QTest::newRow("none") << false << false;
    QTest::newRow("xon/xoff both ways") << true << true;
    QTest::newRow("output only") << true << false;
    QTest::newRow("input only") << false << true;
}

void TstComPortWin::flowControlAndStopBitsOnTheLine() {
    QFETCH(bool, out);
    QFETCH(bool, in);
    LinePeer peer(testPort());
    {
        // Another program left the opposite behind, with two stop bits and a CTS handshake.
        RawPort other(testPort());
        QVERIFY(other.isOpen());
        QVERIFY(leaveSettings(other, 1200, !out, !in));
    }
    const QMap<QString, QString> left = peer.attributes();
    QCOMPARE(left.value(QStringLiteral("stop")), QStringLiteral("2"));
    QCOMPARE(left.value(QStringLiteral("crtscts")), QStringLiteral("1"));
    QCOMPARE(left.value(QStringLiteral("ixon")), out ? QStringLiteral("0") : QStringLiteral("1"));
    TComPort port;
    port.setPort(testPort());
    port.setXonXoffOut(out);
    port.setXonXoffIn(in);
    // A pseudo-terminal has no modem lines: holding them on is no failure.
    port.setControlDTR(TComPort::dtrEnable);
    port.setControlRTS(TComPort::rtsEnable);
    port.open();
    const QMap<QString, QString> line = peer.attributes();
    QCOMPARE(line.value(QStringLiteral("ixon")), out ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(line.value(QStringLiteral("ixoff")), in ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(line.value(QStringLiteral("stop")), QStringLiteral("1"));
    QCOMPARE(line.value(QStringLiteral("crtscts")), QStringLiteral("0"));
    QCOMPARE(line.value(QStringLiteral("baud")), QStringLiteral("9600"));
    QCOMPARE(port.line()->frame().stopBits, TComPort::sbOneStopBit);
}

void TstComPortWin::openFailsWithoutASerialPort_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("COM9, mapped to nothing") << "missing" << systemText(ERROR_FILE_NOT_FOUND);
    QTest::newRow("NUL, a device that is no port") << "nul" << QString();
    QTest::newRow("a file") << "file"
                            << "not a serial port";
}

void TstComPortWin::openFailsWithoutASerialPort() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString name = QStringLiteral("COM9");
    const QString file = dir.filePath(QStringLiteral("port"));
    if (kind == "nul") {
        name = QStringLiteral("NUL");
    } else if (kind == "file") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
        f.close();
        name = QDir::toNativeSeparators(file);
    }
    TComPort port;
    port.setPort(name);
    const QString error = errorOf([&] { port.open(); });
    const QString head = QStringLiteral("Unable to open \\\\.\\%1: ").arg(name);
    QVERIFY2(error.startsWith(head), qPrintable(error));
    QVERIFY2(error.size() > head.size(), qPrintable(error));
    if (!reason.isEmpty())
        QCOMPARE(error.mid(head.size()), reason);
    QVERIFY(!port.connected());
    QCOMPARE(errorOf([&] { port.writeStr("x"); }),
             QStringLiteral("WriteFile function failed (win error code: 6)"));
    if (kind == "file") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
    }
}

void TstComPortWin::portHeldElsewhere_data() {
    QTest::addColumn<bool>("byAnotherProgram");
    QTest::newRow("held by another program") << true;
    QTest::newRow("held by another TComPort") << false;
}

void TstComPortWin::portHeldElsewhere() {
    QFETCH(bool, byAnotherProgram);
    {
        RawPort first(testPort());
        RawPort second(testPort());
        QVERIFY(first.isOpen());
        if (second.isOpen())
            QSKIP("This system lets a COM port be opened twice (Wine does): the refusal of a "
                  "held port cannot show here.");
    }
    LinePeer peer(testPort());
    std::optional<RawPort> other;
    TComPort first;
    if (byAnotherProgram) {
        other.emplace(testPort());
        QVERIFY(other->isOpen());
    } else {
        first.setPort(testPort());
        first.open();
    }
    TComPort port;
    port.setPort(testPort());
    QVERIFY(!errorOf([&] { port.open(); }).isEmpty());
    QVERIFY(!port.connected());
    // The holder keeps working.
    if (other)
        QCOMPARE(other->write("held"), 4);
    else
        QCOMPARE(first.writeStr("held"), 4);
    QCOMPARE(peer.readExactly(4), QByteArray("held"));
    other.reset();
    first.close();
    port.open();
    QVERIFY(port.connected());
}

void TstComPortWin::writeWhenNotOpen_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("never opened") << "nothing";
    QTest::newRow("closed") << "close";
    QTest::newRow("after a failed open") << "failed open";
}

void TstComPortWin::writeWhenNotOpen() {
    QFETCH(QString, before);
    LinePeer peer(testPort());
    TComPort port;
    port.setPort(testPort());
    if (before == "close") {
        port.open();
        port.close();
    } else if (before == "failed open") {
        port.setBaudRate(TComPort::brCustom);
        port.setCustomBaudRate(0);
        QVERIFY(!errorOf([&] { port.open(); }).isEmpty());
    }
    QCOMPARE(errorOf([&] { port.writeStr("abc"); }),
             QStringLiteral("WriteFile function failed (win error code: 6)"));
    QCOMPARE(peer.read(100), QByteArray());
}

void TstComPortWin::xoffStopsOutputAndTheRestIsDropped() {
    LinePeer peer(testPort());
    TComPort port;
    port.setPort(testPort());
    port.setXonXoffOut(true);
    port.open();
    ReleaseOutput release(peer);
    QVERIFY(stopOutput(port, peer));
    // The line took nothing of the last write: it is stalled, and no write waits for it.
    QVERIFY(port.stalled());
    const QByteArray bytes("abcdefghij");
    const qint64 timeoutMs = 1000 + 100 * bytes.size();
    QElapsedTimer clock;
    clock.start();
    const int written = port.writeStr(bytes);
    const qint64 took = clock.elapsed();
    QVERIFY2(written < bytes.size(), qPrintable(QString::number(written)));
    // A line held by the equipment never holds the window for the time-out.
    QVERIFY2(took < timeoutMs, qPrintable(QString::number(took)));
    const QByteArray sent = peer.read(100);
    peer.write(QByteArray(1, kXon));
    // What was not written by the time-out never goes later, after the XON.
    QCOMPARE(sent + peer.read(300), bytes.left(written));
    QCOMPARE(writeOnceTaken(port, "Z"), 1);
    QCOMPARE(peer.readExactly(1), QByteArray("Z"));
    QVERIFY(!port.stalled());
}

// A line held by flow control is waited for once, for less than the bound, and told once;
// until it takes bytes again no write waits.
void TstComPortWin::stalledLineIsNotWaitedForAgain() {
    LinePeer peer(testPort());
    TComPort port;
    port.setPort(testPort());
    port.setXonXoffOut(true);
    int stalls = 0;
    port.onStalled = [&stalls](qint64) { ++stalls; };
    port.open();
    ReleaseOutput release(peer);
    QVERIFY(stopOutput(port, peer));
    QVERIFY(port.stalled());
    QCOMPARE(stalls, 1);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10; ++i)
        QCOMPARE(port.writeStr("e"), 0);
    // Each would otherwise wait half a second at least.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(stalls, 1);
    peer.discard();
    peer.write(QByteArray(1, kXon));
    QCOMPARE(writeOnceTaken(port, "Z"), 1);
    QCOMPARE(peer.readExactly(1), QByteArray("Z"));
    QVERIFY(!port.stalled());
    QCOMPARE(stalls, 1);
}

void TstComPortWin::bytesWaitingAtOpenGetAnEvent() {
    LinePeer peer(testPort());
    peer.write("early");
    TComPort port;
    port.setPort(testPort());
    QByteArray received;
    port.onRxChar = [&](int count) { received += port.readStr(count); };
    port.open();
    QTRY_COMPARE(received, QByteArray("early"));
}

void TstComPortWin::deviceGoneIsReportedOnce() {
    LinePeer peer(sparePort());
    QVERIFY2(peer.isValid(), qPrintable(peer.error()));
    TComPort port;
    port.setPort(sparePort());
    QStringList errors;
    port.onRxChar = [&](int count) { port.readStr(count); };
    port.onEventError = [&](const EError &e) { errors << QString::fromStdString(e.what()); };
    port.open();
    peer.hangUp();
    QTRY_COMPARE(errors.size(), 1);
    const QRegularExpressionMatch read =
        QRegularExpression(
            QStringLiteral("^ReadFile function failed \\(win error code: (\\d+)\\)$"))
            .match(errors.first());
    QVERIFY2(read.hasMatch(), qPrintable(errors.first()));
    QVERIFY(read.captured(1).toInt() != 0);
    pumpEvents(200);
    QCOMPARE(errors.size(), 1);
    QVERIFY(port.connected()); // until the operator disconnects
    QCOMPARE(
        errorOf([&] { port.writeStr("x"); }),
        QStringLiteral("WriteFile function failed (win error code: %1)").arg(read.captured(1)));
    // A device gone is let go all the same.
    port.close();
    QVERIFY(!port.connected());
}

QTEST_GUILESS_MAIN(TstComPortWin)
#include "tst_comport_win.moc"
