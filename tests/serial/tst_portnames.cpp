/*
 * Checks how a port name becomes the device path that is opened. Each row gives one name and its
 * path, and a single slot runs them all through devicePathForPortName.
 */
#include "serial/portnames.h"

#include <QTest>

class TestPortNames : public QObject {
    Q_OBJECT
private slots:
    void devicePath_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        // COM names count from 1 and ttyS from 0, so the number drops by one: COM12 below gives
        // ttyS11.
        QTest::newRow("COM1 is the first serial port") << "COM1"
                                                       << "/dev/ttyS0";
        QTest::newRow("any letter case") << "com3"
                                         << "/dev/ttyS2";
        QTest::newRow("mixed case") << "CoM12"
                                    << "/dev/ttyS11";
        // One less than 0 is no port, so the name is treated as a bare device name and just gets
        // /dev/ in front.
        QTest::newRow("COM0 has no Wine mapping") << "COM0"
                                                  << "/dev/COM0";
        QTest::newRow("trailing text is no COM name") << "COM1x"
                                                      << "/dev/COM1x";
        QTest::newRow("bare tty name") << "ttyUSB0"
                                       << "/dev/ttyUSB0";
        QTest::newRow("device path") << "/dev/ttyACM0"
                                     << "/dev/ttyACM0";
        QTest::newRow("pseudo-terminal path") << "/dev/pts/7"
                                              << "/dev/pts/7";
        // A name that already holds a slash is kept as it is.
        QTest::newRow("relative path stays relative") << "dev/x"
                                                      << "dev/x";
    }
    void devicePath() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(devicePathForPortName(name), path);
    }
};

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
