// The bytes of every test control, written out byte by byte as they must appear on the line.
#include "core/commands.h"

#include <QTest>

using commands::Write;
using commands::Writes;

namespace {
// fromHex skips the blanks between the pairs, so the expected bytes can be written spaced out.
QByteArray hex(const char *bytes) {
    return QByteArray::fromHex(bytes);
}
} // namespace

// Each slot named with _data fills the table for the slot of the same name, which QTest runs once
// per row. The expected bytes are spelled out in the rows rather than built with the functions
// under test.
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void message_data();
    void message();
    void printerPassThrough_data();
    void printerPassThrough();
    void clearDisplay_data();
    void clearDisplay();
    void backlight_data();
    void backlight();
    void displayMode_data();
    void displayMode();
    void vgaScheme_data();
    void vgaScheme();
};

// The rows fix the marker rule: the first CRLF, in whatever letter case, becomes 0D 0A and
// everything after it is dropped. Text without a marker goes out whole, with no line end added.
void TestCommands::message_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("first item") << QStringLiteral("Teste de Escrita CrLf")
                                << hex("54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61 20 0D 0A");
    QTest::newRow("second item") << QStringLiteral("Teste de Escrita")
                                 << hex("54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61");
    // The blank before the marker stays as 20, while " def" after it is lost.
    QTest::newRow("marker lower case")
        << QStringLiteral("abc crlf def") << hex("61 62 63 20 0D 0A");
    QTest::newRow("marker mixed case")
        << QStringLiteral("LiNhA cRlF resto") << hex("4C 69 4E 68 41 20 0D 0A");
    // The marker needs no blanks around it: "xy" is kept, the marker turns into 0D 0A and the "z"
    // goes.
    QTest::newRow("marker upper case") << QStringLiteral("xyCRLFz") << hex("78 79 0D 0A");
    QTest::newRow("marker after a C") << QStringLiteral("ABCRLF") << hex("41 42 0D 0A");
    QTest::newRow("two markers, first counts")
        << QStringLiteral("um CRLF dois crlf") << hex("75 6D 20 0D 0A");
    QTest::newRow("marker first") << QStringLiteral("CRLF depois") << hex("0D 0A");
    QTest::newRow("marker alone") << QStringLiteral("crlf") << hex("0D 0A");
    QTest::newRow("marker at the end") << QStringLiteral("fim CrLf") << hex("66 69 6D 20 0D 0A");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("blanks kept") << QStringLiteral("  x  ") << hex("20 20 78 20 20");
    // A blank inside breaks the marker, so all five characters go out as plain text.
    QTest::newRow("broken marker") << QStringLiteral("CR LF") << hex("43 52 20 4C 46");
    QTest::newRow("no line end added") << QStringLiteral("CRL") << hex("43 52 4C");
    QTest::newRow("accented") << QStringLiteral("Ação é ótima")
                              << hex("41 E7 E3 6F 20 E9 20 F3 74 69 6D 61");
    QTest::newRow("accented before marker") << QStringLiteral("Çé crlf") << hex("C7 E9 20 0D 0A");
    // Only a to z change case for the search: Ç is no C.
    QTest::newRow("accented letter is no marker") << QStringLiteral("ÇRLF") << hex("C7 52 4C 46");
    QTest::newRow("euro and quotes")
        << QStringLiteral("€ “x” – ™") << hex("80 20 93 78 94 20 96 20 99");
    // Each character the code page lacks becomes one 3F, so the length in characters is kept: four
    // in, four out.
    QTest::newRow("outside the code page")
        << QStringLiteral("a\u0101b\u65E5") << hex("61 3F 62 3F");
    QTest::newRow("outside, before marker")
        << QStringLiteral("\u0101CRLF\u0101") << hex("3F 0D 0A");
    // The emoji takes two UTF-16 units in the QString, yet must give a single 3F and not two.
    QTest::newRow("astral character is one byte")
        << QString::fromUtf8("\xF0\x9F\x98\x80 crlf") << hex("3F 20 0D 0A");
    // Full-width letters look like the marker but are other characters; each one becomes 3F and no
    // line end appears.
    QTest::newRow("full-width marker is no marker")
        << QStringLiteral("\uFF23\uFF32\uFF2C\uFF26") << hex("3F 3F 3F 3F");
    // The dotless i stands after the marker and goes with the rest, so no 3F follows the line end.
    QTest::newRow("dotless i does not fold") << QStringLiteral("CRLF\u0131") << hex("0D 0A");
}

void TestCommands::message() {
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    // Compared as hex text, so a failure prints readable bytes even for control characters.
    QCOMPARE(commands::message(text).toHex(' '), expected.toHex(' '));
}

void TestCommands::printerPassThrough_data() {
    QTest::addColumn<commands::PrinterPort>("port");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    // Here the marker is not translated: "CrLf" travels as its four letters 43 72 4C 66, unlike in
    // message().
    const QByteArray first = hex("54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61 20 43 72 4C 66");
    // The text is wrapped: a port selection of six bytes, four bytes to begin, the text, 0A 0D,
    // and four bytes to end. The line end is in the order 0A 0D, the reverse of the one message()
    // sends.
    QTest::newRow("serial, first item")
        << commands::PrinterPort::Serial << QStringLiteral("Teste de Escrita CrLf")
        << hex("1B 5B 3F 32 34 68 1B 5B 35 69") + first + hex("0A 0D 1B 5B 34 69");
    // The two ports differ in the sixth byte only: 68 for serial, 6C for parallel.
    QTest::newRow("parallel, first item")
        << commands::PrinterPort::Parallel << QStringLiteral("Teste de Escrita CrLf")
        << hex("1B 5B 3F 32 34 6C 1B 5B 35 69") + first + hex("0A 0D 1B 5B 34 69");
    // Empty text still sends the whole wrapping, 16 bytes, whereas message() gives nothing for it.
    QTest::newRow("serial, empty") << commands::PrinterPort::Serial << QString()
                                   << hex("1B 5B 3F 32 34 68 1B 5B 35 69 0A 0D 1B 5B 34 69");
    QTest::newRow("parallel, marker first, lower case")
        << commands::PrinterPort::Parallel << QStringLiteral("crlf x")
        << hex("1B 5B 3F 32 34 6C 1B 5B 35 69 63 72 6C 66 20 78 0A 0D 1B 5B 34 69");
    QTest::newRow("serial, accented and outside")
        << commands::PrinterPort::Serial << QStringLiteral("é\u0101")
        << hex("1B 5B 3F 32 34 68 1B 5B 35 69 E9 3F 0A 0D 1B 5B 34 69");
}

void TestCommands::printerPassThrough() {
    QFETCH(commands::PrinterPort, port);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const QByteArray bytes = commands::printerPassThrough(port, text);
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    // Checks the total apart from the table: 6 + 4 + 21 bytes of text + 2 + 4 = 37.
    if (text == QStringLiteral("Teste de Escrita CrLf"))
        QCOMPARE(bytes.size(), 37);
}

void TestCommands::clearDisplay_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("0 Display Torre") << 0 << hex("1B 41");
    QTest::newRow("1 Display Multilinhas") << 1 << hex("1B 41");
    QTest::newRow("2 Terminal RS-232") << 2 << hex("1B 5B 48 1B 5B 4A");
    QTest::newRow("3 Conversor VGA") << 3 << hex("1B 5B 48 1B 5B 4A");
    // With no type chosen the command is the one of types 0 and 1.
    QTest::newRow("-1 none") << -1 << hex("1B 41");
}

void TestCommands::clearDisplay() {
    QFETCH(int, type);
    QFETCH(QByteArray, expected);
    QCOMPARE(commands::clearDisplay(type).toHex(' '), expected.toHex(' '));
}

// The caption decides the command: exactly "Apaga" gives 44 as last byte and turns the caption
// into "Acende". Any other text gives 4C and leads back to "Apaga", so the two captions alternate.
void TestCommands::backlight_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("captionAfter");
    QTest::newRow("Apaga switches off")
        << QStringLiteral("Apaga") << hex("1B 42 44") << QStringLiteral("Acende");
    QTest::newRow("Acende switches on")
        << QStringLiteral("Acende") << hex("1B 42 4C") << QStringLiteral("Apaga");
    QTest::newRow("letter case counts")
        << QStringLiteral("apaga") << hex("1B 42 4C") << QStringLiteral("Apaga");
    // The trailing blank is enough to miss the exact match, so this row takes the other branch.
    QTest::newRow("any other caption")
        << QStringLiteral("Apaga ") << hex("1B 42 4C") << QStringLiteral("Apaga");
}

void TestCommands::backlight() {
    QFETCH(QString, caption);
    QFETCH(QByteArray, expected);
    QFETCH(QString, captionAfter);
    QCOMPARE(commands::backlight(caption).toHex(' '), expected.toHex(' '));
    QCOMPARE(commands::backlightCaptionAfter(caption), captionAfter);
}

void TestCommands::displayMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("command");
    // The mode travels as a raw byte, not as a digit. Mode 0 is therefore a NUL, which code
    // treating the command as a C string would cut off.
    QTest::newRow("Modo 0, zero byte") << 0 << hex("1B 47 00");
    QTest::newRow("Modo 1") << 1 << hex("1B 47 01");
    QTest::newRow("Modo 2") << 2 << hex("1B 47 02");
    QTest::newRow("Modo 3") << 3 << hex("1B 47 03");
}

void TestCommands::displayMode() {
    QFETCH(int, mode);
    QFETCH(QByteArray, command);
    const Writes writes = commands::displayMode(mode);
    // A mode change is two separate writes, the command and then a clear (1B 41), with no pause
    // after either. The count is checked first because a failed QCOMPARE leaves the function, so
    // at(1) is not reached on a shorter list.
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes.at(0).bytes.toHex(' '), command.toHex(' '));
    QCOMPARE(writes.at(0).bytes.size(), 3);
    QCOMPARE(writes.at(1).bytes.toHex(' '), hex("1B 41").toHex(' '));
    QCOMPARE(writes.at(0).pauseAfterMs, 0);
    QCOMPARE(writes.at(1).pauseAfterMs, 0);
}

void TestCommands::vgaScheme_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QByteArray>("scheme");
    QTest::newRow("0 Reset Conf.") << 0 << hex("1B 5B 34 32 6D 1B 5B 33 36 6D");
    QTest::newRow("1 Fundo Preto - Fonte Branco") << 1 << hex("1B 5B 34 30 6D 1B 5B 33 37 6D");
    // The first sequence has one digit here, giving 4 + 5 = 9 bytes where items 0 and 1 have 5 + 5
    // = 10.
    QTest::newRow("2 Fundo Branco - Fonte Azul, nine bytes")
        << 2 << hex("1B 5B 34 6D 1B 5B 33 34 6D");
    // Only one sequence of five bytes; nothing for the foreground follows it.
    QTest::newRow("3 Fundo Verde - Fonte Preto, no foreground") << 3 << hex("1B 5B 34 32 6D");
}

void TestCommands::vgaScheme() {
    QFETCH(int, item);
    QFETCH(QByteArray, scheme);
    // Order and pauses are part of the contract: a reset, 100 ms, the scheme, 100 ms, then the
    // same clear that clearDisplay() gives for types 2 and 3, with no pause after it.
    const Writes expected = {
        {hex("1B 5B 30 6D"), 100}, {scheme, 100}, {hex("1B 5B 48 1B 5B 4A"), 0}};
    const Writes writes = commands::vgaScheme(item);
    QCOMPARE(writes.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(writes.at(i).bytes.toHex(' '), expected.at(i).bytes.toHex(' '));
        QCOMPARE(writes.at(i).pauseAfterMs, expected.at(i).pauseAfterMs);
    }
    // The scheme's bytes alone must match the middle write of the sequence.
    QCOMPARE(commands::vgaSchemeBytes(item).toHex(' '), scheme.toHex(' '));
}

// No application object is created; the tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(TestCommands)
#include "tst_commands.moc"
