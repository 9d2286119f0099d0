// The system's port source: what the list says beside each port, and a listing that is the
// system's own, every time it is asked.
#include "serial/portsource.h"

#include <QSerialPortInfo>
#include <QTest>

class TstPortSource : public QObject {
    Q_OBJECT
private slots:
    void description_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("description");
        QTest::newRow("USB adapter") << "FT232R USB UART"
                                     << "FTDI"
                                     << "A50285BI"
                                     << "FT232R USB UART — FTDI — A50285BI";
        QTest::newRow("no serial number") << "CP2102 USB to UART Bridge Controller"
                                          << "Silicon Labs"
                                          << ""
                                          << "CP2102 USB to UART Bridge Controller — Silicon Labs";
        QTest::newRow("only the maker") << ""
                                        << "Prolific"
                                        << ""
                                        << "Prolific";
        QTest::newRow("a port on the motherboard: nothing known") << ""
                                                                  << ""
                                                                  << ""
                                                                  << "";
        QTest::newRow("the same text twice is said once") << "USB Serial"
                                                          << "USB Serial"
                                                          << "0001"
                                                          << "USB Serial — 0001";
        QTest::newRow("blanks around parts") << "  CH340 "
                                             << "\tQinHeng "
                                             << " "
                                             << "CH340 — QinHeng";
    }
    void description() {
        QFETCH(QString, product);
        QFETCH(QString, manufacturer);
        QFETCH(QString, serial);
        QFETCH(QString, description);
        QCOMPARE(QString::fromStdString(deviceDescription(
                     product.toStdString(), manufacturer.toStdString(), serial.toStdString())),
                 description);
    }

    // The first listing (made ahead, on a thread) and the next ones (made when asked) are
    // both the system's list, in its order.
    void listsWhatTheSystemReports() {
        QStringList expected;
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            expected << info.systemLocation();
        auto source = systemPortSource();
        for (int listing = 0; listing < 3; ++listing) {
            QStringList names;
            source->listPorts(
                [&names](const ListedPort &port) { names << QString::fromStdString(port.name); });
            QCOMPARE(names, expected);
        }
    }
};

QTEST_APPLESS_MAIN(TstPortSource)
#include "tst_portsource.moc"
