/*
 * Checks how text becomes an int through two functions that must agree: tryStrToInt(), whose
 * result may hold no value, and strToInt(), which throws EConvertError. The table gives each text,
 * whether it is valid and its value; convert() runs both functions on valid texts and only the
 * first on invalid ones. The exception's wording is checked apart, in errorText().
 */
#include "core/errors.h"
#include "core/intconv.h"

#include <QTest>

class TestIntConv : public QObject {
    Q_OBJECT
private slots:
    void convert_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "28800" << true << 28800;
        QTest::newRow("leading blanks") << "   7" << true << 7;
        QTest::newRow("plus sign") << "+8" << true << 8;
        QTest::newRow("minus sign") << "-1" << true << -1;
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("leading zeros") << "0009" << true << 9;
        // A $, x or 0x prefix selects hex, in either letter case: $1F is 1 * 16 + 15 = 31.
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("x hex") << "x10" << true << 16;
        QTest::newRow("X hex") << "Xff" << true << 255;
        QTest::newRow("0x hex") << "0x7080" << true << 28800;
        QTest::newRow("0X hex") << "0XaB" << true << 171;
        QTest::newRow("negative hex") << "-$10" << true << -16;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        // Written as a subtraction because 2147483648 alone does not fit an int.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
        QTest::newRow("hex largest") << "$7FFFFFFF" << true << 2147483647;
        // From here on the value column is a filler that convert() does not compare.
        QTest::newRow("one past the largest") << "2147483648" << false << 0;
        QTest::newRow("one past the smallest") << "-2147483649" << false << 0;
        QTest::newRow("huge") << "99999999999999999999" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("hex prefix only") << "$" << false << 0;
        QTest::newRow("0x only") << "0x" << false << 0;
        QTest::newRow("trailing blank") << "8 " << false << 0;
        QTest::newRow("trailing letters") << "96oo" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("hex digits without prefix") << "ff" << false << 0;
        QTest::newRow("blank after sign") << "- 1" << false << 0;
        QTest::newRow("decimal point") << "9.6" << false << 0;
        QTest::newRow("tab is no blank") << "\t8" << false << 0;
        QTest::newRow("double sign") << "--1" << false << 0;
    }
    void convert() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const auto result = tryStrToInt(text);
        QCOMPARE(result.has_value(), valid);
        // Reading *result without a value would be undefined, so both value checks wait for a
        // valid row.
        if (valid) {
            QCOMPARE(*result, value);
            QCOMPARE(strToInt(text), value);
        }
    }

    void errorText() {
        try {
            strToInt(QStringLiteral("abc"));
            // Reached only if nothing was thrown; without it a silent success would pass.
            QFAIL("no error");
        } catch (const EConvertError &error) {
            QCOMPARE(QString::fromStdString(error.what()), "'abc' is not a valid integer value");
        }
    }
};

QTEST_GUILESS_MAIN(TestIntConv)
#include "tst_intconv.moc"
