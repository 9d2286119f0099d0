// Windows-1252 both ways: one byte per character, "?" for what the code page cannot hold.
#include "core/cp1252.h"

#include <QStringDecoder>
#include <QTest>

// Table rows cover chosen characters in each direction; the last two slots then go through all 256
// byte values.
class TestCp1252 : public QObject {
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void roundTripOfEveryByte();
    void agreesWithSystemConverter();
};

void TestCp1252::encode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ascii") << QStringLiteral("Az 09~") << QByteArray("Az 09~");
    // Built from QChar because a NUL inside a literal is easily taken for its end; both characters
    // must pass unchanged.
    QTest::newRow("control and NUL")
        << QString(QChar(0)) + QChar(0x7F) << QByteArray::fromHex("00 7F");
    QTest::newRow("latin-1 half") << QStringLiteral("\u00A0ÇãéÿÍº")
                                  << QByteArray::fromHex("A0 C7 E3 E9 FF CD BA");
    // The 27 characters that the code page places in 80 to 9F, far from their Unicode values: € is
    // U+20AC but byte 80. The five bytes left out are in the next row.
    QTest::newRow("80 to 9F") << QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
                              << QByteArray::fromHex("80 82 83 84 85 86 87 88 89 8A 8B 8C 8E 91 92 "
                                                     "93 94 95 96 97 98 99 9A 9B 9C 9E 9F");
    // These five bytes have no character assigned, so they map to the control of the same number;
    // without that the round trip of every byte would fail.
    QTest::newRow("undefined five") << QStringLiteral("\u0081\u008D\u008F\u0090\u009D")
                                    << QByteArray::fromHex("81 8D 8F 90 9D");
    // Bytes 80, 85 and 9F belong to €, … and Ÿ, so the controls with those numbers have no byte
    // and become "?".
    QTest::newRow("other C1 controls") << QStringLiteral("\u0080\u0085\u009F") << QByteArray("???");
    // Only U+0153 (œ) of the three is in the code page, at 9C.
    QTest::newRow("latin extended") << QStringLiteral("\u0100\u0153\u0131") << QByteArray("?\x9C?");
    QTest::newRow("cjk") << QStringLiteral("\u65E5\u672C") << QByteArray("??");
    QTest::newRow("surrogate pair is one character")
        << QString::fromUtf8("a\xF0\x9F\x98\x80z") << QByteArray("a?z");
    // A high surrogate with no partner must not swallow the character after it: "x" survives.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + u'x' << QByteArray("?x");
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) << QByteArray("?");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestCp1252::encode() {
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(cp1252::encode(text).toHex(' '), expected.toHex(' '));
}

void TestCp1252::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QByteArray("Porta=COM1") << QStringLiteral("Porta=COM1");
    QTest::newRow("high half") << QByteArray::fromHex("80 8A 9F A0 E7 FF")
                               << QStringLiteral("€Š\u0178\u00A0çÿ");
    QTest::newRow("undefined five") << QByteArray::fromHex("81 8D 8F 90 9D")
                                    << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
}

void TestCp1252::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(cp1252::decode(bytes), expected);
}

void TestCp1252::roundTripOfEveryByte() {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = cp1252::decode(all);
    // One character per byte, with none dropped or joined; the encoding below then shows that no
    // two bytes share a character.
    QCOMPARE(text.size(), 256);
    QCOMPARE(cp1252::encode(text).toHex(' '), all.toHex(' '));
}

// Where Qt carries ICU, its converter is an independent reading of the same code page.
void TestCp1252::agreesWithSystemConverter() {
    QStringDecoder system("windows-1252");
    // A Qt built without this converter skips the comparison instead of failing it.
    if (!system.isValid())
        QSKIP("this Qt has no windows-1252 converter");
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        const QString expected = system.decode(byte);
        // The message names the byte in hex, since the loop has no row name to tell which value
        // failed.
        QVERIFY2(cp1252::decode(byte) == expected, qPrintable(QString::number(b, 16)));
        // The reverse lookup is held against the same independent table, not only against
        // decode().
        QCOMPARE(cp1252::byteFor(expected.at(0).unicode()), b);
    }
}

QTEST_APPLESS_MAIN(TestCp1252)
#include "tst_cp1252.moc"
