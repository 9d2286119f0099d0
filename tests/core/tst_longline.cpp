// The long line test's pattern, its check, what a count of errors proves, and the plugs.
#include "core/errorrate.h"
#include "core/plugs.h"
#include "core/prbs.h"

#include <QRandomGenerator>
#include <QTest>

#include <bit>
#include <cmath>

// Makes a bit pattern with prbs::Generator, damages a copy of it in a known way and expects
// prbs::Checker to report exactly that damage. The helpers stream() and check() do the generating
// and the feeding, so the slots state just the fault and the counts. The errorrate slots go from
// the bounds on a count of errors to the verdict built on them, and then to the texts. Qt Test
// calls the private slots by itself and runs a slot once for each row of its _data partner; the
// slots share no state.
class TestLongLine : public QObject {
    Q_OBJECT
private slots:
    void patternIsTheMaximalSequence();
    void cleanLineCountsEveryBit_data();
    void cleanLineCountsEveryBit();
    void bitErrorsCountOnce_data();
    void bitErrorsCountOnce();
    void slipsCountOnce_data();
    void slipsCountOnce();
    void burstIsNotASlip();
    void bytesNeverBackAreLost();
    void bounds_data();
    void bounds();
    void provingNeedsTheBitsTheFormulaGives();
    void judgement_data();
    void judgement();
    void texts();
    void plugNotes_data();
    void plugNotes();
};

namespace {

// The whole stream from the generator, in uneven chunks as a port would give them.
QByteArray stream(int dataBits, qsizetype bytes) {
    // One generator serves the whole call, so its position in the pattern must carry over from
    // chunk to chunk. A block test of its own would not notice a restart at a chunk border.
    prbs::Generator generator(dataBits);
    QByteArray out;
    // The chunk sizes run 1, 4, 13, 40, 121, 364, 96 and so on. The + 1 after the modulo keeps
    // them between 1 and 997, so the loop moves on at every turn, and qMin cuts the last chunk to
    // give exactly the bytes asked for.
    for (qsizetype chunk = 1; out.size() < bytes; chunk = chunk * 3 % 997 + 1)
        out += generator.next(qMin(chunk, bytes - out.size()));
    return out;
}

// Feeds the bytes in blocks of 61, the last one shorter, so the result must not depend on where a
// block ends. The checker sees just what came back, so the number of bytes sent has to be handed
// to finished() for the losses to be known. With empty bytes nothing is fed and finished() still
// answers.
prbs::Counts check(int dataBits, const QByteArray &bytes, qint64 sent) {
    prbs::Checker checker(dataBits);
    for (qsizetype at = 0; at < bytes.size(); at += 61)
        checker.feed(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(61, bytes.size() - at)));
    return checker.finished(sent);
}

} // namespace

void TestLongLine::patternIsTheMaximalSequence() {
    // x^9 + x^5 + 1 from nine ones: 256 ones and 255 zeros in 511 bits, every 9-bit window once.
    const QByteArray p = prbs::periodPattern(8);
    // 511 and 8 have no common factor, so the 511-bit period meets a byte border again only after
    // 511 bytes.
    QCOMPARE(p.size(), 511);
    QCOMPARE(quint8(p[0]), quint8(0xFF));
    // The low bit goes first. The first byte takes eight of the nine starting ones; the second
    // begins with the ninth, then five zeros and two ones, which read from the low bit up is 0xC1.
    QCOMPARE(quint8(p[1]), quint8(0xC1));
    int ones = 0;
    for (const char c : p)
        ones += std::popcount(quint8(c));
    QCOMPARE(ones, 8 * 256); // eight periods in 511 bytes
    // 64 bytes give 512 bits, just enough for one period of 511. They are unpacked low bit first,
    // the order in which the pattern fills a byte.
    QList<bool> bits;
    for (const char c : p.left(64))
        for (int i = 0; i < 8; ++i)
            bits << bool(quint8(c) >> i & 1);
    QSet<int> windows;
    // The index wraps at 511, so the last eight windows run on into the start of the period and
    // every start position has a full window.
    for (int n = 0; n < 511; ++n) {
        int w = 0;
        for (int i = 0; i < 9; ++i)
            w = w << 1 | bits[(n + i) % 511];
        windows << w;
    }
    // Nine bits have 512 values. With 511 different ones seen, a single value is missing, and the
    // next check says it is zero, the state such a register could not leave.
    QCOMPARE(windows.size(), 511);
    QVERIFY(!windows.contains(0));
    // 511 is 7 × 73, so at 7 bits one period fills 73 bytes exactly. 5 does not divide 511, so
    // that width needs 511 bytes, as 8 does.
    QCOMPARE(prbs::periodBytes(7), 73);
    QCOMPARE(prbs::periodPattern(7).size(), 73);
    QCOMPARE(prbs::periodBytes(5), 511);
}

void TestLongLine::cleanLineCountsEveryBit_data() {
    QTest::addColumn<int>("dataBits");
    for (int bits = 5; bits <= 8; ++bits)
        QTest::addRow("%d bits", bits) << bits;
}

void TestLongLine::cleanLineCountsEveryBit() {
    QFETCH(int, dataBits);
    const QByteArray bytes = stream(dataBits, 100000);
    const prbs::Counts c = check(dataBits, bytes, bytes.size());
    QCOMPARE(c.bytesReceived, 100000);
    QCOMPARE(c.bytesCompared, 100000);
    // Only the data bits count: at 5 bits the 100000 bytes make 500000 compared bits, not 800000.
    QCOMPARE(c.bitsCompared, qint64(100000) * dataBits);
    QCOMPARE(c.bitErrors, 0);
    QCOMPARE(c.slips, 0);
    QCOMPARE(c.bytesLost, 0);
    QCOMPARE(c.bytesExtra, 0);
    // Zero here means that the bytes used to find the pattern at the start are compared as well,
    // not set aside.
    QCOMPARE(c.bytesUnchecked, 0);
}

void TestLongLine::bitErrorsCountOnce_data() {
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<double>("rate");
    QTest::newRow("10^-3, 8 bits") << 8 << 1e-3;
    QTest::newRow("10^-4, 8 bits") << 8 << 1e-4;
    QTest::newRow("10^-4, 7 bits") << 7 << 1e-4;
    QTest::newRow("10^-5, 5 bits") << 5 << 1e-5;
}

void TestLongLine::bitErrorsCountOnce() {
    // Each flipped bit is one error: the check follows the pattern, it does not predict a bit
    // from the bits received (which would count each error three times).
    QFETCH(int, dataBits);
    QFETCH(double, rate);
    QByteArray bytes = stream(dataBits, 1000000);
    // The fixed seed flips the same bits at every run, so a failure can be repeated.
    QRandomGenerator random(20261218);
    qint64 flipped = 0;
    // Not in the first bytes, where the pattern is found.
    for (qsizetype at = 8; at < bytes.size(); ++at)
        for (int bit = 0; bit < dataBits; ++bit)
            if (random.generateDouble() < rate) {
                // Each data bit is visited once, so no flip undoes another and flipped is the true
                // number of wrong bits. Bits above the data width are left alone.
                bytes[at] = char(bytes[at] ^ (1 << bit));
                ++flipped;
            }
    // Guards the test itself: with hardly any flips the comparison below would prove little. The
    // smallest row expects about 50, from a million bytes of 5 bits at 10^-5.
    QVERIFY(flipped > 20);
    const prbs::Counts c = check(dataBits, bytes, bytes.size());
    QCOMPARE(c.bitErrors, flipped);
    QCOMPARE(c.bitsCompared, qint64(bytes.size()) * dataBits);
    // Even at 10^-3, about 8000 wrong bits in the stream, scattered errors must not be taken for a
    // lost or added byte.
    QCOMPARE(c.slips, 0);
    QCOMPARE(c.bytesLost, 0);
}

void TestLongLine::slipsCountOnce_data() {
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("dropped"); // negative: bytes added
    QTest::newRow("one byte dropped") << 8 << 1;
    QTest::newRow("three dropped") << 8 << 3;
    QTest::newRow("one added") << 8 << -1;
    QTest::newRow("two added") << 8 << -2;
    QTest::newRow("one dropped, 7 bits") << 7 << 1;
    QTest::newRow("one added, 5 bits") << 5 << -1;
}

void TestLongLine::slipsCountOnce() {
    QFETCH(int, dataBits);
    QFETCH(int, dropped);
    const QByteArray sent = stream(dataBits, 50000);
    QByteArray back = sent;
    // Two slips, far apart; the added bytes are a byte of the line's noise.
    for (const qsizetype at : {qsizetype(30000), qsizetype(12345)}) {
        // The added byte is masked to the data width: at 5 bits 0x5A becomes 0x1A, a value such a
        // line can carry. The sign of dropped picks the fault and its size gives the number of
        // bytes.
        if (dropped > 0)
            back.remove(at, dropped);
        else
            back.insert(at, QByteArray(-dropped, char(0x5A & ((1 << dataBits) - 1))));
    }
    const prbs::Counts c = check(dataBits, back, sent.size());
    QCOMPARE(c.slips, 2);
    QCOMPARE(c.bitErrors, 0);
    // Both slips count with all their bytes: three dropped twice are 6 lost, two added twice are 4
    // extra.
    QCOMPARE(c.bytesLost, dropped > 0 ? 2 * dropped : 0);
    QCOMPARE(c.bytesExtra, dropped < 0 ? -2 * dropped : 0);
    // Only the bytes around each slip go unchecked.
    QVERIFY2(c.bytesUnchecked <= 2 * 12, qPrintable(QString::number(c.bytesUnchecked)));
    // Every byte received is either compared or set aside as unchecked, so the two must add up.
    QCOMPARE(c.bytesCompared + c.bytesUnchecked, c.bytesReceived);
}

void TestLongLine::burstIsNotASlip() {
    QByteArray bytes = stream(8, 20000);
    // Six bytes inverted: a burst of 48 bit errors where the pattern stays in step.
    for (qsizetype at = 9000; at < 9006; ++at)
        bytes[at] = char(~bytes[at]);
    const prbs::Counts c = check(8, bytes, bytes.size());
    QCOMPARE(c.slips, 0);
    QCOMPARE(c.bitErrors, 48);
    // The inverted bytes stay among the compared ones; the checker may not hide a burst by leaving
    // it unchecked.
    QCOMPARE(c.bytesCompared, 20000);
    QCOMPARE(c.bytesLost, 0);
}

void TestLongLine::bytesNeverBackAreLost() {
    const QByteArray sent = stream(8, 5000);
    // The first five and the last hundred never came back.
    const QByteArray back = sent.mid(5, sent.size() - 105);
    const prbs::Counts c = check(8, back, sent.size());
    QCOMPARE(c.bytesLost, 105);
    QCOMPARE(c.slips, 0);
    QCOMPARE(c.bitErrors, 0);
    // Nothing back at all: every byte lost, nothing compared.
    const prbs::Counts none = check(8, {}, 640);
    QCOMPARE(none.bytesLost, 640);
    QCOMPARE(none.bitsCompared, 0);
}

void TestLongLine::bounds_data() {
    QTest::addColumn<qint64>("errors");
    QTest::addColumn<double>("upperMean"); // the exact Poisson sum, 95 % one-sided
    QTest::addColumn<double>("lowerMean");
    // With no errors the upper mean m solves e^-m = 0.05, so m = 2.9957. With one error it solves
    // (1 + m)e^-m = 0.05, and the lower mean solves 1 - e^-m = 0.05, which gives 0.05129.
    QTest::newRow("0") << qint64(0) << 2.9957 << 0.0;
    QTest::newRow("1") << qint64(1) << 4.7439 << 0.05129;
    QTest::newRow("10") << qint64(10) << 16.9622 << 5.4254;
    QTest::newRow("100") << qint64(100) << 118.0793 << 84.1393;
    // Past the exact sum: the approximation meets it.
    QTest::newRow("1000") << qint64(1000) << 1053.60 << 948.56;
}

void TestLongLine::bounds() {
    QFETCH(qint64, errors);
    QFETCH(double, upperMean);
    QFETCH(double, lowerMean);
    const qint64 bits = 1000000000;
    // The bounds are rates; times the number of bits they become mean counts, which the table
    // holds.
    const double up = errorrate::upperBound(errors, bits) * bits;
    const double low = errorrate::lowerBound(errors, bits) * bits;
    QVERIFY2(std::abs(up - upperMean) <= 2e-3 * upperMean, qPrintable(QString::number(up)));
    // The tolerance is 0.2 % of the mean but not less than 0.002. Without that floor the row with
    // no errors would allow no deviation at all.
    QVERIFY2(std::abs(low - lowerMean) <= 2e-3 * qMax(lowerMean, 1.0),
             qPrintable(QString::number(low)));
}

void TestLongLine::provingNeedsTheBitsTheFormulaGives() {
    // N = -ln(0.05) / BER.
    const qint64 n = errorrate::bitsToProve(0, 1e-6);
    // The exact value has a fraction and bitsToProve() gives whole bits, so a difference below 2
    // is accepted.
    QVERIFY(std::abs(double(n) - 2995732.27) < 2);
    QCOMPARE(errorrate::judge(0, n - 10, 1e-6), errorrate::Judgement::Open);
    QCOMPARE(errorrate::judge(0, n, 1e-6), errorrate::Judgement::Proven);
    // Errors disprove it up to the bits where the lower bound meets the target.
    const qint64 most = errorrate::bitsDisproving(10, 1e-6);
    QCOMPARE(errorrate::judge(10, most, 1e-6), errorrate::Judgement::Disproven);
    QCOMPARE(errorrate::judge(10, most + 1, 1e-6), errorrate::Judgement::Open);
    QCOMPARE(errorrate::bitsDisproving(0, 1e-6), 0);
    // One error found: more bits are needed.
    QVERIFY(errorrate::bitsToProve(1, 1e-6) > 4700000);
}

void TestLongLine::judgement_data() {
    QTest::addColumn<qint64>("errors");
    QTest::addColumn<qint64>("bits");
    QTest::addColumn<int>("judgement");
    QTest::newRow("clean, enough")
        << qint64(0) << qint64(3000000) << int(errorrate::Judgement::Proven);
    QTest::newRow("clean, short") << qint64(0) << qint64(1000000)
                                  << int(errorrate::Judgement::Open);
    // The lower bound is about 5.4 × 10^-6, above the target of 10^-6. One error in as many bits
    // gives bounds of about 0.05 and 4.7 × 10^-6, with the target between them, so that row stays
    // open.
    QTest::newRow("10 in 1e6") << qint64(10) << qint64(1000000)
                               << int(errorrate::Judgement::Disproven);
    QTest::newRow("1 in 1e6") << qint64(1) << qint64(1000000) << int(errorrate::Judgement::Open);
    // No errors in no bits is no evidence and must not pass as proven.
    QTest::newRow("nothing") << qint64(0) << qint64(0) << int(errorrate::Judgement::Open);
}

void TestLongLine::judgement() {
    QFETCH(qint64, errors);
    QFETCH(qint64, bits);
    QFETCH(int, judgement);
    QCOMPARE(int(errorrate::judge(errors, bits, 1e-6)), judgement);
}

void TestLongLine::texts() {
    QCOMPARE(errorrate::rateText(1e-6), QStringLiteral("1,0 × 10⁻⁶"));
    QCOMPARE(errorrate::rateText(3.24e-5), QStringLiteral("3,2 × 10⁻⁵"));
    // The mantissa 9.97 rounds to 10,0, so it has to carry into the exponent and come out as 1,0
    // one power higher.
    QCOMPARE(errorrate::rateText(9.97e-7), QStringLiteral("1,0 × 10⁻⁶"));
    // Zero has no power of ten, so it needs a text of its own.
    QCOMPARE(errorrate::rateText(0), QStringLiteral("0"));
    QCOMPARE(errorrate::targetText(1e-6), QStringLiteral("BER ≤ 10⁻⁶ com 95 % de confiança"));
    QCOMPARE(errorrate::targetText(1e-12), QStringLiteral("BER ≤ 10⁻¹² com 95 % de confiança"));
}

void TestLongLine::plugNotes_data() {
    QTest::addColumn<int>("plug");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("names"); // the inputs the note names; empty: no note
    using plugs::Plug;
    QTest::newRow("DB-9, DTR") << int(Plug::Db9) << "DTR"
                               << "DSR e DCD";
    // The same plug gives a note for DTR and none for RTS: the note depends on the output as well
    // as on the plug.
    QTest::newRow("DB-9, RTS") << int(Plug::Db9) << "RTS"
                               << "";
    QTest::newRow("RI from RTS") << int(Plug::Db9RiFromRts) << "RTS"
                                 << "CTS e RI";
    QTest::newRow("1-4-6-9") << int(Plug::Db9Ri) << "DTR"
                             << "DSR, DCD e RI";
    QTest::newRow("DB-25") << int(Plug::Db25) << "DTR"
                           << "DSR e DCD";
    QTest::newRow("two ports") << int(Plug::TwoPorts) << "DTR"
                               << "";
}

void TestLongLine::plugNotes() {
    QFETCH(int, plug);
    QFETCH(QString, output);
    QFETCH(QString, names);
    const QString note = plugs::sharedNote(plugs::Plug(plug), output);
    // A row without names ends here, so the keys further down are checked by the rows that expect
    // a note.
    if (names.isEmpty()) {
        QVERIFY2(note.isEmpty(), qPrintable(note));
        return;
    }
    QVERIFY2(note.startsWith(names + QStringLiteral(" estão ligados ao mesmo ") + output),
             qPrintable(note));
    QVERIFY(note.contains(QStringLiteral("\"Duas portas\"")));
    // Every key comes back to its plug.
    for (const plugs::Plug p : plugs::all())
        QCOMPARE(plugs::fromKey(plugs::key(p)), p);
}

// The macro writes a main() with a QCoreApplication, so no display is needed. The moc include
// after it is required because the Q_OBJECT class stands in a .cpp file.
QTEST_GUILESS_MAIN(TestLongLine)
#include "tst_longline.moc"
