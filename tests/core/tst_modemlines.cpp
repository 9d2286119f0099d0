// The notes of the modem lines and line errors in the traffic.
#include "core/modemlines.h"

#include <QTest>

// Compares two readings, before and now, and expects one text for each difference. For the modem
// lines that is a line that went on or off; for the line errors it is the growth of a count. Both
// structs are filled by position in the rows, so the order of their fields matters, and the
// metatype declarations let them be table columns.
Q_DECLARE_METATYPE(ModemStatus)
Q_DECLARE_METATYPE(LineErrors)

class TestModemLines : public QObject {
    Q_OBJECT
private slots:
    void changes_data();
    void changes();
    void errors_data();
    void errors();
};

void TestModemLines::changes_data() {
    QTest::addColumn<ModemStatus>("before");
    QTest::addColumn<ModemStatus>("now");
    QTest::addColumn<QStringList>("expected");
    // Equal readings give an empty list, not a text that says nothing changed.
    QTest::newRow("none") << ModemStatus{} << ModemStatus{} << QStringList{};
    QTest::newRow("CTS on") << ModemStatus{} << ModemStatus{true, false, false, false}
                            << QStringList{"CTS ligado"};
    // QCOMPARE on lists checks the order as well, so the texts must come as CTS, DSR, DCD, RI.
    QTest::newRow("all on, in order")
        << ModemStatus{} << ModemStatus{true, true, true, true}
        << QStringList{"CTS ligado", "DSR ligado", "DCD ligado", "RI ligado"};
    // Going off is news as much as going on. CTS and DCD are the same in both readings and stay
    // out.
    QTest::newRow("DSR off, RI on")
        << ModemStatus{false, true, false, false} << ModemStatus{false, false, false, true}
        << QStringList{"DSR desligado", "RI ligado"};
}

void TestModemLines::changes() {
    QFETCH(ModemStatus, before);
    QFETCH(ModemStatus, now);
    QFETCH(QStringList, expected);
    QCOMPARE(modemlines::changeTexts(before, now), expected);
}

void TestModemLines::errors_data() {
    QTest::addColumn<LineErrors>("before");
    QTest::addColumn<LineErrors>("now");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << LineErrors{} << LineErrors{} << QStringList{};
    QTest::newRow("three framing")
        << LineErrors{} << LineErrors{3, 0, 0, 0} << QStringList{"Erro de enquadramento (3)"};
    // The number in the text is the difference, not the total: 4 - 3 gives 1 framing error. The
    // second count stays at 1 and gets no text, and the others grow from 0 to 2 and to 1.
    QTest::newRow("the new ones only")
        << LineErrors{3, 1, 0, 0} << LineErrors{4, 1, 2, 1}
        << QStringList{"Erro de enquadramento (1)", "Perda por transbordamento (2)",
                       "Break recebido (1)"};
    // A driver that started its counts again says nothing new.
    QTest::newRow("counts went back")
        << LineErrors{5, 5, 5, 5} << LineErrors{1, 0, 0, 0} << QStringList{};
}

void TestModemLines::errors() {
    QFETCH(LineErrors, before);
    QFETCH(LineErrors, now);
    QFETCH(QStringList, expected);
    QCOMPARE(modemlines::errorTexts(before, now), expected);
}

QTEST_GUILESS_MAIN(TestModemLines)
#include "tst_modemlines.moc"
