#include "serial/comport_contract.h"

#include "common/xonxoff.h"
#include "serial/comport.h"
#include "serial/serialline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {
using xonxoff::kXoff;
using xonxoff::kXon;
using xonxoff::ReleaseOutput;
using xonxoff::stopOutput;
using xonxoff::writeOnceTaken;

void pumpFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray everyByte() {
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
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

} // namespace

// Skips a test that needs a far end of its own when the port is looped back on itself.
#define FAR_END(name)                                                                              \
    std::unique_ptr<FarEnd> name = m_pair->farEnd();                                               \
    if (!name)                                                                                     \
        QSKIP("A loopback plug has no far end of its own.");

void ComPortContract::initTestCase_data() {
    QTest::addColumn<int>("provider");
    for (std::size_t i = 0; i < m_providers.size(); ++i)
        QTest::newRow(qPrintable(m_providers[i].first)) << int(i);
}

void ComPortContract::init() {
    QFETCH_GLOBAL(int, provider);
    m_pair = m_providers.at(std::size_t(provider)).second();
    if (const QString why = m_pair->unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Whatever a test left on the line stays out of the next one.
    if (auto far = m_pair->farEnd())
        far->discard();
}

void ComPortContract::cleanup() {
    m_pair.reset();
}

void ComPortContract::settingsKeptWhileClosedAndAppliedAtOpen() {
    FAR_END(far);
    if (!far->lineRate())
        QSKIP("The far end of this pair cannot see the line's rate.");
    TComPort port;
    port.setPort(m_pair->portName());
    port.setBaudRate(TComPort::br2400);
    port.setXonXoffOut(true);
    QCOMPARE(port.settings().baudRate, TComPort::br2400);
    port.open();
    port.setBaudRate(TComPort::br57600);
    QCOMPARE(port.settings().baudRate, TComPort::br57600);
    QCOMPARE(far->lineRate(), std::optional<unsigned int>(2400));
    port.close();
    port.open();
    QCOMPARE(far->lineRate(), std::optional<unsigned int>(57600));
    // What was not set again kept its value.
    QVERIFY(port.settings().xonXoffOut);
}

void ComPortContract::openFailsOnceAndStaysClosedOnAMissingDevice() {
    TComPort port;
    port.setPort(m_pair->missingPortName());
    int raised = 0;
    QString text;
    try {
        port.open();
    } catch (const EComPort &error) {
        ++raised;
        text = QString::fromStdString(error.what());
    }
    QCOMPARE(raised, 1);
    QVERIFY2(text.startsWith(QStringLiteral("Unable to open ")), qPrintable(text));
    QVERIFY(!port.connected());
    QVERIFY(!port.line());
    QCOMPARE(errorOf([&] { port.writeStr("x"); }),
             QStringLiteral("WriteFile function failed (win error code: 6)"));
    // The same port opens once it names a device.
    port.setPort(m_pair->portName());
    port.open();
    QVERIFY(port.connected());
}

void ComPortContract::exactBytesBothWays() {
    TComPort port;
    port.setPort(m_pair->portName());
    QByteArray received;
    port.onRxChar = [&](int count) { received += port.readStr(count); };
    port.open();
    const QByteArray all = everyByte();
    std::unique_ptr<FarEnd> far = m_pair->farEnd();
    if (!far) {
        // Looped back: what goes out comes in.
        QCOMPARE(port.writeStr(all), 256);
        QTRY_COMPARE(received, all);
        return;
    }
    QCOMPARE(port.writeStr(all), 256);
    QCOMPARE(far->readExactly(256), all);
    QCOMPARE(port.writeStr(all.repeated(8)), 2048);
    QCOMPARE(far->readExactly(2048), all.repeated(8));
    QCOMPARE(port.writeStr(QByteArray()), 0);
    QCOMPARE(far->read(100), QByteArray());
    far->write(all);
    QTRY_COMPARE(received, all);
}

void ComPortContract::writeReturnsTheCount_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("nothing") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("a line") << 80;
    QTest::newRow("the output queue's size") << 2048;
}

void ComPortContract::writeReturnsTheCount() {
    QFETCH(int, size);
    FAR_END(far);
    TComPort port;
    port.setPort(m_pair->portName());
    port.open();
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char('A' + i % 26));
    QCOMPARE(port.writeStr(bytes), size);
    QCOMPARE(far->readExactly(size), bytes);
    QCOMPARE(far->read(100), QByteArray());
}

void ComPortContract::readReturnsAtOnceWithAtMostCount() {
    TComPort port;
    port.setPort(m_pair->portName());
    port.open();
    QCOMPARE(port.readStr(10), QByteArray());
    if (auto far = m_pair->farEnd())
        far->write("hello");
    else
        QCOMPARE(port.writeStr("hello"), 5);
    QTRY_COMPARE(int(port.line()->bytesAvailable()), 5);
    QCOMPARE(port.readStr(3), QByteArray("hel"));
    QCOMPARE(port.readStr(10), QByteArray("lo"));
    QCOMPARE(port.readStr(10), QByteArray());
}

void ComPortContract::receiveEventOnTheUiThreadCountsAndOrder() {
    TComPort port;
    port.setPort(m_pair->portName());
    QByteArray received;
    QList<int> counts;
    QStringList errors;
    bool elsewhere = false;
    port.onRxChar = [&](int count) {
        elsewhere |= QThread::currentThread() != QCoreApplication::instance()->thread();
        counts << count;
        received += port.readStr(count);
    };
    port.onEventError = [&](const EError &error) { errors << QString::fromUtf8(error.what()); };
    port.open();
    std::unique_ptr<FarEnd> far = m_pair->farEnd();
    const auto send = [&](const QByteArray &bytes) {
        if (far)
            far->write(bytes);
        else
            QCOMPARE(port.writeStr(bytes), bytes.size());
    };
    QByteArray sent;
    for (int i = 0; i < 20; ++i) {
        const QByteArray chunk = QByteArray::number(i) + ',';
        sent += chunk;
        send(chunk);
        pumpFor(3);
    }
    sent += everyByte();
    send(everyByte());
    // A port that stops its events says why, rather than leaving only a short count.
    QTRY_VERIFY(received == sent || !errors.isEmpty());
    QCOMPARE(errors, QStringList());
    QCOMPARE(received, sent);
    QVERIFY(!counts.isEmpty());
    for (int count : counts)
        QVERIFY(count >= 1);
    QVERIFY(!elsewhere);
}

// Beside the receive event's handler, which reads, any number of listeners follow the bytes:
// each sees every byte read, in order, on the window's thread; a closing is told too.
void ComPortContract::everyListenerSeesEveryByte() {
    TComPort port;
    port.setPort(m_pair->portName());
    QByteArray read;
    port.onRxChar = [&](int count) { read += port.readStr(count); };
    QByteArray first, second;
    bool elsewhere = false;
    QObject::connect(&port, &TComPort::received, &port, [&](const QByteArray &bytes) {
        elsewhere |= QThread::currentThread() != QCoreApplication::instance()->thread();
        first += bytes;
    });
    QObject::connect(&port, &TComPort::received, &port,
                     [&](const QByteArray &bytes) { second += bytes; });
    int closed = 0;
    QObject::connect(&port, &TComPort::closed, &port, [&] { ++closed; });
    port.open();
    std::unique_ptr<FarEnd> far = m_pair->farEnd();
    QByteArray sent;
    for (int i = 0; i < 10; ++i) {
        const QByteArray chunk = QByteArray::number(i) + ';' + everyByte();
        sent += chunk;
        if (far)
            far->write(chunk);
        else
            QCOMPARE(port.writeStr(chunk), chunk.size());
        pumpFor(3);
    }
    QTRY_COMPARE(read.size(), sent.size());
    QCOMPARE(read, sent);
    QCOMPARE(first, sent);
    QCOMPARE(second, sent);
    QVERIFY(!elsewhere);
    QCOMPARE(closed, 0);
    port.close();
    QCOMPARE(closed, 1);
    port.close(); // already closed: nothing more to tell
    QCOMPARE(closed, 1);
}

void ComPortContract::receiveEventNeverInsideAWrite() {
    if (!m_pair->farEnd())
        QSKIP("A loopback plug has no far end of its own.");
    TComPort port;
    port.setPort(m_pair->portName());
    port.setXonXoffOut(true);
    bool writing = false;
    bool overlapped = false;
    QByteArray received;
    port.onRxChar = [&](int count) {
        overlapped |= writing;
        received += port.readStr(count);
    };
    port.open();
    {
        std::unique_ptr<FarEnd> far = m_pair->farEnd();
        QVERIFY(stopOutput(port, *far));
        // Seen held, the line is stalled, and a stalled line is not waited for: it is let go
        // until it takes a byte, then held again, so that the write below waits for it.
        far->write(QByteArray(1, kXon));
        QCOMPARE(writeOnceTaken(port, "!"), 1);
        QCOMPARE(far->readExactly(1), QByteArray("!"));
        QVERIFY(!port.stalled());
        far->write(QByteArray(1, kXoff));
        pumpFor(300);
        QCOMPARE(received, QByteArray());
    }
    // While the write below waits for the XON, the equipment answers, then lets it go on.
    // The far end is the equipment's own now (Wine's line service takes one caller at a time).
    // It answers a moment after the write began, well before the line counts as stalled.
    QByteArray drained;
    QString equipmentError;
    std::atomic<bool> ready{false};
    std::jthread equipment([&] {
        std::unique_ptr<FarEnd> far = m_pair->farEnd();
        ready = true;
        QThread::msleep(100);
        far->write("during");
        far->write(QByteArray(1, kXon));
        drained = far->readExactly(60, 15000);
        equipmentError = far->error();
    });
    // Long enough that its time-out (7 s) leaves the equipment time to answer on a busy machine.
    const QByteArray bytes(60, 'w');
    while (!ready)
        QThread::msleep(5);
    writing = true;
    const int written = port.writeStr(bytes);
    writing = false;
    equipment.join();
    QVERIFY2(equipmentError.isEmpty(), qPrintable(equipmentError));
    QCOMPARE(written, bytes.size());
    QCOMPARE(drained, bytes);
    QTRY_COMPARE(received, QByteArray("during"));
    QVERIFY(!overlapped);
}

void ComPortContract::closeDiscardsQueuedOutputAndIsIdempotent() {
    FAR_END(far);
    TComPort port;
    port.setPort(m_pair->portName());
    port.setXonXoffOut(true);
    port.open();
    ReleaseOutput release(*far);
    QVERIFY(stopOutput(port, *far));
    // Held back by the equipment's XOFF: whatever of it the system took is dropped at close.
    port.writeStr("queued");
    port.close();
    QVERIFY(!port.connected());
    port.close();
    QVERIFY(!port.connected());
    far->write(QByteArray(1, kXon));
    QCOMPARE(far->read(300), QByteArray());
    QCOMPARE(errorOf([&] { port.writeStr("x"); }),
             QStringLiteral("WriteFile function failed (win error code: 6)"));
    QCOMPARE(far->read(100), QByteArray());
}

int runComPortContract(int argc, char **argv,
                       const std::vector<std::pair<QString, PortPairProvider>> &providers) {
    ComPortContract suite(providers);
    return QTest::qExec(&suite, argc, argv);
}

// A port without modem lines (a pseudo-terminal, Wine's COM port on one) says so and works on;
// with a loopback plug (DB-9: 7-8, 4-6-1) each input follows its output.
void ComPortContract::modemLinesFollowOrAreAbsent() {
    TComPort port;
    port.setPort(m_pair->portName());
    port.open();
    std::unique_ptr<FarEnd> far = m_pair->farEnd();
    if (!port.hasModemLines()) {
        QVERIFY(!port.modemStatus());
        QVERIFY(!port.setDTR(true));
        QVERIFY(!port.setRTS(true));
        QCOMPARE(port.lineErrors(), LineErrors{});
        QVERIFY(port.connected());
        if (far) {
            QCOMPARE(port.writeStr("ok"), 2);
            QCOMPARE(far->readExactly(2), QByteArray("ok"));
        }
        QSKIP("The port has no modem lines: nothing to switch.");
    }
    if (far)
        QSKIP("The modem lines are checked with a loopback plug on TESTESERIAL_PORT_A alone.");
    for (const bool on : {true, false, true, false}) {
        QVERIFY(port.setRTS(on));
        QTRY_COMPARE_WITH_TIMEOUT(port.modemStatus().value_or(ModemStatus{}).cts, on, 1000);
        QVERIFY(port.setDTR(on));
        QTRY_COMPARE_WITH_TIMEOUT(port.modemStatus().value_or(ModemStatus{}).dsr, on, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(port.modemStatus().value_or(ModemStatus{}).dcd, on, 1000);
    }
}
