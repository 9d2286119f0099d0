// The cable self-test's block of bytes and the count of what came back against what was sent:
// each kind of fault counted exactly, wherever it falls in the block.
#include "core/loopback.h"

#include <QSet>
#include <QTest>

using loopback::Comparison;
// Takes the block from loopback::pattern(), removes, alters or inserts bytes at chosen places and
// checks that loopback::compare() puts a number on each fault. The rows hold the two byte arrays
// and a Comparison made by counts(), which the slot compares field by field. The metatype
// declaration lets a Comparison travel as a column of the test table. The block itself and the
// theoretical rate have tests of their own.
Q_DECLARE_METATYPE(Comparison)

namespace {
Comparison counts(qint64 sent, qint64 received, qint64 lost, qint64 changed, qint64 extra) {
    Comparison c;
    c.sent = sent;
    c.received = received;
    c.lost = lost;
    c.changed = changed;
    c.extra = extra;
    // Matched follows from the others and is not passed in. Extra bytes have no part in it, as
    // they were not sent: 1024 sent with one lost and one changed leave 1022.
    c.matched = sent - lost - changed;
    return c;
}

// Counts from 1, so nth = 1000 drops bytes 1000, 2000 and so on: 5 of 5120, leaving 5115. nth must
// not be zero, as it is the divisor.
QByteArray withoutEvery(QByteArray bytes, int nth) {
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if ((i + 1) % nth != 0)
            out += bytes[i];
    return out;
}
} // namespace

class TestLoopback : public QObject {
    Q_OBJECT
private slots:
    void patternHasEveryByte();
    void patternKeepsToTheDataBits_data();
    void patternKeepsToTheDataBits();
    void compare_data();
    void compare();
    void countsAddUp();
    void theoreticalRate_data();
    void theoreticalRate();
};

void TestLoopback::patternHasEveryByte() {
    const QByteArray p = loopback::pattern();
    QCOMPARE(p.size(), 1024);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(quint8(p[i]), quint8(i));
    // After counting up from 0 to 255 the block counts down again, so position 256 holds 255 and
    // position 511 holds 0.
    QCOMPARE(quint8(p[256]), quint8(255));
    QCOMPARE(quint8(p[511]), quint8(0));
    // The random run is no count and no constant.
    QSet<char> values;
    for (int i = 512; i < 1024; ++i)
        values.insert(p[i]);
    // 512 evenly drawn bytes would show about 220 of the 256 values, so 150 leaves a wide margin.
    QVERIFY(values.size() > 150);
    QCOMPARE(loopback::pattern(), p); // the same every time
}

void TestLoopback::patternKeepsToTheDataBits_data() {
    QTest::addColumn<int>("bits");
    QTest::newRow("5") << 5;
    QTest::newRow("6") << 6;
    QTest::newRow("7") << 7;
}

void TestLoopback::patternKeepsToTheDataBits() {
    QFETCH(int, bits);
    const QByteArray p = loopback::pattern(bits);
    QCOMPARE(p.size(), 1024);
    for (const char c : p)
        QVERIFY(quint8(c) < (1u << bits));
    // The count must reach the highest value the width can hold: at 5 bits, 31 at position 31.
    QCOMPARE(quint8(p[(1 << bits) - 1]), quint8((1 << bits) - 1));
}

void TestLoopback::compare_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<Comparison>("expected");
    const QByteArray p = loopback::pattern();
    // remove() and insert() work in place, so these helpers change a copy and the shared pattern p
    // stays whole for the next row.
    const auto dropAt = [&](qsizetype at) { return QByteArray(p).remove(at, 1); };
    const auto changeAt = [&](qsizetype at, char bit) {
        QByteArray b = p;
        b[at] = char(b[at] ^ bit);
        return b;
    };
    const auto addAt = [&](qsizetype at, char c) { return QByteArray(p).insert(at, c); };

    QTest::newRow("all back") << p << p << counts(1024, 1024, 0, 0, 0);
    // With no answer every byte is lost and none is changed. The reverse, noise with nothing sent,
    // must be all extra.
    QTest::newRow("nothing back") << p << QByteArray() << counts(1024, 0, 1024, 0, 0);
    QTest::newRow("nothing sent, nothing back")
        << QByteArray() << QByteArray() << counts(0, 0, 0, 0, 0);
    QTest::newRow("nothing sent, noise")
        << QByteArray() << QByteArray("xyz") << counts(0, 3, 0, 0, 3);
    QTest::newRow("first lost") << p << dropAt(0) << counts(1024, 1023, 1, 0, 0);
    QTest::newRow("one lost in the count") << p << dropAt(100) << counts(1024, 1023, 1, 0, 0);
    QTest::newRow("one lost in the random run") << p << dropAt(700) << counts(1024, 1023, 1, 0, 0);
    QTest::newRow("last lost") << p << dropAt(1023) << counts(1024, 1023, 1, 0, 0);
    // 1024 sent less the 900 that came leaves 124 lost at the end.
    QTest::newRow("tail never came") << p << p.first(900) << counts(1024, 900, 124, 0, 0);
    QTest::newRow("low bit changed") << p << changeAt(10, 0x01) << counts(1024, 1024, 0, 1, 0);
    QTest::newRow("high bit changed")
        << p << changeAt(600, char(0x80)) << counts(1024, 1024, 0, 1, 0);
    // The added zero equals the block's own first byte. Either of the two may be taken as the
    // extra one, and the counts are the same.
    QTest::newRow("extra at start") << p << addAt(0, '\0') << counts(1024, 1025, 0, 0, 1);
    QTest::newRow("extra in the middle") << p << addAt(512, 'x') << counts(1024, 1025, 0, 0, 1);
    QTest::newRow("extra at the end") << p << p + 'x' << counts(1024, 1025, 0, 0, 1);
    {
        // The edits go from the back to the front, 900, 300, 50, so none shifts the place of the
        // next. The result is 1024 bytes long again, so the lengths alone show no fault.
        QByteArray r = dropAt(900);
        r[300] = char(r[300] ^ 0x10);
        r.insert(50, 'z');
        QTest::newRow("one of each") << p << r << counts(1024, 1024, 1, 1, 1);
    }
    {
        // Five blocks in a row repeat the same content, which gives the comparison more than one
        // place where a piece could seem to fit.
        const QByteArray five = p + p + p + p + p;
        QTest::newRow("one in a thousand lost")
            << five << withoutEvery(five, 1000) << counts(5120, 5115, 5, 0, 0);
    }
    // The pattern holds some 0xAA bytes itself, and these match in their own place, so they are
    // taken off the changed count.
    QTest::newRow("all changed") << p << QByteArray(1024, char(0xAA))
                                 << counts(1024, 1024, 0, 1024 - p.count(char(0xAA)), 0);
}

void TestLoopback::compare() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, received);
    QFETCH(Comparison, expected);
    const Comparison got = loopback::compare(sent, received);
    QCOMPARE(got.sent, expected.sent);
    QCOMPARE(got.received, expected.received);
    QCOMPARE(got.lost, expected.lost);
    QCOMPARE(got.changed, expected.changed);
    QCOMPARE(got.extra, expected.extra);
    QCOMPARE(got.matched, expected.matched);
    // Perfect means no fault of the three kinds. By this rule nothing sent with nothing back is
    // perfect too.
    QCOMPARE(got.perfect(), expected.lost + expected.changed + expected.extra == 0);
}

// Whatever comes back, every byte sent and every byte received is counted once.
void TestLoopback::countsAddUp() {
    const QByteArray p = loopback::pattern();
    // A piece from the middle, the tail before the head, an answer longer than the block and the
    // two halves swapped: cases where the split between lost and changed is open but the sums are
    // not.
    const QList<QByteArray> answers{p.mid(3, 400), p.right(17) + p.left(30), QByteArray(2000, 'q'),
                                    p.sliced(512) + p.first(512)};
    for (const QByteArray &r : answers) {
        const Comparison c = loopback::compare(p, r);
        // A changed byte was both sent and received, so it stands in both sums, while lost belongs
        // to the first alone and extra to the second.
        QCOMPARE(c.matched + c.lost + c.changed, c.sent);
        QCOMPARE(c.matched + c.changed + c.extra, c.received);
    }
}

void TestLoopback::theoreticalRate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<double>("stop");
    QTest::addColumn<double>("expected");
    // A byte on the line takes a start bit, its data bits, the parity bit if there is one, and the
    // stop bits. 8N1 makes 10, so 9600 / 10 = 960; 8E2 makes 12, so 9600 / 12 = 800.
    QTest::newRow("9600 8N1") << 9600 << 8 << false << 1.0 << 960.0;
    QTest::newRow("115200 8N1") << 115200 << 8 << false << 1.0 << 11520.0;
    QTest::newRow("1200 7E1") << 1200 << 7 << true << 1.0 << 120.0;
    QTest::newRow("9600 8E2") << 9600 << 8 << true << 2.0 << 800.0;
    // A rate of zero must give zero bytes per second.
    QTest::newRow("none") << 0 << 8 << false << 1.0 << 0.0;
}

void TestLoopback::theoreticalRate() {
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(bool, parity);
    QFETCH(double, stop);
    QFETCH(double, expected);
    QCOMPARE(loopback::theoreticalBytesPerSecond(rate, bits, parity, stop), expected);
}

// Needs no display; the moc include that follows carries the code for the Q_OBJECT class above.
QTEST_GUILESS_MAIN(TestLoopback)
#include "tst_loopback.moc"
