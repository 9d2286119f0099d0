// What the port records for the traffic monitor: every write under the source its caller
// names, every read, the connection with its settings, each failure of the line, and the
// times; on a pseudo-terminal and with a scripted line for the failures a pty cannot make.
#include "common/pty.h"
#include "common/trafficsummary.h"
#include "core/traffic.h"
#include "serial/comport.h"
#include "serial/serialline.h"

#include <QDateTime>
#include <QTest>

#include <optional>

#include <cerrno>
#include <cstring>

namespace {
// A line that does what the test says: takes fewer bytes, fails, or goes away.
class ScriptedLine : public SerialLine {
public:
    // The port's tests look only at what is recorded, so a default frame is enough.
    Frame frame() const override { return {}; }
    qint64 bytesAvailable() const override { return pending.size(); }
    QByteArray read(int count) override {
        // The order of the checks decides what a test gets: an error wins over a fixed answer, and
        // a fixed answer wins over the pending bytes. A fixed answer is returned whole, whatever
        // the count, and leaves pending as it was.
        if (readError)
            throw EComPort(readErrorText(*readError).toStdString());
        if (!readAnswer.isNull())
            return readAnswer;
        const QByteArray taken = pending.left(count);
        pending.remove(0, taken.size());
        return taken;
    }
    int write(const QByteArray &bytes, int) override {
        if (writeError)
            throw EComPort(writeErrorText(*writeError).toStdString());
        // Nothing is kept of the bytes; only the count goes back. A value of 0 or more is returned
        // as it is, so a test must not set it above the length of its message.
        return takes < 0 ? int(bytes.size()) : takes;
    }
    void close() override {
        if (closeRefusals > 0) {
            // Counted down before the throw, so a single refusal makes the first close fail and
            // lets the next one through.
            --closeRefusals;
            throw EComPort(purgeErrorText(5).toStdString());
        }
    }
    // Reports the loss as a signal and changes nothing in the script: reads and writes on this
    // object would still succeed.
    void goAway(int code) { emit lost(code); }

    QByteArray pending;
    QByteArray readAnswer;
    std::optional<int> readError;
    std::optional<int> writeError;
    int takes = -1; // bytes a write takes; -1 for all
    int closeRefusals = 0;
};

// A port whose opening gives a ScriptedLine, so no device needs to exist. The port owns the line;
// the pointer here is only a way to script it, null until the first open and valid only while the
// port keeps that line.
struct ScriptedPort {
    TComPort port;
    ScriptedLine *line = nullptr;
    std::optional<std::string> openError;
    ScriptedPort() {
        // The function holds the address of this struct, so openError can be set at any time
        // before open and is read when the port opens.
        port.openLine = [this](const TComPort::Settings &) -> std::unique_ptr<SerialLine> {
            if (openError)
                throw EComPort(*openError);
            auto made = std::make_unique<ScriptedLine>();
            // The plain pointer has to be taken before the return, which moves the ownership out
            // of made.
            line = made.get();
            return made;
        };
    }
};

qint64 localNowMs() {
    const QDateTime now = QDateTime::currentDateTime();
    // Adds the offset from UTC so that the number reads as local time, the way the log keeps it:
    // three hours behind UTC gives -10800 s, that is, 10800000 ms less.
    return now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
}
} // namespace

// Most checks compare the port's log through summaries, one short text an entry, optionally from a
// given entry number on. Entry 0 is the connection when the port opens without trouble, so
// starting at 1 leaves it out.
class TestTrafficTap : public QObject {
    Q_OBJECT
private slots:
    void writesAndReadsOnTheLine();
    void sourceNamesTheWrites();
    void connectionLine_data();
    void connectionLine();
    void failures_data();
    void failures();
    void closeRefused();
    void readsKeepOnlyTheirBytes();
    void times();
};

void TestTrafficTap::writesAndReadsOnTheLine() {
    PseudoTerminal pty;
    TComPort port;
    port.setPort(pty.slavePath());
    port.open();
    {
        // The name holds for as long as this object lives, so the braces limit it to the one
        // write.
        const TComPort::Source source(port, QStringLiteral("Limpa Display"));
        QCOMPARE(port.writeStr(QByteArray::fromHex("1B 41")), 2);
    }
    QCOMPARE(pty.readExactly(2), QByteArray::fromHex("1B 41"));
    // Bytes a terminal that is not raw could change on the way in: a carriage return may become a
    // line feed, and FF may be doubled when errors are marked.
    pty.write(QByteArray::fromHex("00 0D FF"));
    QByteArray got;
    // The condition is evaluated again and again, and each time it adds what has come to got. Once
    // the three bytes are there a further read adds nothing, so the size stays at 3.
    QTRY_VERIFY_WITH_TIMEOUT((got += port.readStr(16)).size() == 3, 3000);
    port.close();
    QStringList expected{QStringLiteral("-- Conectado: %1, 9600 baud, 8N1").arg(pty.slavePath()),
                         QStringLiteral("TX Limpa Display: 1B 41")};
    // However the three bytes came, in one read or more, all of them and in order.
    QStringList shown = summaries(port.traffic());
    QCOMPARE(shown.mid(0, 2), expected);
    QCOMPARE(shown.last(), QStringLiteral("-- Desconectado"));
    QByteArray received;
    // Entry 0 is the connection, 1 the write, and the last one the disconnection; what lies
    // between can only be reads, however many they were.
    for (qint64 n = 2; n < port.traffic().endNumber() - 1; ++n) {
        QCOMPARE(port.traffic().at(n).kind, traffic::Entry::Received);
        received += port.traffic().at(n).bytes;
    }
    QCOMPARE(spaced(received), QStringLiteral("00 0D FF"));
}

void TestTrafficTap::sourceNamesTheWrites() {
    ScriptedPort s;
    s.port.open();
    s.port.writeStr("a");
    {
        const TComPort::Source outer(s.port, QStringLiteral("Modo 2"));
        s.port.writeStr("b");
        {
            // The inner name covers the outer one while it lives, and the outer one has to come
            // back when it ends, as the next write shows.
            const TComPort::Source inner(s.port, QStringLiteral("eco"));
            s.port.writeStr("c");
        }
        s.port.writeStr(QByteArray()); // an empty message: shown, though nothing goes out
    }
    s.port.writeStr("d");
    // A write outside any source is shown with an empty name, both before the first source and
    // after the last has ended.
    QCOMPARE(summaries(s.port.traffic(), 1),
             (QStringList{QStringLiteral("TX : 61"), QStringLiteral("TX Modo 2: 62"),
                          QStringLiteral("TX eco: 63"), QStringLiteral("TX Modo 2: "),
                          QStringLiteral("TX : 64")}));
}

void TestTrafficTap::connectionLine_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("custom");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("flow"); // 0 none, 1 DTR and RTS, 2 Xon/Xoff
    QTest::addColumn<QString>("expected");
    // A COM name is shown with the device it stands for, numbered one lower: COM1 is ttyS0 and
    // COM3 is ttyS2.
    QTest::newRow("COM1, design values")
        << "COM1" << int(TComPort::br9600) << 0 << int(TComPort::dbEight) << int(TComPort::prNone)
        << int(TComPort::sbOneStopBit) << 0 << "COM1 (/dev/ttyS0), 9600 baud, 8N1";
    QTest::newRow("7E1, RTS/CTS") << "COM3" << int(TComPort::br115200) << 0
                                  << int(TComPort::dbSeven) << int(TComPort::prEven)
                                  << int(TComPort::sbOneStopBit) << 1
                                  << "COM3 (/dev/ttyS2), 115200 baud, 7E1, DTR ligado, RTS ligado";
    QTest::newRow("7O2, Xon/Xoff")
        << "ttyUSB0" << int(TComPort::br38400) << 0 << int(TComPort::dbSeven)
        << int(TComPort::prOdd) << int(TComPort::sbTwoStopBits) << 2
        << "ttyUSB0 (/dev/ttyUSB0), 38400 baud, 7O2, Xon/Xoff";
    // A full path is its own device and is not repeated in brackets. The rate shown is the custom
    // one, since the baud rate setting is brCustom.
    QTest::newRow("custom rate, a path")
        << "/dev/ttyACM0" << int(TComPort::brCustom) << 28800 << int(TComPort::dbEight)
        << int(TComPort::prNone) << int(TComPort::sbOneStopBit) << 0
        << "/dev/ttyACM0, 28800 baud, 8N1";
    // The one and a half stop bits are written with a decimal comma, as the text is Portuguese.
    QTest::newRow("mark, space, 1.5")
        << "COM2" << int(TComPort::br1200) << 0 << int(TComPort::dbFive) << int(TComPort::prMark)
        << int(TComPort::sbOne5StopBits) << 0 << "COM2 (/dev/ttyS1), 1200 baud, 5M1,5";
}

void TestTrafficTap::connectionLine() {
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(int, custom);
    QFETCH(int, bits);
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(int, flow);
    QFETCH(QString, expected);
    ScriptedPort s;
    s.port.setPort(port);
    s.port.setBaudRate(TComPort::TBaudRate(baud));
    s.port.setCustomBaudRate(custom);
    s.port.setDataBits(TComPort::TDataBits(bits));
    s.port.setParity(TComPort::TParityBits(parity));
    s.port.setStopBits(TComPort::TStopBits(stop));
    // The one flow number spreads over four settings: 1 turns on both modem lines, 2 turns on
    // Xon/Xoff in both directions, and 0 leaves all four off.
    s.port.setControlDTR(flow == 1 ? TComPort::dtrEnable : TComPort::dtrDisable);
    s.port.setControlRTS(flow == 1 ? TComPort::rtsEnable : TComPort::rtsDisable);
    s.port.setXonXoffOut(flow == 2);
    s.port.setXonXoffIn(flow == 2);
    s.port.open();
    // The whole log is compared, so opening must record this one line and nothing besides.
    QCOMPARE(summaries(s.port.traffic()), QStringList{QStringLiteral("-- Conectado: ") + expected});
}

void TestTrafficTap::failures_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("open refused") << "open"
                                  << QStringList{QStringLiteral(
                                         "!! Erro de abertura de COM7: Unable to open "
                                         "/dev/ttyS6: Permission denied")};
    QTest::newRow("write fails") << "write"
                                 << QStringList{QStringLiteral(
                                        "!! Falha na escrita de 3 bytes (Apaga): "
                                        "WriteFile function failed (win error code: 5)")};
    // The write does not throw here: the byte that went out is shown as sent, and a second line
    // tells of the two that did not.
    QTest::newRow("write cut short by the time-out")
        << "short"
        << QStringList{QStringLiteral("TX Apaga: 1B"),
                       QStringLiteral("!! Escrita incompleta (Apaga): 1 de 3 bytes "
                                      "enviados no tempo limite; o resto foi "
                                      "descartado")};
    QTest::newRow("read fails")
        << "read"
        << QStringList{
               QStringLiteral("!! Falha na leitura: ReadFile function failed (win error code: 5)")};
    // The code the test sends with the loss is 22, which is EINVAL on Linux, so both lines tell of
    // the same error, one in the system's words and one by number.
    QTest::newRow("device gone, then a write")
        << "lost"
        // The system's own words for the loss on Linux; the write keeps its texts.
        << QStringList{QStringLiteral("!! Dispositivo perdido: ") +
                           QString::fromLocal8Bit(std::strerror(EINVAL)),
                       QStringLiteral("!! Falha na escrita de 3 bytes (Apaga): "
                                      "WriteFile function failed (win error code: 22)")};
    QTest::newRow("write while closed")
        << "closed"
        << QStringList{QStringLiteral("!! Falha na escrita de 3 bytes (Apaga): "
                                      "WriteFile function failed (win error code: 6)")};
}

// Each failure of the line is a line of its own, and what did not go out is not shown as sent.
void TestTrafficTap::failures() {
    QFETCH(QString, what);
    QFETCH(QStringList, expected);
    ScriptedPort s;
    s.port.setPort(QStringLiteral("COM7"));
    // Handled apart from the others because no line is ever made: s.line stays null and there is
    // nothing to write to.
    if (what == QStringLiteral("open")) {
        s.openError = "Unable to open /dev/ttyS6: Permission denied";
        QVERIFY_THROWS_EXCEPTION(EComPort, s.port.open());
        QCOMPARE(summaries(s.port.traffic()), expected);
        return;
    }
    // The row that never opens the port has no connection line to leave out, so its log is
    // compared from the start.
    const qint64 from = what == QStringLiteral("closed") ? 0 : 1;
    if (what != QStringLiteral("closed"))
        s.port.open();
    // Lives to the end of the test, so each write below bears this name. The failed read does not
    // show it, as only writes have a source.
    const TComPort::Source source(s.port, QStringLiteral("Apaga"));
    const QByteArray command = QByteArray::fromHex("1B 42 44");
    if (what == QStringLiteral("write")) {
        s.line->writeError = 5;
        QVERIFY_THROWS_EXCEPTION(EComPort, s.port.writeStr(command));
    } else if (what == QStringLiteral("short")) {
        s.line->takes = 1;
        QCOMPARE(s.port.writeStr(command), 1);
    } else if (what == QStringLiteral("read")) {
        s.line->readError = 5;
        QVERIFY_THROWS_EXCEPTION(EComPort, s.port.readStr(4));
    } else if (what == QStringLiteral("lost")) {
        s.line->goAway(22);
        // The scripted line has no write error set and would take all three bytes, so the error
        // has to come from the port, which remembers the code of the loss.
        QVERIFY_THROWS_EXCEPTION(EComPort, s.port.writeStr(command));
    } else {
        // The port was never opened, so it has to refuse the write by itself, without touching a
        // line.
        QVERIFY_THROWS_EXCEPTION(EComPort, s.port.writeStr(command));
    }
    QCOMPARE(summaries(s.port.traffic(), from), expected);
}

void TestTrafficTap::closeRefused() {
    ScriptedPort s;
    s.port.setPort(QStringLiteral("/dev/ttyUSB1"));
    s.port.open();
    s.line->closeRefusals = 1;
    QVERIFY_THROWS_EXCEPTION(EComPort, s.port.close());
    // A refused close leaves the port connected, so it can be tried again, and the disconnection
    // is recorded only once it has really happened.
    QVERIFY(s.port.connected());
    s.port.close();
    QCOMPARE(summaries(s.port.traffic()),
             (QStringList{QStringLiteral("-- Conectado: /dev/ttyUSB1, 9600 baud, 8N1"),
                          QStringLiteral("!! Falha ao desconectar: PurgeComm function failed "
                                         "(win error code: 5)"),
                          QStringLiteral("-- Desconectado")}));
}

// A read may hand over a few bytes of a large input buffer; the line keeps the bytes, not the
// buffer, or 100 000 lines would hold 100 000 buffers.
void TestTrafficTap::readsKeepOnlyTheirBytes() {
    const QByteArray bytes(100, 'r');
    ScriptedPort s;
    s.port.open();
    QByteArray buffer;
    // Room for 32768 bytes with only 100 in use. A QByteArray shares its storage when copied, so
    // an entry that simply kept the answer would keep all of that room.
    buffer.reserve(32768);
    buffer.append(bytes);
    s.line->readAnswer = buffer;
    // Makes bytesAvailable report 100 bytes, although what read hands back is the fixed answer.
    s.line->pending = bytes;
    QCOMPARE(s.port.readStr(100), bytes);
    // The copy shares its bytes with the entry in the log, so its capacity is that of the stored
    // one.
    const traffic::Entry read = s.port.traffic().at(s.port.traffic().endNumber() - 1);
    QCOMPARE(read.bytes, bytes);
    // The limit leaves space for an allocation rounded up from 100 bytes, yet is far below the
    // 32768 of the buffer.
    QVERIFY2(read.bytes.capacity() < 256, qPrintable(QString::number(read.bytes.capacity())));

    // The same on the real line.
    PseudoTerminal pty;
    TComPort port;
    port.setPort(pty.slavePath());
    port.open();
    pty.write(bytes);
    QByteArray got;
    // Asks for ten times what is there: a buffer made for the 1000 bytes asked for would exceed
    // the limit of 100 + 256 checked below.
    QTRY_VERIFY_WITH_TIMEOUT((got += port.readStr(1000)).size() == bytes.size(), 3000);
    QCOMPARE(got, bytes);
    for (qint64 n = 1; n < port.traffic().endNumber(); ++n) {
        const traffic::Entry one = port.traffic().at(n);
        QCOMPARE(one.kind, traffic::Entry::Received);
        // The bytes may come in several reads, so each entry is measured against its own size and
        // not against the full 100.
        QVERIFY2(one.bytes.capacity() < one.bytes.size() + 256,
                 qPrintable(QString::number(one.bytes.capacity())));
    }
}

void TestTrafficTap::times() {
    ScriptedPort s;
    const qint64 before = localNowMs();
    // Fails because the port is not open yet, and gives the log an entry from before any
    // connection.
    QVERIFY_THROWS_EXCEPTION(EComPort, s.port.writeStr("x"));
    s.port.open();
    QTest::qWait(20);
    s.port.writeStr("y");
    s.port.close();
    QVERIFY_THROWS_EXCEPTION(EComPort, s.port.writeStr("z"));
    const qint64 after = localNowMs();
    const traffic::Log &log = s.port.traffic();
    // The refused write, the connection, the write, the disconnection and the second refused
    // write, numbered 0 to 4.
    QCOMPARE(log.size(), 5);
    // No connection, then time from the connection, which the disconnection still counts.
    QCOMPARE(log.at(0).sinceConnectUs, qint64(-1));
    QVERIFY(log.at(1).sinceConnectUs >= 0);
    // The connection's own line lies at the start of the count, well before the wait of 20 ms,
    // which is 20000 in the microseconds used here.
    QVERIFY(log.at(1).sinceConnectUs < 20000);
    QVERIFY(log.at(2).sinceConnectUs >= 20000);
    QVERIFY(log.at(3).sinceConnectUs >= log.at(2).sinceConnectUs);
    // The count ends with the connection: a failure after the close has no time since it, just
    // like the one before the open.
    QCOMPARE(log.at(4).sinceConnectUs, qint64(-1));
    // The local wall clock, in order.
    for (int i = 0; i < 5; ++i) {
        // One millisecond is allowed at either end, since the log's clock and the one read here
        // are not the same reading.
        QVERIFY(log.at(i).clockMs >= before - 1);
        QVERIFY(log.at(i).clockMs <= after + 1);
        if (i > 0)
            QVERIFY(log.at(i).clockMs >= log.at(i - 1).clockMs);
    }
}

QTEST_MAIN(TestTrafficTap)
#include "tst_traffictap.moc"
