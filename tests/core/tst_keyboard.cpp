// The ABNT2 keyboard and the decoder of what an RS-232 terminal sends for its keys: each
// character with and without Shift, combined accented letters, control codes, the escape
// sequences whole and split across chunks, a lone ESC settled by the silence, and the codes no
// key explains.
#include "core/cp1252.h"
#include "core/keyboard.h"

#include <QSet>
#include <QTest>

using keyboard::Decoder;
using keyboard::Event;

namespace {

// Spaces between the pairs are allowed, since fromHex skips characters that are not hex digits:
// "1B 5B 41" gives three bytes.
QByteArray hex(const char *bytes) {
    return QByteArray::fromHex(bytes);
}

// Known keys by id, unknown codes as "?" and their hex: one readable line per event.
QStringList describe(const QList<Event> &events) {
    QStringList out;
    for (const Event &e : events) {
        if (e.known)
            out.append(e.keyId);
        else
            out.append(QStringLiteral("?") + keyboard::hexText(e.code));
    }
    return out;
}

// Runs the bytes through a new decoder in one chunk, then flushes. The flush plays the part of the
// silence on the line: it settles a lone ESC or an unfinished sequence, which feed() alone would
// keep waiting.
QList<Event> decodeAll(const QByteArray &bytes) {
    Decoder d;
    QList<Event> events = d.feed(bytes);
    events += d.flush();
    return events;
}

// Every sequence the terminal may send for a key, with the key.
const QList<std::pair<QByteArray, QString>> &sequences() {
    // Shared by the whole, split and reachability tests, so a sequence added here is covered by
    // the three of them. Several sequences may map to one key, as Home does with three.
    static const QList<std::pair<QByteArray, QString>> list{
        {"\x1b[A", "Up"},
        {"\x1b[B", "Down"},
        {"\x1b[C", "Right"},
        {"\x1b[D", "Left"},
        {"\x1bOA", "Up"},
        {"\x1bOB", "Down"},
        {"\x1bOC", "Right"},
        {"\x1bOD", "Left"},
        {"\x1bOP", "F1"},
        {"\x1bOQ", "F2"},
        {"\x1bOR", "F3"},
        {"\x1bOS", "F4"},
        {"\x1b[11~", "F1"},
        {"\x1b[12~", "F2"},
        {"\x1b[13~", "F3"},
        {"\x1b[14~", "F4"},
        {"\x1b[15~", "F5"},
        {"\x1b[17~", "F6"},
        {"\x1b[18~", "F7"},
        {"\x1b[19~", "F8"},
        {"\x1b[20~", "F9"},
        {"\x1b[21~", "F10"},
        {"\x1b[23~", "F11"},
        {"\x1b[24~", "F12"},
        {"\x1b[2~", "Insert"},
        {"\x1b[3~", "Delete"},
        {"\x1b[H", "Home"},
        {"\x1b[1~", "Home"},
        {"\x1bOH", "Home"},
        {"\x1b[F", "End"},
        {"\x1b[4~", "End"},
        {"\x1bOF", "End"},
        {"\x1b[5~", "PgUp"},
        {"\x1b[6~", "PgDn"},
        // With a modifier (xterm): still the same key.
        {"\x1b[1;5A", "Up"},
        {"\x1b[15;2~", "F5"},
        {"\x1bO2P", "F1"},
        {"\x1b[Z", "Tab"}, // Shift+Tab
    };
    return list;
}

} // namespace

// Each test feeds bytes to a Decoder and compares the events with key ids. An event carries the
// key's id, whether it is known and the bytes that caused it. The later tests tie the decoder to
// the drawn layout: ids must match in both directions and the rectangles must fit together.
class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void printable_data();
    void printable();
    void accented_data();
    void accented();
    void control_data();
    void control();
    void sequence_data();
    void sequence();
    void sequenceSplit_data();
    void sequenceSplit();
    void loneEsc();
    void unknown_data();
    void unknown();
    void mixedStream();
    void layoutIds();
    void everyKeyReachable();
    void geometry();
};

void TestKeyboard::printable_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("key");
    // Both cases of a letter light the same key, whose id is the capital. In ASCII the capital
    // lies 32 below the small letter: 'a' is 97 and 'A' is 65.
    for (char c = 'a'; c <= 'z'; ++c) {
        const QString key(QChar(c).toUpper());
        QTest::addRow("%c", c) << QString(QChar(c)) << key;
        QTest::addRow("%c", c - 32) << key << key;
    }
    // The key (its unshifted character) and its shifted one, as printed on an ABNT2 keyboard.
    const QList<std::pair<QString, QString>> pairs{
        {"1", "!"},  {"2", "@"},
        {"3", "#"},  {"4", "$"},
        {"5", "%"},  {"6", QStringLiteral("¨")},
        {"7", "&"},  {"8", "*"},
        {"9", "("},  {"0", ")"},
        {"-", "_"},  {"=", "+"},
        {"'", "\""}, {QStringLiteral("´"), "`"},
        {"[", "{"},  {"~", "^"},
        {"]", "}"},  {"\\", "|"},
        {",", "<"},  {".", ">"},
        {";", ":"},  {"/", "?"},
    };
    // The unshifted character doubles as the key's id, so "!" is expected to light "1", and "1"
    // lights itself.
    for (const auto &[plain, shifted] : pairs) {
        QTest::addRow("%s", qPrintable(plain)) << plain << plain;
        QTest::addRow("shift %s", qPrintable(shifted)) << shifted << plain;
    }
    // The letter loop stops at z, so this key gets its own two rows. Its id is the capital too.
    QTest::addRow("ç") << QStringLiteral("ç") << QStringLiteral("Ç");
    QTest::addRow("Ç") << QStringLiteral("Ç") << QStringLiteral("Ç");
    // The id is the word, since a lone blank would be hard to see in a message.
    QTest::addRow("space") << " "
                           << "Space";
    // The third symbols (Alt Gr).
    const QList<std::pair<QString, QString>> altGr{
        {QStringLiteral("¹"), "1"}, {QStringLiteral("²"), "2"}, {QStringLiteral("³"), "3"},
        {QStringLiteral("£"), "4"}, {QStringLiteral("¢"), "5"}, {QStringLiteral("¬"), "6"},
        {QStringLiteral("§"), "="}, {QStringLiteral("ª"), "["}, {QStringLiteral("º"), "]"},
        {QStringLiteral("°"), "/"},
    };
    for (const auto &[character, key] : altGr)
        QTest::addRow("altgr %s", qPrintable(character)) << character << key;
}

void TestKeyboard::printable() {
    QFETCH(QString, character);
    QFETCH(QString, key);
    const QByteArray code = cp1252::encode(character);
    // Guards the table itself: a character must encode to exactly one Windows-1252 byte, otherwise
    // the events below would not be those of a single code.
    QCOMPARE(code.size(), 1);
    const QList<Event> events = decodeAll(code);
    QCOMPARE(describe(events), QStringList{key});
    // Calling front() is possible here because the comparison above has already left the function
    // if there were no events.
    QCOMPARE(events.front().code, code);
}

// An accented letter arrives as one byte but takes two key presses, so two keys are expected: the
// accent's key, then the letter. Accents that share a key give the same first id, with Shift or
// without: á and à both start with "´", ã and â with "~". The diaeresis is on the 6.
void TestKeyboard::accented_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("keys");
    const QString acute = QStringLiteral("´");
    QTest::addRow("á") << QStringLiteral("á") << QStringList{acute, "A"};
    QTest::addRow("É") << QStringLiteral("É") << QStringList{acute, "E"};
    QTest::addRow("í") << QStringLiteral("í") << QStringList{acute, "I"};
    QTest::addRow("ó") << QStringLiteral("ó") << QStringList{acute, "O"};
    QTest::addRow("ú") << QStringLiteral("ú") << QStringList{acute, "U"};
    QTest::addRow("ý") << QStringLiteral("ý") << QStringList{acute, "Y"};
    QTest::addRow("à (Shift+´)") << QStringLiteral("à") << QStringList{acute, "A"};
    QTest::addRow("È") << QStringLiteral("È") << QStringList{acute, "E"};
    QTest::addRow("ã") << QStringLiteral("ã") << QStringList{"~", "A"};
    QTest::addRow("Õ") << QStringLiteral("Õ") << QStringList{"~", "O"};
    QTest::addRow("ñ") << QStringLiteral("ñ") << QStringList{"~", "N"};
    QTest::addRow("â (Shift+~)") << QStringLiteral("â") << QStringList{"~", "A"};
    QTest::addRow("ê") << QStringLiteral("ê") << QStringList{"~", "E"};
    QTest::addRow("Ô") << QStringLiteral("Ô") << QStringList{"~", "O"};
    QTest::addRow("ü (Shift+6)") << QStringLiteral("ü") << QStringList{"6", "U"};
    QTest::addRow("Ä") << QStringLiteral("Ä") << QStringList{"6", "A"};
    QTest::addRow("ÿ") << QStringLiteral("ÿ") << QStringList{"6", "Y"};
    QTest::addRow("Ÿ") << QStringLiteral("Ÿ") << QStringList{"6", "Y"};
}

void TestKeyboard::accented() {
    QFETCH(QString, character);
    QFETCH(QStringList, keys);
    const QByteArray code = cp1252::encode(character);
    const QList<Event> events = decodeAll(code);
    QCOMPARE(describe(events), keys);
    // Both events carry the same whole byte. For á, which is E1, the "´" event and the "A" event
    // each report E1.
    for (const Event &e : events)
        QCOMPARE(e.code, code);
}

void TestKeyboard::control_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("key");
    QTest::addRow("CR") << hex("0D") << "Enter";
    QTest::addRow("BS") << hex("08") << "Backspace";
    QTest::addRow("DEL") << hex("7F") << "Backspace";
    QTest::addRow("TAB") << hex("09") << "Tab";
    QTest::addRow("space") << hex("20") << "Space";
    QTest::addRow("Ctrl+A") << hex("01") << "A";
    QTest::addRow("Ctrl+C") << hex("03") << "C";
    QTest::addRow("Ctrl+G") << hex("07") << "G";
    // By the Ctrl rule this byte would be J; the key named here takes its place.
    QTest::addRow("LF is Enter, as terminals that end Enter in CR LF send it")
        << hex("0A") << "Enter";
    QTest::addRow("Ctrl+L") << hex("0C") << "L";
    QTest::addRow("Ctrl+N") << hex("0E") << "N";
    QTest::addRow("Ctrl+Q") << hex("11") << "Q";
    QTest::addRow("Ctrl+Z") << hex("1A") << "Z";
}

void TestKeyboard::control() {
    QFETCH(QByteArray, code);
    QFETCH(QString, key);
    const QList<Event> events = decodeAll(code);
    QCOMPARE(describe(events), QStringList{key});
    QCOMPARE(events.front().code, code);
}

void TestKeyboard::sequence_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("key");
    // The rows are named in hex because the codes start with an ESC byte, which does not print.
    for (const auto &[code, key] : sequences())
        QTest::addRow("%s", qPrintable(keyboard::hexText(code))) << code << key;
}

void TestKeyboard::sequence() {
    QFETCH(QByteArray, code);
    QFETCH(QString, key);
    Decoder d;
    // Complete in one chunk: no wait for a flush.
    const QList<Event> events = d.feed(code);
    QCOMPARE(describe(events), QStringList{key});
    QCOMPARE(events.front().code, code);
    // Nothing may be left over after a complete sequence, or the next flush would report the key
    // again or add an unknown code.
    QVERIFY(!d.pending());
    QVERIFY(d.flush().isEmpty());
}

void TestKeyboard::sequenceSplit_data() {
    // The same rows serve both tests, so each sequence is also tried in pieces.
    sequence_data();
}

void TestKeyboard::sequenceSplit() {
    QFETCH(QByteArray, code);
    QFETCH(QString, key);
    // The second key is the "x" appended to the last chunk; its id is the capital.
    const QStringList expected{key, QStringLiteral("X")};
    // Cuts at each inner position, with a new decoder every time so no state carries over. A
    // five-byte sequence such as ESC [ 1 5 ~ is cut after 1, 2, 3 and 4 bytes.
    for (qsizetype at = 1; at < code.size(); ++at) {
        Decoder d;
        const QList<Event> first = d.feed(code.left(at));
        // The first part must give no event yet, not even an Esc, because an event cannot be taken
        // back when the rest arrives.
        QVERIFY2(first.isEmpty(), qPrintable(QStringLiteral("split at %1").arg(at)));
        QVERIFY(d.pending());
        // The next chunk completes it and goes on with an ordinary key.
        const QList<Event> second = d.feed(code.mid(at) + "x");
        QCOMPARE(describe(second), expected);
        // The event must hold the bytes of both chunks joined, not just those of the chunk that
        // completed it.
        QCOMPARE(second.front().code, code);
    }
    // One byte per chunk.
    Decoder d;
    // There is no flush here: the last byte of a sequence has to be enough to end it.
    QList<Event> events;
    for (const char byte : code)
        events += d.feed(QByteArray(1, byte));
    QCOMPARE(describe(events), QStringList{key});
}

void TestKeyboard::loneEsc() {
    Decoder d;
    QVERIFY(d.feed(hex("1B")).isEmpty()); // could be the start of a sequence
    QVERIFY(d.pending());
    // Flushing settles the waiting byte as the Esc key and empties the decoder, so a second flush
    // has nothing to report.
    const QList<Event> flushed = d.flush();
    QCOMPARE(describe(flushed), QStringList{"Esc"});
    QCOMPARE(flushed.front().code, hex("1B"));
    QVERIFY(!d.pending());
    QVERIFY(d.flush().isEmpty());

    // ESC then an ordinary byte, in the same chunk or the next: Esc then that key.
    QCOMPARE(describe(decodeAll(hex("1B 61"))), (QStringList{"Esc", "A"}));
    Decoder split;
    QVERIFY(split.feed(hex("1B")).isEmpty());
    // The following byte cannot continue a sequence, so it settles the ESC at once. Both keys come
    // out of this feed() without a flush.
    QCOMPARE(describe(split.feed(hex("61"))), (QStringList{"Esc", "A"}));
    // Esc pressed twice, then Enter.
    QCOMPARE(describe(decodeAll(hex("1B 1B 0D"))), (QStringList{"Esc", "Esc", "Enter"}));
    // Esc pressed, then an arrow.
    QCOMPARE(describe(decodeAll(hex("1B 1B 5B 41"))), (QStringList{"Esc", "Up"}));
}

void TestKeyboard::unknown_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QStringList>("expected");
    // A well-formed sequence that matches no key is reported whole, as one unknown event.
    // Splitting it would light Esc, "[" and "9", which nobody pressed.
    QTest::addRow("ESC [ 9 9 ~") << hex("1B 5B 39 39 7E") << QStringList{"?1B 5B 39 39 7E"};
    QTest::addRow("F13") << hex("1B 5B 32 35 7E") << QStringList{"?1B 5B 32 35 7E"};
    QTest::addRow("private ESC [ ? 1 ~") << hex("1B 5B 3F 31 7E") << QStringList{"?1B 5B 3F 31 7E"};
    QTest::addRow("ESC O x (keypad)") << hex("1B 4F 78") << QStringList{"?1B 4F 78"};
    // The final A alone does not make this the Up key: a 2 in this place is refused, while the
    // modifier form ESC [ 1 ; 5 A in sequences() is accepted.
    QTest::addRow("ESC [ 2 A") << hex("1B 5B 32 41") << QStringList{"?1B 5B 32 41"};
    QTest::addRow("81") << hex("81") << QStringList{"?81"};
    QTest::addRow("NUL") << hex("00") << QStringList{"?00"};
    QTest::addRow("1C") << hex("1C") << QStringList{"?1C"};
    QTest::addRow("1F") << hex("1F") << QStringList{"?1F"};
    // This byte and the next are real Windows-1252 characters, Š and €, but no key of this layout
    // gives them, so they are unknown like the undefined 81.
    QTest::addRow("S caron") << hex("8A") << QStringList{"?8A"};
    QTest::addRow("euro") << hex("80") << QStringList{"?80"};
    // Each stray byte is an event of its own; they are not gathered into one code.
    QTest::addRow("two unknown bytes") << hex("81 9D") << QStringList{"?81", "?9D"};
    // Unfinished when the line falls silent.
    QTest::addRow("ESC [ 1") << hex("1B 5B 31") << QStringList{"?1B 5B 31"};
    QTest::addRow("ESC O") << hex("1B 4F") << QStringList{"?1B 4F"};
    // Cut short by another ESC or a control byte, which count on their own.
    QTest::addRow("ESC [ ESC [ A") << hex("1B 5B 1B 5B 41") << QStringList{"?1B 5B", "Up"};
    QTest::addRow("ESC [ 2 CR") << hex("1B 5B 32 0D") << QStringList{"?1B 5B 32", "Enter"};
    // Noise that never ends is cut at a bound, not kept waiting for ever.
    QTest::addRow("long") << QByteArray("\x1b[" + QByteArray(14, '1') + "22")
                          << QStringList{"?1B 5B 31 31 31 31 31 31 31 31 31 31 31 31 31 31", "2",
                                         "2"};
}

void TestKeyboard::unknown() {
    QFETCH(QByteArray, code);
    QFETCH(QStringList, expected);
    // In the "long" row ESC, [ and fourteen 1s make 16 bytes, and there the code is cut. The two
    // 2s after it are decoded afresh as ordinary keys, so the decoder recovers after noise.
    const QList<Event> events = decodeAll(code);
    QCOMPARE(describe(events), expected);
    // The flag and the id must agree: a known event has an id, an unknown one has none.
    for (const Event &e : events)
        QCOMPARE(e.known, !e.keyId.isEmpty());
}

void TestKeyboard::mixedStream() {
    // Letters, sequences and single control codes follow one another without a pause. The 13 keys
    // include two for ã, and the 7F between F5 and F1 is Backspace.
    const QByteArray stream = QByteArray("ab\x1b[Ac\r") + cp1252::encode(QStringLiteral("ção")) +
                              QByteArray("\x1b[15~\x7f\x1bOP ");
    const QStringList expected{"A", "B",  "Up",        "C",  "Enter", QStringLiteral("Ç"), "~", "A",
                               "O", "F5", "Backspace", "F1", "Space"};
    QCOMPARE(describe(decodeAll(stream)), expected);
    // Chunked at every size: the same keys.
    for (int size = 1; size <= 5; ++size) {
        Decoder d;
        QList<Event> events;
        for (qsizetype at = 0; at < stream.size(); at += size)
            events += d.feed(stream.mid(at, size));
        events += d.flush();
        QCOMPARE(describe(events), expected);
    }
}

void TestKeyboard::layoutIds() {
    const QStringList ids = keyboard::allKeyIds();
    // A set drops duplicates, so equal sizes mean that no id occurs twice.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    // Gathers the ids of the whole layout, including keys that are drawn but not reported, which
    // allKeyIds() leaves out.
    QSet<QString> everyId;
    for (const keyboard::Key &key : keyboard::layout()) {
        QVERIFY2(!key.id.isEmpty(), qPrintable(key.label));
        QVERIFY2(!everyId.contains(key.id), qPrintable(key.id));
        everyId.insert(key.id);
        // Addresses are compared, not contents: find() must return the layout's own entry, and a
        // copy with equal fields would fail.
        QCOMPARE(keyboard::find(key.id), &key);
        // The two lists must agree both ways: a reported key is among the counted ids, and a key
        // that is not reported is absent from them.
        QCOMPARE(ids.contains(key.id), key.reported);
    }
    QCOMPARE(keyboard::find(QStringLiteral("Nada")), nullptr);
    // The main keys, in layout order: function row, then row by row.
    QCOMPARE(ids.front(), QStringLiteral("Esc"));
    QVERIFY(ids.indexOf("F12") < ids.indexOf("'"));
    QVERIFY(ids.indexOf("'") < ids.indexOf("1"));
    QVERIFY(ids.indexOf("P") < ids.indexOf("A"));
    QVERIFY(ids.indexOf("L") < ids.indexOf("Z"));
    QCOMPARE(ids.back(), QStringLiteral("Right"));
    // Keys a terminal never reports alone are drawn, not counted.
    for (const char *silent : {"ShiftL", "ShiftR", "CtrlL", "AltGr", "CapsLock", "PrtSc"}) {
        QVERIFY2(keyboard::find(silent), silent);
        QVERIFY2(!ids.contains(silent), silent);
    }
}

void TestKeyboard::everyKeyReachable() {
    // Every key any code can light is in the layout, and every counted key can be lit.
    const QStringList ids = keyboard::allKeyIds();
    QSet<QString> reached;
    // Tries each possible single byte. The flush inside decodeAll() matters here: without it 1B
    // would stay pending and Esc would not be reached.
    for (int byte = 0; byte < 256; ++byte) {
        for (const Event &e : decodeAll(QByteArray(1, char(byte)))) {
            // Many bytes match no key, and their empty id would fail the check against the layout
            // below.
            if (e.known)
                reached.insert(e.keyId);
        }
    }
    for (const auto &[code, key] : sequences()) {
        for (const Event &e : decodeAll(code))
            reached.insert(e.keyId);
    }
    // Together the two loops demand that both sets be equal. A key added to the layout as reported
    // needs a code that lights it, and a key added to the decoder needs a place in the layout.
    for (const QString &id : reached)
        QVERIFY2(ids.contains(id), qPrintable(id));
    for (const QString &id : ids)
        QVERIFY2(reached.contains(id), qPrintable(id));
}

void TestKeyboard::geometry() {
    // No two keys overlap and all lie inside the picture.
    const QRectF bounds(QPointF(0, 0), keyboard::layoutSize());
    // Holds rectangles, not keys: a key with a second part, as Enter has, adds two entries. The
    // numbers in the overlap message below are therefore positions in this list.
    QList<QRectF> parts;
    for (const keyboard::Key &key : keyboard::layout()) {
        QVERIFY2(bounds.contains(key.rect), qPrintable(key.id));
        parts.append(key.rect);
        if (!key.lower.isEmpty()) {
            QVERIFY(bounds.contains(key.lower));
            parts.append(key.lower);
        }
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Starting at i + 1 compares each pair once and no rectangle with itself.
        for (qsizetype j = i + 1; j < parts.size(); ++j) {
            const QRectF overlap = parts[i].intersected(parts[j]);
            // Two rectangles overlap only if the shared area has both width and height, so keys
            // that merely touch along an edge pass. The small tolerance absorbs rounding in the
            // positions.
            QVERIFY2(overlap.width() < 1e-9 || overlap.height() < 1e-9,
                     qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
        }
    }
    // The main block is 15 units wide on every row.
    for (const char *rightmost : {"Backspace", "Enter", "ShiftR", "CtrlR"})
        QCOMPARE(keyboard::find(rightmost)->rect.right(), 15.0);
    const keyboard::Key *enter = keyboard::find("Enter");
    // The lower part of Enter ends at the same right edge as the upper one, and its left edge
    // meets the right edge of the "]" key, so there is neither a gap nor an overlap between them.
    QCOMPARE(enter->lower.right(), 15.0);
    QCOMPARE(keyboard::find("]")->rect.right(), enter->lower.left());
}

// No application object is created, so these tests must not depend on an event loop. The silence
// on the line is played by calling flush() directly, not by waiting for a timer.
QTEST_APPLESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
