// The INI layer: reading and writing in the Windows profile conventions, in memory and on disk.
#include "core/cp1252.h"
#include "core/errors.h"
#include "settings/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// QTest::addColumn and QFETCH carry cells by meta type, so these column types are declared. The
// macros specialise a template in the global namespace and therefore stand outside the unnamed
// namespace, ahead of the first addColumn that uses them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint32>)
Q_DECLARE_METATYPE(IniDocument::Encoding)

namespace {
// Bytes of a literal, zero bytes included.
template <std::size_t N> QByteArray raw(const char (&text)[N]) {
    // N counts the zero that ends a literal, hence N - 1. The length is passed because the pointer
    // alone would end the text at its first zero byte: "X=\0\r\n" would shrink to "X=".
    return QByteArray(text, N - 1);
}

QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Text in the encoding a byte order mark announces, the mark first; each piece of text is
// encoded on its own, so a test can splice bytes that are no valid text between them.
QByteArray encoded(const QString &encoding, const QString &text) {
    // toLatin1 agrees with Windows-1252 except for the bytes 0x80 to 0x9F, so text passed with
    // "ansi" must keep clear of characters such as €, which would turn into '?'.
    if (encoding == u"ansi")
        return text.toLatin1();
    if (encoding == u"utf-8")
        return text.toUtf8();
    QByteArray bytes;
    // Other names end here as UTF-16, little-endian unless the name is "utf-16be". Code units are
    // split one by one without a check, so ç (0x00E7) becomes E7 00 or 00 E7, and a lone surrogate
    // passes through unchanged, which wideLinesKeptAsRead depends on.
    const bool bigEndian = encoding == u"utf-16be";
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

QByteArray mark(const QString &encoding) {
    if (encoding == u"utf-8")
        return QByteArray("\xEF\xBB\xBF");
    if (encoding == u"utf-16le")
        return QByteArray("\xFF\xFE");
    if (encoding == u"utf-16be")
        return QByteArray("\xFE\xFF");
    return {};
}

// QVERIFY and QCOMPARE leave just this helper when they fail: the failure is recorded, but the
// calling test goes on. The QFile is closed on return, so an IniFile opened afterwards finds the
// bytes on disk.
void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

// QTest calls the private slots through the meta object: a slot ending in _data fills a table, and
// the slot named without that ending then runs once for each row. Tests of IniDocument stay in
// memory; those that need a real file make a QTemporaryDir of their own, so no file is shared
// between tests.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void value_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        // An empty optional means the key was not found, text("") that it was found with nothing
        // behind the equals sign. The rows below keep these two results apart.
        auto text = [](const char *s) { return std::optional<QString>(QString::fromUtf8(s)); };

        QTest::newRow("key=value") << QByteArray("[Geral]\r\nTipo=2\r\n") << "Geral"
                                   << "Tipo" << text("2");
        QTest::newRow("names in any letter case") << QByteArray("[gERAL]\r\ntIPO=2\r\n") << "Geral"
                                                  << "Tipo" << text("2");
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ Geral ]  \r\n \tTipo \t=  2 \t\r\n") << "Geral"
            << "Tipo" << text("2");
        QTest::newRow("lines ending in LF") << QByteArray("[Geral]\nBaud=4\nTipo=2\n") << "Geral"
                                            << "Tipo" << text("2");
        QTest::newRow("lines ending in CR") << QByteArray("[Geral]\rBaud=4\rTipo=2\r") << "Geral"
                                            << "Tipo" << text("2");
        QTest::newRow("last line without its end") << QByteArray("[Geral]\r\nTipo=2") << "Geral"
                                                   << "Tipo" << text("2");
        QTest::newRow("empty value is empty text") << QByteArray("[Geral]\r\nPorta=\r\n") << "Geral"
                                                   << "Porta" << text("");
        QTest::newRow("value of blanks is empty text")
            << QByteArray("[Geral]\r\nPorta=   \r\n") << "Geral"
            << "Porta" << text("");
        QTest::newRow("missing key") << QByteArray("[Geral]\r\nBaud=3\r\n") << "Geral"
                                     << "Tipo" << none;
        QTest::newRow("missing section") << QByteArray("[Outra]\r\nTipo=2\r\n") << "Geral"
                                         << "Tipo" << none;
        QTest::newRow("empty file") << QByteArray() << "Geral"
                                    << "Tipo" << none;
        QTest::newRow("key before any section") << QByteArray("Tipo=2\r\n[Geral]\r\n") << "Geral"
                                                << "Tipo" << none;
        QTest::newRow("key of the next section")
            << QByteArray("[Geral]\r\nBaud=3\r\n[Outra]\r\nTipo=2\r\n") << "Geral"
            << "Tipo" << none;
        QTest::newRow("first of two equal keys")
            << QByteArray("[Geral]\r\nTipo=1\r\nTIPO=2\r\n") << "Geral"
            << "Tipo" << text("1");
        // The search ends with the first section of a name, letter case ignored. The second
        // [geral] holds Tipo, yet the answer is none; setValue follows the same rule and adds a
        // missing key to the first one.
        QTest::newRow("only the first section of a name counts")
            << QByteArray("[Geral]\r\nBaud=3\r\n[geral]\r\nTipo=2\r\n") << "Geral"
            << "Tipo" << none;
        QTest::newRow("double quotes around the value")
            << QByteArray("[Geral]\r\nPorta=\" COM3 \"\r\n") << "Geral"
            << "Porta" << text(" COM3 ");
        QTest::newRow("single quotes around the value")
            << QByteArray("[Geral]\r\nPorta='COM3'\r\n") << "Geral"
            << "Porta" << text("COM3");
        QTest::newRow("quotes that do not pair stay")
            << QByteArray("[Geral]\r\nPorta=\"COM3'\r\n") << "Geral"
            << "Porta" << text("\"COM3'");
        QTest::newRow("one quote alone stays") << QByteArray("[Geral]\r\nPorta=\"\r\n") << "Geral"
                                               << "Porta" << text("\"");
        QTest::newRow("equals sign inside the value")
            << QByteArray("[Geral]\r\nPorta=a=b\r\n") << "Geral"
            << "Porta" << text("a=b");
        // 0x80 is € in Windows-1252, while 0x81 has no character there and is read as U+0081.
        // Reading it as '?' would lose the byte on the way back.
        QTest::newRow("Windows-1252 text")
            << QByteArray("[Geral]\r\nPorta=\xC9\x80\x81\r\n") << "Geral"
            << "Porta" << std::optional<QString>(QStringLiteral(u"É€\u0081"));
        QTest::newRow("section names in Windows-1252")
            << QByteArray("[Configura\xC7\xC3O]\r\nTipo=2\r\n") << QStringLiteral(u"configuração")
            << "Tipo" << text("2");
        QTest::newRow("header without its bracket is no header")
            << QByteArray("[Geral\r\nTipo=2\r\n") << "Geral"
            << "Tipo" << none;
        QTest::newRow("text after the bracket")
            << QByteArray("[Geral] ; main\r\nTipo=2\r\n") << "Geral"
            << "Tipo" << text("2");
        QTest::newRow("commented key is another key")
            << QByteArray("[Geral]\r\n;Tipo=5\r\n") << "Geral"
            << "Tipo" << none;
        QTest::newRow("line without equals sign") << QByteArray("[Geral]\r\nTipo\r\n") << "Geral"
                                                  << "Tipo" << none;
        QTest::newRow("zero byte in another line")
            << raw("[Geral]\r\nX=\0\r\nTipo=2\r\n") << "Geral"
            << "Tipo" << text("2");
    }
    void value() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, expected);
        const IniDocument document(bytes);
        QCOMPARE(document.value(section, key), expected);
        QCOMPARE(document.toBytes(), bytes);
    }

    void setValue_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("empty file gets the section") << QByteArray() << "Tipo"
                                                     << "2" << QByteArray("[Geral]\r\nTipo=2\r\n");
        QTest::newRow("value replaced in its own line")
            << QByteArray("; c\r\n[Geral]\r\nTipo=1\r\nBaud=3\r\n") << "Tipo"
            << "2" << QByteArray("; c\r\n[Geral]\r\nTipo=2\r\nBaud=3\r\n");
        // The line is rebuilt from the file's own spelling of the key, an equals sign and the new
        // value: "  tIPO = 1 " becomes "tIPO=2". The header is left alone.
        QTest::newRow("key keeps the file's spelling, blanks go")
            << QByteArray("[geral]\r\n  tIPO = 1 \r\n") << "Tipo"
            << "2" << QByteArray("[geral]\r\ntIPO=2\r\n");
        QTest::newRow("replaced line keeps its line end")
            << QByteArray("[Geral]\nTipo=1\nBaud=3\n") << "Tipo"
            << "2" << QByteArray("[Geral]\nTipo=2\nBaud=3\n");
        QTest::newRow("only the first of two equal keys")
            << QByteArray("[Geral]\r\nTipo=1\r\nTipo=5\r\n") << "Tipo"
            << "2" << QByteArray("[Geral]\r\nTipo=2\r\nTipo=5\r\n");
        // The new line goes behind the last line of the section that is not blank, so the comment
        // stays above it and the blank line still stands before [Outra].
        QTest::newRow("missing key at the end of its section")
            << QByteArray("[Geral]\r\nBaud=3\r\n; note\r\n\r\n[Outra]\r\nX=1\r\n") << "Tipo"
            << "2" << QByteArray("[Geral]\r\nBaud=3\r\n; note\r\nTipo=2\r\n\r\n[Outra]\r\nX=1\r\n");
        QTest::newRow("missing key in the first section of that name")
            << QByteArray("[Geral]\r\nA=1\r\n[GERAL]\r\nTipo=1\r\n") << "Tipo"
            << "2" << QByteArray("[Geral]\r\nA=1\r\nTipo=2\r\n[GERAL]\r\nTipo=1\r\n");
        // A last line without its end is first given CR LF; otherwise the new text would run on as
        // "[Geral]Tipo=2" and be read as part of the header line.
        QTest::newRow("section header alone") << QByteArray("[Geral]") << "Tipo"
                                              << "2" << QByteArray("[Geral]\r\nTipo=2\r\n");
        QTest::newRow("last line without its end")
            << QByteArray("[Geral]\r\nBaud=3") << "Tipo"
            << "2" << QByteArray("[Geral]\r\nBaud=3\r\nTipo=2\r\n");
        QTest::newRow("missing section at the end of the file")
            << QByteArray("; c\r\n[Outra]\r\nTipo=1\r\n\r\n") << "Tipo"
            << "2" << QByteArray("; c\r\n[Outra]\r\nTipo=1\r\n\r\n[Geral]\r\nTipo=2\r\n");
        QTest::newRow("missing section after a line without its end")
            << QByteArray("[Outra]\r\nX=1") << "Tipo"
            << "2" << QByteArray("[Outra]\r\nX=1\r\n[Geral]\r\nTipo=2\r\n");
        QTest::newRow("empty value") << QByteArray("[Geral]\r\nPorta=COM3\r\n") << "Porta"
                                     << "" << QByteArray("[Geral]\r\nPorta=\r\n");
        QTest::newRow("Windows-1252 text") << QByteArray() << "Porta" << QStringLiteral(u"Ç€")
                                           << QByteArray("[Geral]\r\nPorta=\xC7\x80\r\n");
        // The file turns UTF-16 LE rather than lose the characters.
        QTest::newRow("character outside Windows-1252")
            << QByteArray() << "Porta" << QStringLiteral(u"a✓b😀c")
            << mark(QStringLiteral("utf-16le")) +
                   encoded(QStringLiteral("utf-16le"),
                           QStringLiteral(u"[Geral]\r\nPorta=a✓b😀c\r\n"));
        // Each CR and each LF in the value becomes one '?', so CR LF gives two and the LF alone
        // gives one. Written as they are, they would open a section [X] and end [Geral] early.
        QTest::newRow("line breaks cannot start a line of their own")
            << QByteArray("[Geral]\r\nPorta=COM1\r\n") << "Porta"
            << "COM3\r\n[X]\nTipo=3" << QByteArray("[Geral]\r\nPorta=COM3??[X]?Tipo=3\r\n");
        // The two texts differ in the Tipo line alone: its blanks go, and "; x" goes with them
        // because it belongs to the value. The mark, the bytes that are no valid UTF-8, the mixed
        // line ends and the zero byte before tail must come through.
        QTest::newRow("other lines kept byte for byte")
            << raw("\xEF\xBB\xBF; Configura\xE7\xE3o \xFF\r\n  [Geral]\t\n\r\nTipo = 1 ; x\r"
                   "\n[Outra]\r\nTipo=9\r\n\0tail")
            << "Tipo"
            << "2"
            << raw("\xEF\xBB\xBF; Configura\xE7\xE3o \xFF\r\n  [Geral]\t\n\r\nTipo=2\r"
                   "\n[Outra]\r\nTipo=9\r\n\0tail");
    }
    void setValue() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        IniDocument document(before);
        document.setValue(u"Geral", key, value);
        QCOMPARE(document.toBytes(), after);
    }

    void writesReadBack_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "COM3"
                               << "COM3";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("Windows-1252") << QStringLiteral(u"Ímpar €") << QStringLiteral(u"Ímpar €");
        QTest::newRow("outside the code page") << QStringLiteral(u"Ω1") << QStringLiteral(u"Ω1");
    }
    void writesReadBack() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        IniDocument document(QByteArray("[Outra]\r\nPorta=x\r\n"));
        document.setValue(u"Geral", u"Porta", value);
        // A later write to another key, with the section name in capitals, must not disturb Porta.
        // In the row "outside the code page" it also lands in a document that the first write has
        // already turned into UTF-16.
        document.setValue(u"GERAL", u"Tipo", u"2");
        QCOMPARE(IniDocument(document.toBytes()).value(u"geral", u"porta"),
                 std::optional<QString>(expected));
        QCOMPARE(document.value(u"Outra", u"Porta"), std::optional<QString>(QStringLiteral("x")));
    }

    // Notepad's "Unicode" (UTF-16 LE with a mark), its big-endian twin and UTF-8 with a mark
    // are read and written back in their own encoding; every line not written keeps its bytes.
    void encodings_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<IniDocument::Encoding>("detected");
        QTest::newRow("Windows-1252") << "ansi" << IniDocument::Encoding::Ansi;
        QTest::newRow("UTF-8 with a mark") << "utf-8" << IniDocument::Encoding::Utf8;
        QTest::newRow("UTF-16 LE (Notepad's Unicode)")
            << "utf-16le" << IniDocument::Encoding::Utf16LE;
        QTest::newRow("UTF-16 BE") << "utf-16be" << IniDocument::Encoding::Utf16BE;
    }
    void encodings() {
        QFETCH(QString, encoding);
        QFETCH(IniDocument::Encoding, detected);
        // Head, middle and tail mix CR LF, a lone LF and a lone CR, so one document covers all
        // three line ends. The accented letters have the same byte in Latin-1 and Windows-1252,
        // which lets encoded build the "ansi" row.
        const QString head = QStringLiteral(u"; Configuração\r\n[Geral]\r\nTipo=2\r\n");
        const QString middle = QStringLiteral(u"Porta=COM3\r\nNota=café\n");
        const QString tail = QStringLiteral(u"\r\n[Outra]\r\nBaud=7\r");
        const QByteArray before =
            mark(encoding) + encoded(encoding, head + middle) + encoded(encoding, tail);
        IniDocument document(before);
        QCOMPARE(document.encoding(), detected);
        QCOMPARE(document.toBytes(), before);
        QCOMPARE(document.value(u"geral", u"tipo"), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(document.value(u"Geral", u"Nota"),
                 std::optional<QString>(QStringLiteral(u"café")));
        QCOMPARE(document.value(u"Outra", u"Baud"), std::optional<QString>(QStringLiteral("7")));

        // One write for each path: Tipo is replaced in place, NBits is added behind Nota and
        // before the blank line, and Nova is a new section at the end. The CR behind Baud=7 counts
        // as a line end, so nothing is put between it and [Nova].
        document.setValue(u"Geral", u"Tipo", u"1");
        document.setValue(u"Geral", u"NBits", u"7");
        document.setValue(u"Nova", u"Chave", u"x");
        const QByteArray after =
            mark(encoding) +
            encoded(encoding, QStringLiteral(u"; Configuração\r\n[Geral]\r\nTipo=1\r\n") + middle +
                                  QStringLiteral("NBits=7\r\n")) +
            encoded(encoding, tail + QStringLiteral("[Nova]\r\nChave=x\r\n"));
        QCOMPARE(document.toBytes(), after);
        QCOMPARE(IniDocument(after).value(u"Geral", u"NBits"),
                 std::optional<QString>(QStringLiteral("7")));
    }

    // A value Windows-1252 cannot hold would come back as '?': the file turns UTF-16 LE with its
    // mark, every line kept in its characters (also those of the code page's upper half).
    void valueOutsideTheCodePageWidensTheFile_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("Polish") << QStringLiteral(u"Łukasz");
        QTest::newRow("Greek") << QStringLiteral(u"Σωκράτης");
        QTest::newRow("emoji") << QStringLiteral(u"Ana 🙂");
    }
    void valueOutsideTheCodePageWidensTheFile() {
        QFETCH(QString, value);
        // € and ‰ are the bytes 0x80 and 0x89 in Windows-1252 but U+20AC and U+2030 in UTF-16.
        // Widening must therefore decode the untouched lines through the code page; padding each
        // byte with a zero would change these characters. The "ansi" branch of encoded could not
        // build this text.
        const QByteArray before = cp1252::encode(
            QStringLiteral(u"; Configuração € ‰\r\n[Geral]\r\nTipo=2\r\n\r\n[Guiado]\r\n"
                           u"Bancada=Bancada 3\r\n"));
        IniDocument document(before);
        QCOMPARE(document.encoding(), IniDocument::Encoding::Ansi);
        document.setValue(u"Guiado", u"Operador", value);
        QCOMPARE(document.toBytes(),
                 mark(QStringLiteral("utf-16le")) +
                     encoded(QStringLiteral("utf-16le"),
                             QStringLiteral(u"; Configuração € ‰\r\n[Geral]\r\nTipo=2\r\n\r\n"
                                            u"[Guiado]\r\nBancada=Bancada 3\r\nOperador=") +
                                 value + QStringLiteral("\r\n")));
        const IniDocument back(document.toBytes());
        QCOMPARE(back.value(u"Guiado", u"Operador"), std::optional<QString>(value));
        QCOMPARE(back.value(u"Geral", u"Tipo"), std::optional<QString>(QStringLiteral("2")));
        // A value the code page holds leaves a Windows-1252 file as it is.
        IniDocument plain(before);
        plain.setValue(u"Guiado", u"Operador", u"João");
        QCOMPARE(plain.encoding(), IniDocument::Encoding::Ansi);
    }

    // A line a write leaves alone keeps its bytes even where they are no valid text: a lone
    // surrogate in UTF-16, an odd last byte.
    void wideLinesKeptAsRead_data() {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("LE") << "utf-16le";
        QTest::newRow("BE") << "utf-16be";
    }
    void wideLinesKeptAsRead() {
        QFETCH(QString, encoding);
        // 0xD800 is the first half of a surrogate pair with no second half behind it. Decoding the
        // line and encoding it again could put a replacement character in its place, so untouched
        // lines have to be kept as bytes.
        const QByteArray lone = encoded(encoding, QString(QChar(0xD800)));
        // The single byte 0x41 makes the file an odd number of bytes long, so it cannot form a
        // UTF-16 code unit. It is not part of the Tipo value and must stay last.
        const QByteArray before = mark(encoding) + encoded(encoding, QStringLiteral("; x")) + lone +
                                  encoded(encoding, QStringLiteral("\r\n[Geral]\r\nTipo=2")) +
                                  QByteArray("\x41");
        IniDocument document(before);
        QCOMPARE(document.toBytes(), before);
        // The Tipo line has no end of its own, so adding Baud first closes it with CR LF. Both
        // lines must land ahead of the odd byte: behind it, each code unit would be shifted by one
        // byte.
        document.setValue(u"Geral", u"Tipo", u"3");
        document.setValue(u"Geral", u"Baud", u"4");
        QCOMPARE(document.toBytes(),
                 mark(encoding) + encoded(encoding, QStringLiteral("; x")) + lone +
                     encoded(encoding, QStringLiteral("\r\n[Geral]\r\nTipo=3\r\nBaud=4\r\n")) +
                     QByteArray("\x41"));
    }

    // The whole file goes back in its own encoding, not ASCII appended to UTF-16.
    void updateFileKeepsEncoding() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        const QString encoding = QStringLiteral("utf-16le");
        writeBytes(path, mark(encoding) +
                             encoded(encoding, QStringLiteral(u"[Geral]\r\nPorta=COM4\r\n")));
        {
            // The file holds COM4, the default is COM1 and the new value is COM5, so a file
            // misread as single bytes would show up as COM1. The block ends ini before the file is
            // compared.
            IniFile ini(path);
            QCOMPARE(ini.readString(u"Geral", u"Porta", QStringLiteral("COM1")),
                     QStringLiteral("COM4"));
            ini.writeString(u"Geral", u"Porta", u"COM5");
            ini.writeInteger(u"Geral", u"Tipo", 2);
            ini.updateFile();
        }
        QCOMPARE(readBytes(path),
                 mark(encoding) +
                     encoded(encoding, QStringLiteral(u"[Geral]\r\nPorta=COM5\r\nTipo=2\r\n")));
    }

    void integer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint32>>("expected");
        const std::optional<qint32> none;
        QTest::newRow("decimal") << "3" << std::optional<qint32>(3);
        QTest::newRow("negative") << "-1" << std::optional<qint32>(-1);
        QTest::newRow("plus sign") << "+7" << std::optional<qint32>(7);
        QTest::newRow("leading zeros") << "007" << std::optional<qint32>(7);
        QTest::newRow("0x") << "0x4" << std::optional<qint32>(4);
        QTest::newRow("0X, capital digits") << "0X1F" << std::optional<qint32>(31);
        QTest::newRow("dollar") << "$1f" << std::optional<qint32>(31);
        QTest::newRow("signed hexadecimal") << "-0x10" << std::optional<qint32>(-16);
        // The limits count the sign: 2147483648 fits with a minus in front and is refused without
        // one in "too large". The digits therefore cannot be put in a qint32 before the sign is
        // applied.
        QTest::newRow("smallest") << "-2147483648" << std::optional<qint32>(INT_MIN);
        QTest::newRow("largest") << "2147483647" << std::optional<qint32>(INT_MAX);
        QTest::newRow("empty") << "" << none;
        QTest::newRow("word") << "fast" << none;
        QTest::newRow("trailing letters") << "12abc" << none;
        QTest::newRow("decimal point") << "1.5" << none;
        QTest::newRow("bare x") << "x4" << none;
        QTest::newRow("signed bare x") << "-x4" << none;
        QTest::newRow("0x alone") << "0x" << none;
        QTest::newRow("dollar alone") << "$" << none;
        QTest::newRow("sign alone") << "-" << none;
        // iniInteger trims nothing itself. IniDocument::value has already removed the blanks
        // around a bare value, but one inside quotes, as in K=" 5", reaches this function and is
        // refused.
        QTest::newRow("leading blank") << " 5" << none;
        QTest::newRow("too large") << "2147483648" << none;
        // This is 4294967296, whose low 32 bits are zero: cut to 32 bits it would pass for 0.
        QTest::newRow("too large in hexadecimal") << "0x100000000" << none;
        QTest::newRow("other digits") << QStringLiteral(u"٣") << none;
    }
    void integer() {
        QFETCH(QString, text);
        QFETCH(std::optional<qint32>, expected);
        QCOMPARE(iniInteger(text), expected);
    }

    void fileDefaults_data() {
        QTest::addColumn<QByteArray>("bytes"); // "-" for no file
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint32>("integer");
        QTest::newRow("no file") << QByteArray("-") << "def" << 42;
        QTest::newRow("no section") << QByteArray("[X]\r\nK=1\r\n") << "def" << 42;
        QTest::newRow("no key") << QByteArray("[S]\r\nJ=1\r\n") << "def" << 42;
        // Text and number part ways here: an empty value is still a value, so readString gives ""
        // and not "def", while readInteger finds no number and returns 42.
        QTest::newRow("empty value") << QByteArray("[S]\r\nK=\r\n") << "" << 42;
        QTest::newRow("word") << QByteArray("[S]\r\nK=abc\r\n") << "abc" << 42;
        QTest::newRow("integer") << QByteArray("[s]\r\nk=$A\r\n") << "$A" << 10;
    }
    void fileDefaults() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(qint32, integer);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        if (bytes != "-")
            writeBytes(path, bytes);
        // A missing file is no error for the constructor; it behaves like an empty one, and both
        // reads return their defaults.
        const IniFile ini(path);
        QCOMPARE(ini.readString(u"S", u"K", QStringLiteral("def")), text);
        QCOMPARE(ini.readInteger(u"S", u"K", 42), integer);
    }

    void updateFileCreatesAndKeeps() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        {
            IniFile ini(path);
            ini.writeInteger(u"S", u"A", -1);
            ini.writeString(u"S", u"B", u"x");
            // Nothing reaches the disk before the update.
            QVERIFY(!QFile::exists(path));
            ini.updateFile();
        }
        QCOMPARE(readBytes(path), QByteArray("[S]\r\nA=-1\r\nB=x\r\n"));
        // Lines new to the file end in CR LF even where the others end in LF, as A=7 shows. A must
        // be added to [S] although [T] has a line with that key, and the A=1 there stays.
        writeBytes(path, "; top\n[S]\nB=x\n[T]\nA=1\n");
        IniFile ini(path);
        ini.writeInteger(u"S", u"A", 7);
        ini.updateFile();
        QCOMPARE(readBytes(path), QByteArray("; top\n[S]\nB=x\nA=7\r\n[T]\nA=1\n"));
        // The listing includes hidden entries, so a temporary or backup file left beside
        // Config.ini by updateFile would make this fail.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Config.ini")});
    }

    void updateFileFailsOnFolder() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        // A folder under the file's name makes the write fail for whichever user runs the test;
        // removed write permission would not stop an administrator or root.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Config.ini")));
        IniFile ini(path);
        QCOMPARE(ini.readString(u"Geral", u"Porta", QStringLiteral("COM1")),
                 QStringLiteral("COM1"));
        ini.writeInteger(u"Geral", u"Tipo", 1);
        try {
            ini.updateFile();
            QFAIL("no error raised");
        } catch (const EIniFileException &error) {
            QCOMPARE(QString::fromStdString(error.what()),
                     QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
        }
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).isEmpty());
    }

    void relativePathReportedInFull() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Config.ini")));
        // The current folder belongs to the whole process, so it is saved here and put back before
        // the comparison. A failing QCOMPARE returns at once and would otherwise leave the process
        // in a folder that QTemporaryDir deletes.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QString text;
        try {
            IniFile ini(QStringLiteral("Config.ini"));
            // No value was written, yet updateFile is expected to try the disk and fail. If it
            // raised nothing, text would stay empty and the comparison would fail.
            ini.updateFile();
        } catch (const EIniFileException &error) {
            text = QString::fromStdString(error.what());
        }
        QDir::setCurrent(previous);
        // The path as the system writes it (backslashes on Windows).
        QCOMPARE(text,
                 QStringLiteral("Unable to write to ") +
                     QDir::toNativeSeparators(
                         QFileInfo(dir.filePath(QStringLiteral("Config.ini"))).absoluteFilePath()));
    }
};

// The tests run with a QCoreApplication, so no display is needed. The moc file has to be included
// below because a class with Q_OBJECT is defined in a .cpp file; without it the meta object would
// be missing at link time.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
