// The harness's own promise, checked under Wine before other tests build on it: a COM port
// mapped to a pseudo-terminal carries every byte value both ways unchanged, and the line service
// reports the line settings a program sets on it.
#include "wine/linepeer.h"
#include "wine/rawport.h"

#include <QElapsedTimer>
#include <QTest>

namespace {
QString portName() {
    const QString port = qEnvironmentVariable("TESTESERIAL_TEST_PORT");
    return port.isEmpty() ? QStringLiteral("COM5") : port;
}

// The line as the harness's own checks set it: 8N1 or 8N2, raw bytes, XON/XOFF as given.
bool setLine(RawPort &port, DWORD baud, BYTE stopBits, bool xon) {
    return port.configure([&](DCB &dcb) {
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = stopBits;
        dcb.fBinary = TRUE;
        dcb.fOutX = xon;
        dcb.fInX = xon;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
    });
}

QByteArray everyByte() {
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}
} // namespace

class TstWineLine : public QObject {
    Q_OBJECT
private slots:
    void bytesBothWays_data();
    void bytesBothWays();
    void settingsReachTheDevice_data();
    void settingsReachTheDevice();
    void writeTheFarEndNeverTakesEnds();
};

void TstWineLine::bytesBothWays_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("display command") << QByteArray("\x1b\x41", 2);
    QTest::newRow("every byte value") << everyByte();
    QTest::newRow("4 KiB") << everyByte().repeated(16);
}

void TstWineLine::bytesBothWays() {
    QFETCH(QByteArray, bytes);
    LinePeer peer(portName());
    QVERIFY2(peer.isValid(), qPrintable(peer.error()));
    RawPort port(portName());
    QVERIFY2(port.isOpen(), qPrintable(QString::number(GetLastError())));
    QVERIFY(setLine(port, 9600, ONESTOPBIT, false));
    peer.discard();

    QCOMPARE(port.write(bytes), bytes.size());
    QCOMPARE(peer.readExactly(int(bytes.size()), 10000), bytes);
    QVERIFY2(peer.error().isEmpty(), qPrintable(peer.error()));

    peer.write(bytes);
    QVERIFY2(peer.error().isEmpty(), qPrintable(peer.error()));
    QCOMPARE(port.readExactly(int(bytes.size()), 10000), bytes);
}

void TstWineLine::settingsReachTheDevice_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<bool>("xon");
    QTest::addColumn<QString>("stop");
    QTest::newRow("1200, one stop bit") << 1200 << int(ONESTOPBIT) << false << "1";
    QTest::newRow("115200, two stop bits, XON/XOFF") << 115200 << int(TWOSTOPBITS) << true << "2";
}

void TstWineLine::settingsReachTheDevice() {
    QFETCH(int, baud);
    QFETCH(int, stopBits);
    QFETCH(bool, xon);
    QFETCH(QString, stop);
    LinePeer peer(portName());
    QVERIFY2(peer.isValid(), qPrintable(peer.error()));
    RawPort port(portName());
    QVERIFY(port.isOpen());
    QVERIFY(setLine(port, DWORD(baud), BYTE(stopBits), xon));
    const QMap<QString, QString> line = peer.attributes();
    QVERIFY2(peer.error().isEmpty(), qPrintable(peer.error()));
    QCOMPARE(line.value(QStringLiteral("baud")), QString::number(baud));
    QCOMPARE(line.value(QStringLiteral("stop")), stop);
    QCOMPARE(line.value(QStringLiteral("data")), QStringLiteral("8"));
    QCOMPARE(line.value(QStringLiteral("ixon")), xon ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(line.value(QStringLiteral("ixoff")), xon ? QStringLiteral("1") : QStringLiteral("0"));
}

// A write to a line whose far end never reads (more than the pseudo-terminal holds) ends as on
// a port whose equipment holds it: WriteFile returns, by COMMTIMEOUTS' total bound, with what
// went. The program's own stall bound is shorter; this is the driver's, under it.
void TstWineLine::writeTheFarEndNeverTakesEnds() {
    LinePeer peer(portName());
    QVERIFY2(peer.isValid(), qPrintable(peer.error()));
    RawPort port(portName());
    QVERIFY(port.isOpen());
    QVERIFY(setLine(port, 115200, ONESTOPBIT, false));
    peer.discard();
    const QByteArray block = everyByte().repeated(4 * 1024); // 1 MiB
    QElapsedTimer clock;
    clock.start();
    const qint64 written = port.write(block);
    const DWORD error = written < 0 ? GetLastError() : ERROR_SUCCESS;
    qInfo("WriteFile returned after %lld ms: %lld of %lld bytes, error %lu", clock.elapsed(),
          written, qint64(block.size()), error);
    QVERIFY2(written >= 0, qPrintable(QString::number(error)));
    QVERIFY(written > 0);
    QVERIFY(written < block.size());
    // What went is on the line, in order.
    QCOMPARE(peer.readExactly(int(written), 10000), block.left(written));
}

QTEST_GUILESS_MAIN(TstWineLine)
#include "tst_wine_line.moc"
