// The port box on its own: a combo box over a scripted port source, its list followed while it
// is open.
#include "common/fakes.h"
#include "common/pty.h"
#include "ui/portbox.h"
#include "ui/vclwidgets.h"

#include <QAbstractItemView>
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
};

QTEST_MAIN(TestPortBox)
#include "tst_portbox.moc"
