// The terminal echo for every one of the 256 byte values.
#include "core/echo.h"

#include <QTest>

class TestEcho : public QObject {
    Q_OBJECT
private slots:
    void echo_data();
    void echo();
};

// Builds one row per byte value; three have an echo of their own and the other 253 come back
// unchanged.
void TestEcho::echo_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QByteArray>("expected");
    for (int byte = 0; byte < 256; ++byte) {
        QByteArray expected;
        switch (byte) {
        case 0x08:
            // Steps back, overwrites with a blank and steps back again, which erases the character
            // on screen.
            expected = QByteArray::fromHex("08 20 08");
            break;
        case 0x0D:
            // A carriage return is shown as the two letters "CR", not performed.
            expected = QByteArray::fromHex("43 52");
            break;
        case 0x1B:
            expected = QByteArray::fromHex("1B 5B 48 1B 5B 4A");
            break;
        default:
            expected = QByteArray(1, char(byte)); // NUL, LF, TAB, DEL and 80..FF as they are
            break;
        }
        // Rows are named by the byte in hex, so a failure shows which value broke.
        QTest::addRow("%02X", byte) << byte << expected;
    }
}

void TestEcho::echo() {
    QFETCH(int, byte);
    QFETCH(QByteArray, expected);
    QCOMPARE(echo::of(static_cast<unsigned char>(byte)).toHex(' '), expected.toHex(' '));
}

QTEST_APPLESS_MAIN(TestEcho)
#include "tst_echo.moc"
