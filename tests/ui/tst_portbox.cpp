// The port box on its own: a combo box over a scripted port source, its list followed while it
// is open.
#include "common/fakes.h"
#include "common/pty.h"
#include "ui/portbox.h"
#include "ui/vclwidgets.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

class TestPortBox : public QObject {
    Q_OBJECT
private slots:
    // While the list is open an adapter plugged in shows with what the system says of it, and
    // its description is there for whoever asks by name. A listing that fails while the list
    // is open leaves the items as they were and is not read again twice a second.
    void openListFollowsTheSystem() {
        auto source = std::make_unique<ScriptedPorts>(QStringList{QStringLiteral("/dev/ttyS0")});
        ScriptedPorts &ports = *source;
        TComboBox box;
        PortBox portBox(box, std::move(source));
        box.onDropDown = [&portBox] { portBox.dropDown(); };
        box.show();
        portBox.refill();
        QCOMPARE(box.count(), 1);
        QCOMPARE(portBox.description(QStringLiteral("/dev/ttyUSB0")), QString());

        box.showPopup();
        QTRY_VERIFY(box.view()->isVisible());
        ports.names = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
        ports.descriptions = {{}, QStringLiteral("FT232R USB UART — FTDI — A50285BI")};
        QTRY_COMPARE_WITH_TIMEOUT(box.count(), 2, 2000);
        QCOMPARE(box.itemText(1), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(portBox.description(QStringLiteral("/dev/ttyUSB0")),
                 QStringLiteral("FT232R USB UART — FTDI — A50285BI"));
        QCOMPARE(portBox.description(QStringLiteral("/dev/ttyS0")), QString());

        ports.names << QStringLiteral("/dev/ttyUSB1");
        ports.failAt = 0;
        const int before = ports.refills;
        QTRY_VERIFY_WITH_TIMEOUT(ports.refills > before, 2000);
        const int failedAt = ports.refills;
        pumpEvents(1200);
        QVERIFY(box.view()->isVisible());
        QCOMPARE(ports.refills, failedAt);
        QCOMPARE(box.count(), 2);
        QCOMPARE(box.itemText(1), QStringLiteral("/dev/ttyUSB0"));
        box.hidePopup();
    }

    // A port typed, the list opened to look and closed with Escape: the box keeps the port
    // typed, whether the list has it or not; an item chosen replaces it.
    void escapeKeepsThePortTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("choose");
        QTest::newRow("not listed") << "/dev/ttyACM7" << false;
        QTest::newRow("listed") << "/dev/ttyUSB0" << false;
        QTest::newRow("a Windows name") << "COM12" << false;
        QTest::newRow("an item chosen") << "/dev/ttyACM7" << true;
    }
    void escapeKeepsThePortTyped() {
        QFETCH(QString, typed);
        QFETCH(bool, choose);
        auto source = std::make_unique<ScriptedPorts>(
            QStringList{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")});
        TComboBox box;
        PortBox portBox(box, std::move(source));
        box.onDropDown = [&portBox] { portBox.dropDown(); };
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        portBox.refill();
        box.setFocus();
        QTest::keyClicks(box.lineEdit(), typed);
        QCOMPARE(box.text(), typed);
        QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(box.view()->isVisible());
        if (choose) {
            box.view()->setCurrentIndex(box.model()->index(0, 0));
            QTest::keyClick(box.view(), Qt::Key_Return);
        } else {
            QTest::keyClick(box.view(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!box.view()->isVisible());
        QCOMPARE(box.text(), choose ? QStringLiteral("/dev/ttyS0") : typed);
        QCOMPARE(box.count(), 2);
    }
};

QTEST_MAIN(TestPortBox)
#include "tst_portbox.moc"
