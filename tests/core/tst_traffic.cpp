// The traffic monitor's lines: the name of every control byte, the Windows-1252 reading of
// the others, the wrapping of long writes, the sources, the times, the notes and failures,
// and the bounded log with its count of dropped lines.
#include "core/traffic.h"
#include "core/trafficlog.h"

#include <QTest>

// The data tables pass whole entries and kinds through addColumn and QFETCH, which find a column's
// type through its metatype. The declarations stand at global scope, before the first use.
Q_DECLARE_METATYPE(traffic::Entry)
Q_DECLARE_METATYPE(traffic::Entry::Kind)

using traffic::Entry;

namespace {
// Where the columns of a byte line start.
constexpr int kHexColumn = 12 + 2 + 2 + 2 + traffic::kSourceWidth + 2;
// Sixteen bytes take 16 * 3 - 1 = 47 characters of hex, as the last has no space after it, and two
// blanks follow. With the 26 characters that the exact lines below give the source, hex starts at
// column 46 and the reading at 95.
constexpr int kReadableColumn = kHexColumn + 16 * 3 - 1 + 2;

// For bytes, text holds the source: the caption of the command that sent them. The time is in
// microseconds, so 12345 prints as 12.345. clockMs keeps its default, which is enough for the
// tests that print the time since the connection.
Entry sent(const QByteArray &bytes, const QString &source, qint64 us = 0) {
    Entry e;
    e.kind = Entry::Sent;
    e.sinceConnectUs = us;
    e.bytes = bytes;
    e.text = source;
    return e;
}

// text stays empty, since what arrives has no source, and the row then shows blanks in that
// column.
Entry received(const QByteArray &bytes, qint64 us = 0) {
    Entry e;
    e.kind = Entry::Received;
    e.sinceConnectUs = us;
    e.bytes = bytes;
    return e;
}

// Here text is the message itself and bytes stays empty. A time of -1 stands for an entry made
// outside a connection.
Entry note(Entry::Kind kind, const QString &text, qint64 us = 0) {
    Entry e;
    e.kind = kind;
    e.sinceConnectUs = us;
    e.text = text;
    return e;
}

// The letters A to Z over and over: printable, so the reading equals the bytes. As 26 is no
// multiple of 16, neighbouring rows differ (they start at A, Q, G), and a row repeated or out of
// place shows up.
QByteArray counting(int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(0x41 + i % 26));
    return bytes;
}
} // namespace

// Each slot runs once for every row that the slot of the same name ending in _data adds; a slot
// without one runs once. The first half tests the text functions alone, the slots named log test
// the storage, and no test leaves state for another.
class TestTraffic : public QObject {
    Q_OBJECT
private slots:
    void controlName_data();
    void controlName();
    void readable_data();
    void readable();
    void exactLines_data();
    void exactLines();
    void wrapping_data();
    void wrapping();
    void sourcesLineUp_data();
    void sourcesLineUp();
    void times_data();
    void times();
    void notesAndFailures_data();
    void notesAndFailures();
    void droppedLine_data();
    void droppedLine();

    void logKeepsTheLastLines_data();
    void logKeepsTheLastLines();
    void logBoundInBytes();
    void logAtItsRealBounds();
    void logRows();
    void logClear();
    void logKeepsBytesWhole_data();
    void logKeepsBytesWhole();
    void logSharesOnlyCompactBytes();
};

// All 256 byte values are tried, so a name given to a byte that should have none fails as well.
void TestTraffic::controlName_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("name");
    // Indexed by the byte value, so the order is the table: entry 0x1B, the 28th, is ESC.
    const char *names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                           "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    for (int byte = 0; byte < 256; ++byte) {
        // Left empty for everything but 00 to 1F and 7F. That includes 80 to 9F, which are mostly
        // printable in Windows-1252.
        QString name;
        if (byte < 32)
            name = QString::fromLatin1(names[byte]);
        else if (byte == 0x7F)
            name = QStringLiteral("DEL");
        QTest::addRow("%02X", byte) << byte << name;
    }
}

void TestTraffic::controlName() {
    QFETCH(int, byte);
    QFETCH(QString, name);
    // The cast keeps 80 to FF positive; where char is signed, a plain char would make 0xFF into
    // -1.
    QCOMPARE(traffic::controlName(static_cast<unsigned char>(byte)), name);
    // The reading of a control byte is its name in brackets.
    if (!name.isEmpty())
        QCOMPARE(traffic::readable(QByteArray(1, char(byte))), u'<' + name + u'>');
}

void TestTraffic::readable_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("clear display") << QByteArray::fromHex("1B 41") << QStringLiteral("<ESC>A");
    QTest::newRow("message and CR LF")
        << QByteArray("Teste\r\n") << QStringLiteral("Teste<CR><LF>");
    // Given as hex because a string literal turned into a QByteArray would end at its zero byte
    // and the case would lose it.
    QTest::newRow("mode 0, a zero byte")
        << QByteArray::fromHex("1B 47 00") << QStringLiteral("<ESC>G<NUL>");
    // The blank between the two backspaces is a real byte, 20, and reads as itself, not as a
    // separator.
    QTest::newRow("echo of backspace")
        << QByteArray::fromHex("08 20 08") << QStringLiteral("<BS> <BS>");
    QTest::newRow("DEL and TAB") << QByteArray::fromHex("7F 09") << QStringLiteral("<DEL><HT>");
    QTest::newRow("space and tilde") << QByteArray(" ~") << QStringLiteral(" ~");
    QTest::newRow("accented") << QByteArray::fromHex("41 E7 E3 6F") << QStringLiteral("Ação");
    // The 27 bytes of this range that Windows-1252 assigns. Latin-1 has control codes here, so a
    // plain fromLatin1 would fail this row: 80 has to read as the euro sign.
    QTest::newRow("80 to 9F, defined")
        << QByteArray::fromHex("80 82 83 84 85 86 87 88 89 8A 8B 8C 8E 91 92 93 94 95 96 97 98 "
                               "99 9A 9B 9C 9E 9F")
        << QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
    // The other five of the 32. They show their hex value in brackets, so that a reader can still
    // tell which byte it was.
    QTest::newRow("undefined in Windows-1252")
        << QByteArray::fromHex("81 8D 8F 90 9D") << QStringLiteral("<81><8D><8F><90><9D>");
    // From A0 up Windows-1252 and Latin-1 agree. The no-break space is written as an escape
    // because it would look like a plain blank here.
    QTest::newRow("A0 to FF") << QByteArray::fromHex("A0 A9 BA C7 D7 E9 F7 FF")
                              << QStringLiteral("\u00A0©ºÇ×é÷ÿ");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestTraffic::readable() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(traffic::readable(bytes), expected);
}

// The expected lines are written out in full instead of being built from the column constants, so
// a change of layout fails here even when the constants change with it.
void TestTraffic::exactLines_data() {
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QStringList>("expected");
    // 12345 microseconds become 12.345 milliseconds, right-aligned in 12 characters. The hex of a
    // short row is padded to its full 47, which keeps the readings in one column.
    QTest::newRow("Limpa Display")
        << sent(QByteArray::fromHex("1B 41"), QStringLiteral("Limpa Display"), 12345)
        << QStringList{QStringLiteral("      12.345  TX  Limpa Display               1B 41   "
                                      "                                         <ESC>A")};
    QTest::newRow("received, no source")
        << received(QByteArray::fromHex("41 42 0D"), 1500000)
        << QStringList{QStringLiteral("    1500.000  RX                              41 42 0D"
                                      "                                         AB<CR>")};
    // The letters C and R, 43 52, read as CR without brackets; the single byte 0D reads as <CR>.
    // The brackets are what tells the two apart.
    QTest::newRow("echo") << sent(QByteArray("CR"), QStringLiteral("eco"), 7)
                          << QStringList{QStringLiteral(
                                 "       0.007  TX  eco                         43 52   "
                                 "                                         CR")};
    // "Teste de Escrita" is exactly 16 characters, so the carriage return is the 17th byte and
    // goes to a second row alone.
    QTest::newRow("17 bytes wrap after 16")
        << sent(QByteArray("Teste de Escrita\r"), QStringLiteral("Envia Mensagem"), 1000)
        << QStringList{QStringLiteral("       1.000  TX  Envia Mensagem              54 65 73 74 "
                                      "65 20 64 65 20 45 73 63 72 69 74 61  Teste de Escrita"),
                       QStringLiteral("                                              0D      "
                                      "                                         <CR>")};
    // No bytes still make one row. The blanks are 12 to fill the source column after the 14
    // characters of the caption, 2 between columns, 47 of empty hex and 2 more.
    QTest::newRow("empty write") << sent(QByteArray(), QStringLiteral("Envia Mensagem"), 2000)
                                 << QStringList{QStringLiteral("       2.000  TX  Envia Mensagem") +
                                                QString(12 + 2 + 47 + 2, u' ') +
                                                QStringLiteral("(nenhum byte)")};
    // A note has no source or hex column: its text starts right after the mark, at column 18.
    QTest::newRow("note") << note(Entry::Note, QStringLiteral("Desconectado"), 3000)
                          << QStringList{QStringLiteral("       3.000  --  Desconectado")};
    // The time -1 prints as a dash, and the text runs on past the width of a byte row without
    // being wrapped or cut.
    QTest::newRow("failure outside a connection")
        << note(Entry::Failure,
                QStringLiteral("Falha na escrita de 4 bytes (Reset Conf.): WriteFile function "
                               "failed (win error code: 6)"),
                -1)
        << QStringList{
               QStringLiteral("           -  !!  Falha na escrita de 4 bytes (Reset Conf.): "
                              "WriteFile function failed (win error code: 6)")};
}

// rowCount has to equal the number of lines that rows builds, for every kind of entry.
void TestTraffic::exactLines() {
    QFETCH(Entry, entry);
    QFETCH(QStringList, expected);
    QCOMPARE(traffic::rows(entry, traffic::Clock::SinceConnect), expected);
    QCOMPARE(traffic::rowCount(entry), expected.size());
}

// The row count is the size divided by 16, rounded up: 37 bytes give 16 + 16 + 5, three rows. 16,
// 32 and 4096 check that a full last row brings no empty one after it. Size 0 is left to the exact
// lines, as its reading is a message and not the bytes.
void TestTraffic::wrapping_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("rows");
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("15") << 15 << 1;
    QTest::newRow("16") << 16 << 1;
    QTest::newRow("17") << 17 << 2;
    QTest::newRow("32") << 32 << 2;
    QTest::newRow("37, Imprime na Serial") << 37 << 3;
    QTest::newRow("4096, a full input queue") << 4096 << 256;
}

// Each row carries the next 16 bytes: its hex and its reading, in their columns; the rows
// after the first leave the time, direction and source blank.
void TestTraffic::wrapping() {
    QFETCH(int, size);
    QFETCH(int, rows);
    const QByteArray bytes = counting(size);
    // The source must have no effect on the wrapping, so both directions go through the same
    // checks.
    for (const Entry &entry : {sent(bytes, QStringLiteral("eco"), 5), received(bytes, 5)}) {
        const QStringList lines = traffic::rows(entry, traffic::Clock::SinceConnect);
        QCOMPARE(lines.size(), rows);
        QCOMPARE(traffic::rowCount(entry), rows);
        QByteArray fromHex;
        QString fromReadable;
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            // mid stops at the end of the array: with 17 bytes the second part is a single byte.
            const QByteArray part = bytes.mid(i * 16, 16);
            // Trimmed because a short last row is padded to the full width of the hex column.
            QCOMPARE(line.mid(kHexColumn, 47).trimmed(),
                     QString::fromLatin1(part.toHex(' ').toUpper()));
            // Taken to the end of the line and not trimmed, so blanks trailing after the reading
            // would fail.
            QCOMPARE(line.mid(kReadableColumn), QString::fromLatin1(part));
            if (i > 0)
                QCOMPARE(line.left(kHexColumn), QString(kHexColumn, u' '));
            // fromHex skips the spaces between the pairs, so the column can be read back as it
            // stands.
            fromHex += QByteArray::fromHex(line.mid(kHexColumn, 47).toLatin1());
            fromReadable += line.mid(kReadableColumn);
        }
        // Put together again, the rows give the whole write, with no byte lost or repeated where
        // one row ends and the next begins.
        QCOMPARE(fromHex, bytes);
        QCOMPARE(fromReadable, QString::fromLatin1(bytes));
    }
}

// The longest caption, "Fundo Preto - Fonte Branco", has 26 characters and fills the column. A
// longer one added here needs a wider kSourceWidth.
void TestTraffic::sourcesLineUp_data() {
    QTest::addColumn<QString>("source");
    for (const char *name :
         {"Envia Mensagem", "Limpa Display", "Apaga", "Acende", "Modo 0", "Modo 1", "Modo 2",
          "Modo 3", "Reset Conf.", "Fundo Preto - Fonte Branco", "Fundo Branco - Fonte Azul",
          "Fundo Verde - Fonte Preto", "Imprime na Serial", "Imprime na Paralela", "eco"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

// Every caption a command goes out under is named in full and leaves the bytes in their column.
void TestTraffic::sourcesLineUp() {
    QFETCH(QString, source);
    const QString line = traffic::row(sent(QByteArray::fromHex("1B 5B 30 6D"), source, 100000), 0,
                                      traffic::Clock::SinceConnect);
    QCOMPARE(line.left(18), QStringLiteral("     100.000  TX  "));
    // A caption cut to fit the column would differ from its source here.
    QCOMPARE(line.mid(18, traffic::kSourceWidth).trimmed(), source);
    // Even the longest caption keeps the two blanks before the hex.
    QCOMPARE(line.mid(kHexColumn - 2, 2), QStringLiteral("  "));
    // Four bytes take 11 characters, and 36 blanks bring them to 47. Only ESC is bracketed in the
    // reading; the rest of the sequence is plain text.
    QCOMPARE(line.mid(kHexColumn),
             QStringLiteral("1B 5B 30 6D") + QString(36, u' ') + QStringLiteral("  <ESC>[0m"));
}

// The expected wall clock is clockMs modulo one day, with no shift for a time zone.
void TestTraffic::times_data() {
    QTest::addColumn<qint64>("sinceConnectUs");
    QTest::addColumn<qint64>("clockMs");
    QTest::addColumn<QString>("sinceConnect");
    QTest::addColumn<QString>("wallClock");
    const qint64 day = 24 * 3600 * 1000;
    // About 1.6 million million milliseconds, far beyond 32 bits; day is a qint64 so that the
    // product is too.
    const qint64 someDay = 19000 * day; // a day in 2022, midnight
    // Zero is a real time, the moment of connecting, and must not print as the dash.
    QTest::newRow("at the connection")
        << qint64(0) << someDay << QStringLiteral("0.000") << QStringLiteral("00:00:00.000");
    // The 7089 ms added to 13:45 are 7 seconds and 89 ms, which also checks the zero padding of 07
    // and 089.
    QTest::newRow("under a millisecond")
        << qint64(999) << someDay + 13 * 3600000 + 45 * 60000 + 7089 << QStringLiteral("0.999")
        << QStringLiteral("13:45:07.089");
    // 3723004005 microseconds are 1 h 2 min 3 s and 4.005 ms, more than a signed 32-bit number
    // holds. The time since the connection stays in milliseconds and is not split into hours.
    QTest::newRow("an hour and more")
        << qint64(3723004005) << someDay + day - 1 << QStringLiteral("3723004.005")
        << QStringLiteral("23:59:59.999");
    // Only the time since the connection is missing; the wall clock still shows.
    QTest::newRow("no connection") << qint64(-1) << someDay + 12 * 3600000 << QStringLiteral("-")
                                   << QStringLiteral("12:00:00.000");
    // In C++ the remainder of -1 by a day is -1, so the time of day has to wrap to the last
    // millisecond of the day before.
    QTest::newRow("before 1970") << qint64(5) << -qint64(1) << QStringLiteral("0.005")
                                 << QStringLiteral("23:59:59.999");
}

void TestTraffic::times() {
    QFETCH(qint64, sinceConnectUs);
    QFETCH(qint64, clockMs);
    QFETCH(QString, sinceConnect);
    QFETCH(QString, wallClock);
    Entry entry = note(Entry::Note, QStringLiteral("x"), sinceConnectUs);
    entry.clockMs = clockMs;
    QCOMPARE(traffic::row(entry, 0, traffic::Clock::SinceConnect),
             sinceConnect.rightJustified(12) + QStringLiteral("  --  x"));
    // The wall clock is itself 12 characters, so it needs no padding, and the other columns stay
    // where they are when the reader switches clocks.
    QCOMPARE(traffic::row(entry, 0, traffic::Clock::WallClock),
             wallClock + QStringLiteral("  --  x"));
}

// The texts come from the functions that word them, so each row checks the wording along with the
// mark: -- for a note, !! for a failure.
void TestTraffic::notesAndFailures_data() {
    QTest::addColumn<Entry::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("connected")
        << Entry::Note
        << traffic::connectedText(QStringLiteral("COM3 (/dev/ttyS2), 9600 baud, 8N1"))
        << QStringLiteral("--  Conectado: COM3 (/dev/ttyS2), 9600 baud, 8N1");
    QTest::newRow("disconnected") << Entry::Note << traffic::disconnectedText()
                                  << QStringLiteral("--  Desconectado");
    QTest::newRow("open error")
        << Entry::Failure
        << traffic::openFailedText(QStringLiteral("COM9"),
                                   QStringLiteral("Unable to open /dev/ttyS8: No such file"))
        << QStringLiteral("!!  Erro de abertura de COM9: Unable to open /dev/ttyS8: No such file");
    QTest::newRow("write error")
        << Entry::Failure
        << traffic::writeFailedText(QStringLiteral("Limpa Display"), 2,
                                    QStringLiteral("WriteFile function failed (win error code: 5)"))
        << QStringLiteral("!!  Falha na escrita de 2 bytes (Limpa Display): WriteFile function "
                          "failed (win error code: 5)");
    // One byte takes the singular, and without a source the brackets go too, instead of staying
    // there empty.
    QTest::newRow("write error of one byte, no source")
        << Entry::Failure
        << traffic::writeFailedText(QString(), 1, QStringLiteral("WriteFile function failed"))
        << QStringLiteral("!!  Falha na escrita de 1 byte: WriteFile function failed");
    // The number sent comes before the total: 1 of 3.
    QTest::newRow("write cut short")
        << Entry::Failure << traffic::writeIncompleteText(QStringLiteral("Modo 2"), 1, 3)
        << QStringLiteral("!!  Escrita incompleta (Modo 2): 1 de 3 bytes enviados no tempo "
                          "limite; o resto foi descartado");
    QTest::newRow("read error") << Entry::Failure
                                << traffic::readFailedText(
                                       QStringLiteral("ReadFile function failed"))
                                << QStringLiteral("!!  Falha na leitura: ReadFile function failed");
    QTest::newRow("device gone")
        << Entry::Failure
        << traffic::deviceLostText(QStringLiteral("ReadFile function failed (win error code: 5)"))
        << QStringLiteral("!!  Dispositivo perdido: ReadFile function failed (win error code: 5)");
    QTest::newRow("close refused")
        << Entry::Failure << traffic::closeFailedText(QStringLiteral("PurgeComm function failed"))
        << QStringLiteral("!!  Falha ao desconectar: PurgeComm function failed");
    // CR and LF each turn into a blank, hence the two in the expected text. A break left in would
    // make two lines of an entry that counts as one row.
    QTest::newRow("line breaks stay on the line")
        << Entry::Failure << QStringLiteral("Erro ao abrir a porta.\r\nVerifique")
        << QStringLiteral("!!  Erro ao abrir a porta.  Verifique");
}

void TestTraffic::notesAndFailures() {
    QFETCH(Entry::Kind, kind);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const Entry entry = note(kind, text, 250);
    QCOMPARE(traffic::rowCount(entry), 1);
    QCOMPARE(traffic::rows(entry, traffic::Clock::SinceConnect),
             QStringList{QStringLiteral("       0.250  ") + expected});
}

// The singular for one, the plural for more; large counts have no thousands separator.
void TestTraffic::droppedLine_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << qint64(1) << QStringLiteral("1 linha anterior descartada");
    QTest::newRow("many") << qint64(1234567)
                          << QStringLiteral("1234567 linhas anteriores descartadas");
}

void TestTraffic::droppedLine() {
    QFETCH(qint64, count);
    QFETCH(QString, expected);
    // The line has no time of its own: 12 blanks stand in that column, so the mark lines up with
    // those of the entries.
    QCOMPARE(traffic::droppedLine(count), QString(12, u' ') + QStringLiteral("  --  ") + expected);
}

// The bound is 5 lines. 23 goes round it four times and stops three into the next, so the oldest
// kept is not in the first slot of the ring.
void TestTraffic::logKeepsTheLastLines_data() {
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("kept");
    QTest::newRow("under the bound") << 3 << 3;
    QTest::newRow("at the bound") << 5 << 5;
    QTest::newRow("one over") << 6 << 5;
    QTest::newRow("many rounds over") << 23 << 5;
}

void TestTraffic::logKeepsTheLastLines() {
    QFETCH(int, appended);
    QFETCH(int, kept);
    // A megabyte is far more than these entries hold, so only the bound in lines acts.
    traffic::Log log(5, 1 << 20);
    for (int i = 0; i < appended; ++i)
        log.append(sent(QByteArray(1, char(i)), QStringLiteral("eco"), i));
    QCOMPARE(log.size(), kept);
    QCOMPARE(log.dropped(), qint64(appended - kept));
    // Numbers start at 0 and are never given twice, so before any clear the first number kept
    // equals the count dropped: 18 after 23 lines.
    QCOMPARE(log.firstNumber(), qint64(appended - kept));
    QCOMPARE(log.endNumber(), qint64(appended));
    // The newest, in order, each still whole.
    for (qint64 n = log.firstNumber(); n < log.endNumber(); ++n) {
        // The byte and the time were both set to the entry's number, so an entry found under the
        // wrong number fails.
        QCOMPARE(log.at(n).bytes, QByteArray(1, char(n)));
        QCOMPARE(log.at(n).sinceConnectUs, n);
    }
    // An entry is counted as its bytes plus the characters of its text: 1 and the 3 of "eco".
    QCOMPARE(log.bytes(), qint64(kept * (1 + 3)));
}

// The mirror of the test above: 100 lines are never reached, so only the 40 bytes act.
void TestTraffic::logBoundInBytes() {
    traffic::Log log(100, 40);
    for (int i = 0; i < 10; ++i)
        log.append(received(counting(10), i));
    // Four of ten bytes fit in forty.
    QCOMPARE(log.size(), 4);
    // Exactly the bound is allowed; only going past it drops the oldest.
    QCOMPARE(log.bytes(), qint64(40));
    QCOMPARE(log.dropped(), qint64(6));
    QCOMPARE(log.at(log.firstNumber()).sinceConnectUs, qint64(6));
    // One larger than the bound is kept alone: the newest always shows.
    log.append(received(counting(100), 10));
    QCOMPARE(log.size(), 1);
    // The 6 from before and the 4 that had to make room.
    QCOMPARE(log.dropped(), qint64(10));
    QCOMPARE(log.at(log.firstNumber()).bytes.size(), 100);
    log.append(received(counting(10), 11));
    // Keeping an oversized entry is for the newest only: as soon as another comes, 110 bytes are
    // over 40 and the large one goes.
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(log.firstNumber()).sinceConnectUs, qint64(11));
    // Small ones again: the ring grows back to what fits.
    for (int i = 0; i < 10; ++i)
        log.append(received(counting(5), 12 + i));
    // Eight of five bytes make 40, so the entry of ten and the first two small ones are gone and
    // the oldest is number 14.
    QCOMPARE(log.size(), 8);
    QCOMPARE(log.bytes(), qint64(40));
    for (qint64 n = log.firstNumber(); n < log.endNumber(); ++n)
        QCOMPARE(log.at(n).sinceConnectUs, qint64(14) + (n - log.firstNumber()));
}

// The log of a session: 100 000 lines, and no more bytes than the bound however large the
// reads.
void TestTraffic::logAtItsRealBounds() {
    // Built without arguments, so the default bounds are the ones tested.
    traffic::Log log;
    const QByteArray one("A");
    for (int i = 0; i < traffic::Log::kMaxLines + 7; ++i)
        log.append(sent(one, QString(), i));
    // The lines are one byte each with no source, so the bound in lines is reached well before the
    // one in bytes.
    QCOMPARE(log.size(), traffic::Log::kMaxLines);
    QCOMPARE(log.dropped(), qint64(7));
    QCOMPARE(log.at(log.firstNumber()).sinceConnectUs, qint64(7));
    QCOMPARE(log.at(log.endNumber() - 1).sinceConnectUs, qint64(traffic::Log::kMaxLines + 6));

    // 3000 reads of 4096 bytes are 12,288,000 bytes. The size expected below holds only while that
    // reaches kMaxBytes, so a larger bound needs more reads here.
    const QByteArray read(4096, 'x');
    for (int i = 0; i < 3000; ++i)
        log.append(received(read, i));
    QVERIFY(log.bytes() <= traffic::Log::kMaxBytes);
    QCOMPARE(log.size(), qsizetype(traffic::Log::kMaxBytes / 4096));
    // All that was ever appended, less what is still kept: the count covers drops made by either
    // bound.
    QCOMPARE(log.dropped(), qint64(7 + traffic::Log::kMaxLines + 3000 - log.size()));
}

// A log of four entries, filled and then pushed one further, checked in both directions: from a
// row to its entry and from an entry to its first row.
void TestTraffic::logRows() {
    traffic::Log log(4, 1 << 20);
    // Rows: 1, 3, 1, 2, 1.
    const QList<Entry> entries = {sent(counting(2), QStringLiteral("a")), received(counting(40)),
                                  note(Entry::Note, QStringLiteral("n")),
                                  sent(counting(17), QStringLiteral("b")), received(counting(16))};
    for (int i = 0; i < 4; ++i)
        log.append(entries.at(i));
    // The fifth entry waits: 1 + 3 + 1 + 2 rows so far.
    QCOMPARE(log.rowCount(), 7);
    // Each pair is the entry's number and the row within that entry, so {1, 2} is the third row of
    // the 40-byte read.
    const QList<std::pair<qint64, int>> expected = {{0, 0}, {1, 0}, {1, 1}, {1, 2},
                                                    {2, 0}, {3, 0}, {3, 1}};
    for (int row = 0; row < 7; ++row)
        QCOMPARE(log.entryAtRow(row), expected.at(row));
    // Entries 0 to 2 take 1 + 3 + 1 rows, so entry 3 starts at row 5.
    QCOMPARE(log.firstRowOf(3), 5);

    // The oldest drops: rows count from the new oldest.
    log.append(entries.at(4));
    // One row left and one came. The total hides the change, so the mapping has to be checked
    // again.
    QCOMPARE(log.rowCount(), 7);
    // Entries keep their numbers when rows move up: number 1 is now at row 0.
    const QList<std::pair<qint64, int>> after = {{1, 0}, {1, 1}, {1, 2}, {2, 0},
                                                 {3, 0}, {3, 1}, {4, 0}};
    for (int row = 0; row < 7; ++row)
        QCOMPARE(log.entryAtRow(row), after.at(row));
    QCOMPARE(log.firstRowOf(1), 0);
    QCOMPARE(log.firstRowOf(4), 6);
}

void TestTraffic::logClear() {
    traffic::Log log(3, 1 << 20);
    for (int i = 0; i < 5; ++i)
        log.append(received(counting(1), i));
    // Adds to the count without touching the numbering: 2 dropped here and 10 more make 12, yet
    // the next number is still 5.
    log.addDropped(10);
    QCOMPARE(log.dropped(), qint64(12));
    log.clear();
    QVERIFY(log.isEmpty());
    // The count starts over but the numbers do not, so from here dropped and firstNumber no longer
    // agree.
    QCOMPARE(log.dropped(), qint64(0));
    QCOMPARE(log.bytes(), qint64(0));
    QCOMPARE(log.rowCount(), 0);
    // The numbering goes on, so a reader that pulls by number never takes a line twice.
    QCOMPARE(log.firstNumber(), qint64(5));
    log.append(received(counting(1), 5));
    QCOMPARE(log.firstNumber(), qint64(5));
    QCOMPARE(log.endNumber(), qint64(6));
    QCOMPARE(log.at(5).sinceConnectUs, qint64(5));
}

// The sizes include none at all and the two on either side of kInlineBytes, where a mistake in
// choosing how to keep the bytes would show.
void TestTraffic::logKeepsBytesWhole_data() {
    QTest::addColumn<int>("size");
    for (int size : {0, 1, 6, traffic::Log::kInlineBytes, traffic::Log::kInlineBytes + 1, 37, 4096})
        QTest::addRow("%d bytes", size) << size;
}

// Short or long, each entry reads back as it came, also in slots the ring has reused.
void TestTraffic::logKeepsBytesWhole() {
    QFETCH(int, size);
    traffic::Log log(3, 1 << 20);
    for (int i = 0; i < 10; ++i) {
        QByteArray bytes = counting(size);
        // The number in the first byte tells apart entries of one size; otherwise bytes left over
        // from an earlier one would pass.
        if (size > 0)
            bytes[0] = char(i);
        // Entries three apart differ in kind, so one that takes over a slot, such as 8 after 5,
        // would show a source left behind there.
        log.append(i % 2 ? sent(bytes, QStringLiteral("s%1").arg(i), i) : received(bytes, i));
    }
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.bytes(), qint64(3 * size + 2 * 2)); // two of the three have a source
    for (qint64 n = log.firstNumber(); n < log.endNumber(); ++n) {
        const Entry e = log.at(n);
        QByteArray expected = counting(size);
        if (size > 0)
            expected[0] = char(n);
        QCOMPARE(e.bytes, expected);
        QCOMPARE(e.kind, n % 2 ? Entry::Sent : Entry::Received);
        QCOMPARE(e.text, n % 2 ? QStringLiteral("s%1").arg(n) : QString());
        QCOMPARE(e.sinceConnectUs, n);
    }
}

// A long entry that comes without spare room is kept as it is; one that is a few bytes of a
// large buffer is copied, so the buffer is not held as long as the line is.
void TestTraffic::logSharesOnlyCompactBytes() {
    // The contents are equal whether the buffer is shared or copied, so the copy is told by its
    // address and its capacity.
    traffic::Log log;
    const QByteArray compact = counting(100);
    log.append(received(compact));
    QCOMPARE(log.at(0).bytes.constData(), compact.constData());

    QByteArray slice;
    // 100 bytes in a buffer of 64 KB, like a short read into a large buffer.
    slice.reserve(65536);
    slice.append(counting(100));
    log.append(received(slice));
    QCOMPARE(log.at(1).bytes, slice);
    QVERIFY(log.at(1).bytes.constData() != slice.constData());
    // The kept array has a small buffer of its own, not another large one.
    QVERIFY(log.at(1).bytes.capacity() < 256);
    // The count is of the bytes held, not of the capacity behind them, and neither entry has a
    // source.
    QCOMPARE(log.bytes(), qint64(200));
}

// No application object is made, as the tests are plain calls; one that waits for events or timers
// would need another main.
QTEST_APPLESS_MAIN(TestTraffic)
#include "tst_traffic.moc"
