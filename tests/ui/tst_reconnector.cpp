// The automatic reconnection on its own: a port whose device went away, looked for until the
// same device is back and opened again with the same settings.
#include "common/pty.h"
#include "common/trafficsummary.h"
#include "serial/comport.h"
#include "ui/reconnector.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestReconnector : public QObject {
    Q_OBJECT
private slots:
    // The device back (a link made again to a new pseudo-terminal, as udev makes a by-id link
    // again): the port is open on it within a second, with the rate it had. A node that comes
    // before its driver is ready (it cannot be opened as a terminal yet) is tried again at the
    // next look, and nothing is told of the failed tries.
    void reconnectsWhenTheDeviceIsBack_data() {
        QTest::addColumn<bool>("notReadyFirst");
        QTest::newRow("ready at once") << false;
        QTest::newRow("node before its driver") << true;
    }
    void reconnectsWhenTheDeviceIsBack() {
        QFETCH(bool, notReadyFirst);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("adaptador"));
        auto adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(adapter->slavePath(), link));
        TComPort port;
        port.setPort(link);
        port.setBaudRate(TComPort::br57600);
        port.open();
        Reconnector reconnector(port, {});
        reconnector.remember();
        QSignalSpy reconnected(&reconnector, &Reconnector::reconnected);
        QSignalSpy failed(&reconnector, &Reconnector::failed);
        const qint64 from = port.traffic().endNumber();

        adapter.reset();
        QVERIFY(QFile::remove(link));
        reconnector.start();
        QVERIFY(reconnector.waiting());
        QVERIFY(!port.connected());
        pumpEvents(2 * Reconnector::kLookEveryMs);
        QVERIFY(reconnector.waiting());
        QCOMPARE(reconnected.count(), 0);

        if (notReadyFirst) {
            // A character device that is no terminal.
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
            pumpEvents(3 * Reconnector::kLookEveryMs);
            QVERIFY(reconnector.waiting());
            QVERIFY(!port.connected());
            QCOMPARE(reconnected.count(), 0);
            QVERIFY(QFile::remove(link));
        }
        PseudoTerminal again;
        QVERIFY(QFile::link(again.slavePath(), link));
        QTRY_COMPARE_WITH_TIMEOUT(reconnected.count(), 1, 1000);
        QCOMPARE(reconnected.at(0).at(0).toString(), link);
        QVERIFY(!reconnector.waiting());
        QVERIFY(port.connected());
        QCOMPARE(again.lineRate(), 57600u);
        QCOMPARE(port.writeStr(QByteArray("\x1b\x41")), 2);
        QCOMPARE(again.read(), QByteArray("\x1b\x41"));
        QCOMPARE(failed.count(), 0);
        const QStringList lines = summaries(port.traffic(), from);
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines[0], QStringLiteral("-- Desconectado"));
        QCOMPARE(lines[1],
                 QStringLiteral("-- Aguardando o equipamento voltar (reconexão automática)"));
        QVERIFY2(lines[2].startsWith(QStringLiteral("-- Conectado: ") + link),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines[3], QStringLiteral("-- Reconectado automaticamente"));
        // Once back, it no longer looks: a port closed now stays closed.
        port.close();
        pumpEvents(2 * Reconnector::kLookEveryMs);
        QVERIFY(!port.connected());
        QCOMPARE(reconnected.count(), 1);
    }

    // Stopped while waiting: the device back is left alone, and the log says the waiting
    // ended; stopping again, or without waiting, says nothing more.
    void stoppedWaitingLeavesTheDeviceAlone() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("adaptador"));
        auto adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(adapter->slavePath(), link));
        TComPort port;
        port.setPort(link);
        port.open();
        Reconnector reconnector(port, {});
        reconnector.remember();
        QSignalSpy reconnected(&reconnector, &Reconnector::reconnected);
        adapter.reset();
        QVERIFY(QFile::remove(link));
        reconnector.start();
        const qint64 from = port.traffic().endNumber();

        reconnector.stop();
        reconnector.stop();
        QVERIFY(!reconnector.waiting());
        PseudoTerminal again;
        QVERIFY(QFile::link(again.slavePath(), link));
        pumpEvents(3 * Reconnector::kLookEveryMs);
        QVERIFY(!port.connected());
        QCOMPARE(reconnected.count(), 0);
        QCOMPARE(summaries(port.traffic(), from),
                 QStringList{QStringLiteral("-- Reconexão automática interrompida")});
    }
};

QTEST_GUILESS_MAIN(TestReconnector)
#include "tst_reconnector.moc"
