// The harness's own promise, checked under Wine before other tests build on it: a COM port
// mapped to a pseudo-terminal carries every byte value both ways unchanged, and the line service
// reports the line settings a program sets on it.
#include "wine/linepeer.h"

#include <QTest>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {
QString portName() {
    const QString port = qEnvironmentVariable("TESTESERIAL_TEST_PORT");
    return port.isEmpty() ? QStringLiteral("COM5") : port;
}

// The port as a plain Win32 program opens it: raw bytes, reads that return at once.
class RawPort {
public:
    explicit RawPort(const QString &name) {
        const std::wstring path = (QStringLiteral("\\\\.\\") + name).toStdWString();
        m_handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.WriteTotalTimeoutConstant = 2000;
        SetCommTimeouts(m_handle, &timeouts);
    }
    ~RawPort() {
        if (isOpen())
            CloseHandle(m_handle);
    }
    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool set(DWORD baud, BYTE stopBits, bool xon) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(m_handle, &dcb))
            return false;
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
        return SetCommState(m_handle, &dcb);
    }
    qint64 write(const QByteArray &bytes) {
        DWORD written = 0;
        if (!WriteFile(m_handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr))
            return -1;
        return written;
    }
    QByteArray readExactly(int count, int maxWaitMs) {
        QByteArray in;
        QElapsedTimer clock;
        clock.start();
        while (in.size() < count && clock.elapsed() < maxWaitMs) {
            char buffer[256];
            DWORD got = 0;
            if (!ReadFile(m_handle, buffer,
                          DWORD(qMin<qsizetype>(sizeof buffer, count - in.size())), &got, nullptr))
                break;
            in.append(buffer, got);
            if (got == 0)
                Sleep(2);
        }
        return in;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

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
    QVERIFY(port.set(9600, ONESTOPBIT, false));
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
    QVERIFY(port.set(DWORD(baud), BYTE(stopBits), xon));
    const QMap<QString, QString> line = peer.attributes();
    QVERIFY2(peer.error().isEmpty(), qPrintable(peer.error()));
    QCOMPARE(line.value(QStringLiteral("baud")), QString::number(baud));
    QCOMPARE(line.value(QStringLiteral("stop")), stop);
    QCOMPARE(line.value(QStringLiteral("data")), QStringLiteral("8"));
    QCOMPARE(line.value(QStringLiteral("ixon")), xon ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(line.value(QStringLiteral("ixoff")), xon ? QStringLiteral("1") : QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TstWineLine)
#include "tst_wine_line.moc"
