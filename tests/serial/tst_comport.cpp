#include "common/pty.h"
#include "serial/comport.h"
#include "serial/serialline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class TestComPort : public QObject {
    Q_OBJECT
private slots:
    void lineRate_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("custom");
        QTest::addColumn<unsigned>("onLine");
        QTest::newRow("1200") << int(TComPort::br1200) << 0 << 1200u;
        QTest::newRow("2400") << int(TComPort::br2400) << 0 << 2400u;
        QTest::newRow("4800") << int(TComPort::br4800) << 0 << 4800u;
        QTest::newRow("9600") << int(TComPort::br9600) << 0 << 9600u;
        QTest::newRow("38400") << int(TComPort::br38400) << 0 << 38400u;
        QTest::newRow("57600") << int(TComPort::br57600) << 0 << 57600u;
        QTest::newRow("115200") << int(TComPort::br115200) << 0 << 115200u;
        QTest::newRow("custom 28800") << int(TComPort::brCustom) << 28800 << 28800u;
        QTest::newRow("custom standard 19200") << int(TComPort::brCustom) << 19200 << 19200u;
        QTest::newRow("custom ignored for a named rate") << int(TComPort::br4800) << 28800 << 4800u;
    }
    void lineRate() {
        QFETCH(int, rate);
        QFETCH(int, custom);
        QFETCH(unsigned, onLine);
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        TComPort port;
        port.setPort(pty.slavePath());
        port.setBaudRate(TComPort::TBaudRate(rate));
        port.setCustomBaudRate(custom);
        port.open();
        QVERIFY(port.connected());
        QCOMPARE(pty.lineRate(), onLine);
    }

    void customRateTheDeviceCannotRun_data() {
        QTest::addColumn<int>("custom");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -9600;
    }
    void customRateTheDeviceCannotRun() {
        QFETCH(int, custom);
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.setBaudRate(TComPort::brCustom);
        port.setCustomBaudRate(custom);
        QVERIFY_THROWS_EXCEPTION(EComPort, port.open());
        QVERIFY(!port.connected());
    }

    void flowControlOnTheLine_data() {
        QTest::addColumn<bool>("out");
        QTest::addColumn<bool>("in");
        QTest::newRow("none") << false << false;
        QTest::newRow("xon/xoff both ways") << true << true;
        QTest::newRow("output only") << true << false;
        QTest::newRow("input only") << false << true;
    }
    void flowControlOnTheLine() {
        QFETCH(bool, out);
        QFETCH(bool, in);
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.setXonXoffOut(out);
        port.setXonXoffIn(in);
        port.setControlDTR(TComPort::dtrEnable); // no modem lines on a pty: not a failure
        port.setControlRTS(TComPort::rtsEnable);
        port.open();
        const termios t = pty.attributes();
        QCOMPARE(bool(t.c_iflag & IXON), out);
        QCOMPARE(bool(t.c_iflag & IXOFF), in);
        QCOMPARE(int(t.c_cc[VSTART]), 0x11);
        QCOMPARE(int(t.c_cc[VSTOP]), 0x13);
        QVERIFY(!(t.c_cflag & CRTSCTS)); // RTS/CTS lines held, never a handshake
        QVERIFY(!(t.c_cflag & CSTOPB));  // one stop bit
    }

    void frameAskedOfTheDevice_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("parity");
        QTest::newRow("8N1") << int(TComPort::dbEight) << int(TComPort::prNone);
        QTest::newRow("7E1") << int(TComPort::dbSeven) << int(TComPort::prEven);
        QTest::newRow("7O1") << int(TComPort::dbSeven) << int(TComPort::prOdd);
        QTest::newRow("8E1") << int(TComPort::dbEight) << int(TComPort::prEven);
    }
    void frameAskedOfTheDevice() {
        // A pty forces 8 bits without parity, so check what the device was asked for.
        QFETCH(int, bits);
        QFETCH(int, parity);
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.setDataBits(TComPort::TDataBits(bits));
        port.setParity(TComPort::TParityBits(parity));
        port.open();
        QVERIFY(port.line());
        const SerialLine::Frame frame = port.line()->frame();
        QCOMPARE(int(frame.dataBits), bits);
        QCOMPARE(int(frame.parity), parity);
        QCOMPARE(frame.stopBits, TComPort::sbOneStopBit);
    }

    void settingsWaitForTheNextOpen() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.setBaudRate(TComPort::br2400);
        port.open();
        port.setBaudRate(TComPort::br57600);
        QCOMPARE(pty.lineRate(), 2400u);
        port.close();
        port.open();
        QCOMPARE(pty.lineRate(), 57600u);
    }

    void openRefusesWhatIsNoTerminal_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing device") << "missing";
        QTest::newRow("regular file") << "file";
        QTest::newRow("folder") << "folder";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("/dev/null") << "null";
    }
    void openRefusesWhatIsNoTerminal() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("port"));
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        } else if (kind == "null") {
            path = QStringLiteral("/dev/null");
        }
        TComPort port;
        port.setPort(path);
        QVERIFY_THROWS_EXCEPTION(EComPort, port.open());
        QVERIFY(!port.connected());
        QVERIFY_THROWS_EXCEPTION(EComPort, port.writeStr("x"));
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep"));
        }
    }

    void openIsExclusive() {
        PseudoTerminal pty;
        TComPort first;
        first.setPort(pty.slavePath());
        first.open();
        TComPort second;
        second.setPort(pty.slavePath());
        QVERIFY_THROWS_EXCEPTION(EComPort, second.open());
        first.close();
        second.open();
        QVERIFY(second.connected());
    }

    void portHeldByAnotherProgram() {
        PseudoTerminal pty;
        // Serial programs such as tio and picocom hold the port with flock.
        const int other = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        TComPort port;
        port.setPort(pty.slavePath());
        QVERIFY_THROWS_EXCEPTION(EComPort, port.open());
        QVERIFY(!port.connected());
        ::close(other);
        port.open();
        QVERIFY(port.connected());
    }

    void writeSendsExactBytes() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.open();
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QCOMPARE(port.writeStr(all), 256);
        QCOMPARE(pty.readExactly(256), all);
        QCOMPARE(port.writeStr(QByteArray()), 0);
        QCOMPARE(pty.read(50), QByteArray());
    }

    void writeFailures_data() {
        QTest::addColumn<bool>("everOpened");
        QTest::addColumn<QString>("text");
        QTest::newRow("never opened") << false << "WriteFile function failed (win error code: 6)";
        QTest::newRow("device gone") << true << "WriteFile function failed (win error code: 5)";
    }
    void writeFailures() {
        QFETCH(bool, everOpened);
        QFETCH(QString, text);
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        if (everOpened) {
            port.open();
            pty.hangUp();
        }
        try {
            port.writeStr("abc");
            QFAIL("the write did not fail");
        } catch (const EComPort &error) {
            QCOMPARE(QString::fromStdString(error.what()), text);
        }
    }

    void writeAfterCloseFailsWithNotOpen() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.open();
        port.close();
        QVERIFY(!port.connected());
        QVERIFY_THROWS_EXCEPTION(EComPort, port.writeStr("a"));
        QCOMPARE(pty.read(50), QByteArray());
    }

    void readReturnsAtOnceWithWhatIsThere() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.open();
        QCOMPARE(port.readStr(10), QByteArray());
        pty.write("hello");
        QTRY_COMPARE(int(port.line()->bytesAvailable()), 5);
        QCOMPARE(port.readStr(3), QByteArray("hel"));
        QCOMPARE(port.readStr(10), QByteArray("lo"));
    }

    void receiveEventCountsAndOrder() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        QByteArray received;
        QList<int> counts;
        port.onRxChar = [&](int count) {
            counts << count;
            received += port.readStr(count);
        };
        port.open();
        QByteArray sent;
        for (int i = 0; i < 20; ++i) {
            const QByteArray chunk = QByteArray::number(i) + ',';
            sent += chunk;
            pty.write(chunk);
            pumpEvents(3);
        }
        QTRY_COMPARE(received, sent);
        for (int count : counts)
            QVERIFY(count >= 1);
    }

    void receiveEventNeverInsideAWrite() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        bool writing = false;
        bool overlapped = false;
        QByteArray received;
        port.onRxChar = [&](int count) {
            overlapped |= writing;
            received += port.readStr(count);
        };
        port.open();
        // The write fills the pty and has to wait for the other side, which answers while the
        // write is still blocked, then drains the line.
        const QByteArray big(64 * 1024, 'x');
        QByteArray drained;
        std::thread equipment([&] {
            QThread::msleep(50);
            pty.write("during");
            while (drained.size() < big.size()) {
                char buf[4096];
                const ssize_t n = ::read(pty.masterFd(), buf, sizeof buf);
                if (n > 0)
                    drained.append(buf, n);
                else
                    QThread::msleep(1);
            }
        });
        writing = true;
        const int written = port.writeStr(big);
        writing = false;
        equipment.join();
        QCOMPARE(written, big.size());
        QCOMPARE(drained, big);
        QTRY_COMPARE(received, QByteArray("during"));
        QVERIFY(!overlapped);
    }

    void deviceGoneIsReportedOnceAndStopsReading() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        QStringList errors;
        port.onRxChar = [&](int count) { port.readStr(count); };
        port.onEventError = [&](const EError &e) { errors << QString::fromStdString(e.what()); };
        port.open();
        pty.hangUp();
        QTRY_COMPARE(errors, QStringList{"ReadFile function failed (win error code: 5)"});
        pumpEvents(100);
        QCOMPARE(errors.size(), 1);
        QVERIFY(port.connected()); // until the operator disconnects
        try {
            port.writeStr("x");
            QFAIL("the write did not fail");
        } catch (const EComPort &error) {
            QCOMPARE(QString(error.what()), "WriteFile function failed (win error code: 5)");
        }
        port.close();
        QVERIFY(!port.connected());
    }

    void handlerFailureStopsEventsUntilReopened() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        int calls = 0;
        QStringList errors;
        port.onRxChar = [&](int count) {
            ++calls;
            port.readStr(count);
            throw EComPort("ReadFile function failed (win error code: 5)");
        };
        port.onEventError = [&](const EError &e) { errors << QString::fromStdString(e.what()); };
        port.open();
        pty.write("a");
        QTRY_COMPARE(calls, 1);
        pty.write("b");
        pumpEvents(200);
        QCOMPARE(calls, 1);
        QCOMPARE(errors, QStringList{"ReadFile function failed (win error code: 5)"});
        port.close();
        port.open();
        pty.write("c");
        QTRY_COMPARE(calls, 2);
    }
};

QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
