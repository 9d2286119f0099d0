// Measured steps: the value taken out of the answer and checked, its line in the report, and a
// unit's serial number against its script's pattern.
#include "core/measure.h"

#include <QTest>

// Builds measuring actions with measured(), runs measure::find() over received bytes and checks
// the verdict, the report text and the place where the match ended. An action is judged either by
// an expected text or by a low and a high limit, and the rows cover both. Two slots deal with an
// answer that is incomplete or absent, and the last pair checks measure::serialRefusal(), which
// answers with an empty text when the number is accepted.
class TestMeasure : public QObject {
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void answerNotYetThere();
    void missingAnswer();
    void serialNumbers_data();
    void serialNumbers();
};

namespace {
// Without limits the action is judged by the expected text; with them low and high decide. The
// label changes along with limits, which is why the expected texts begin with two different words.
guided::Action measured(const QString &pattern, const QString &expected, bool limits = false,
                        double low = 0, double high = 0) {
    guided::Action a;
    a.kind = guided::Action::Measure;
    a.label = limits ? QStringLiteral("Tensão") : QStringLiteral("Versão do firmware");
    a.pattern = pattern;
    a.expected = expected;
    a.limits = limits;
    a.low = low;
    a.high = high;
    return a;
}
} // namespace

void TestMeasure::values_data() {
    QTest::addColumn<guided::Action>("action");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("text");
    // The group in the pattern marks the value and the \r closes it, so the OK line in front is
    // passed over and 2.14 is taken.
    QTest::newRow("expected text")
        << measured("V([0-9.]+)\\r", "2.14") << QByteArray("OK\r\nV2.14\r") << true
        << "Versão do firmware: 2.14, esperado 2.14";
    // A wrong value is still a find: the result exists, with passed false, and its text shows both
    // values.
    QTest::newRow("other text") << measured("V([0-9.]+)\\r", "2.14") << QByteArray("V2.13\r")
                                << false << "Versão do firmware: 2.13, esperado 2.14";
    // The decimal comma must be read as 12.1 for the limits, while the text repeats the value as
    // the unit sent it.
    QTest::newRow("within limits, comma")
        << measured("U=([0-9,]+)", "", true, 11.5, 12.5) << QByteArray("U=12,1\r") << true
        << "Tensão: 12,1, limites 11.5 a 12.5";
    // The limits themselves belong to the range.
    QTest::newRow("on the limit") << measured("U=([0-9.]+)", "", true, 11.5, 12.5)
                                  << QByteArray("U=12.5\r") << true
                                  << "Tensão: 12.5, limites 11.5 a 12.5";
    QTest::newRow("above") << measured("U=([0-9.]+)", "", true, 11.5, 12.5) << QByteArray("U=13.01")
                           << false << "Tensão: 13.01, fora dos limites 11.5 a 12.5";
    // A value that is no number cannot lie within limits, so it fails and gets the same text as
    // one out of range.
    QTest::newRow("not a number") << measured("U=(\\S+)", "", true, 11.5, 12.5)
                                  << QByteArray("U=alto ") << false
                                  << "Tensão: alto, fora dos limites 11.5 a 12.5";
    // E7 and E3 are ç and ã in Windows-1252 and would not be valid UTF-8 here. The letter after
    // \xE3 must not be a hex digit, or the compiler would take it into the escape.
    QTest::newRow("Windows-1252 text")
        << measured("Modelo: (\\S+)", "Ação") << QByteArray("Modelo: A\xE7\xE3o\r") << true
        << "Versão do firmware: Ação, esperado Ação";
}

void TestMeasure::values() {
    QFETCH(guided::Action, action);
    QFETCH(QByteArray, received);
    QFETCH(bool, passed);
    QFETCH(QString, text);
    const std::optional<measure::Found> found = measure::find(action, received);
    // Stops the slot when nothing was found, before the optional is dereferenced.
    QVERIFY(found);
    QCOMPARE(found->measurement.passed, passed);
    QCOMPARE(measure::text(found->measurement), text);
    // The end is a position in the received bytes just past the match, from which a later search
    // can go on.
    QVERIFY(found->end > 0 && found->end <= received.size());
}

void TestMeasure::answerNotYetThere() {
    const guided::Action action = measured("V([0-9.]+)\\r", "2.14");
    // Half an answer is no answer yet; a match before `from` is an earlier step's.
    QVERIFY(!measure::find(action, "V2.1"));
    // The first answer takes bytes 0 to 5, so a search from 6 has to skip 1.00 and take 2.14.
    const QByteArray twice = "V1.00\rV2.14\r";
    const auto second = measure::find(action, twice, 6);
    QVERIFY(second);
    QCOMPARE(second->measurement.value, QStringLiteral("2.14"));
    // The end counts from the start of the buffer, not from the place where the search began: 12
    // here, not 6.
    QCOMPARE(second->end, twice.size());
}

void TestMeasure::missingAnswer() {
    // With no answer there is no value to judge: the measurement fails, and its text still names
    // the limits.
    const guided::Measurement m = measure::missing(measured("U=([0-9.]+)", "", true, 1, 2));
    QVERIFY(!m.passed);
    QCOMPARE(measure::text(m), QStringLiteral("Tensão: sem resposta, limites 1 a 2"));
}

void TestMeasure::serialNumbers_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("accepted");
    const QString dt = QStringLiteral("^DT200-[0-9]{4}-[0-9]{4}$");
    QTest::newRow("matches") << dt << "DT200-2026-0042" << true;
    QTest::newRow("one digit short") << dt << "DT200-2026-042" << false;
    QTest::newRow("lower case") << dt << "dt200-2026-0042" << false;
    // The whole number must match, even when the pattern forgets its anchors.
    QTest::newRow("unanchored, extra at the end") << "DT[0-9]+"
                                                  << "DT123X" << false;
    // A script without a pattern accepts whatever is typed.
    QTest::newRow("no pattern") << ""
                                << "qualquer coisa" << true;
}

void TestMeasure::serialNumbers() {
    QFETCH(QString, pattern);
    QFETCH(QString, serial);
    QFETCH(bool, accepted);
    guided::Script script;
    script.name = QStringLiteral("DT-200");
    script.serialPattern = pattern;
    const QString refusal = measure::serialRefusal(script, serial);
    QCOMPARE(refusal.isEmpty(), accepted);
    // The refusal quotes both the number and the pattern. arg() with two texts fills them in one
    // pass, so a percent sign in the first is not taken for a place mark.
    if (!accepted)
        QCOMPARE(refusal, QStringLiteral("O número de série \"%1\" não segue o padrão do roteiro "
                                         "\"DT-200\": %2")
                              .arg(serial, pattern));
}

QTEST_GUILESS_MAIN(TestMeasure)
#include "tst_measure.moc"
