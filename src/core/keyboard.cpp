#include "core/keyboard.h"

#include "core/cp1252.h"

#include <QHash>

#include <array>

namespace keyboard {

namespace {

constexpr char kEsc = 0x1B;
// Longer than any key's sequence: what grows past it is noise, not a key still arriving.
constexpr qsizetype kMaxSequence = 16;

class Builder {
public:
    QList<Key> keys;

    void row(double y) {
        m_x = 0;
        m_y = y;
    }
    void at(double x) { m_x = x; }
    // A key whose label is its character (letters, digits, symbols).
    void chr(const QString &label, const QString &shifted = {}, const QString &altGr = {}) {
        add({label, label, shifted, altGr, {}, {}, true}, 1);
    }
    void letters(const QString &row) {
        for (const QChar c : row)
            chr(QString(c));
    }
    void named(const QString &id, const QString &label, double width = 1, bool reported = true) {
        add({id, label, {}, {}, {}, {}, reported}, width);
    }
    void add(Key key, double width) {
        key.rect = QRectF(m_x, m_y, width, 1);
        keys.append(key);
        m_x += width;
    }

private:
    double m_x = 0;
    double m_y = 0;
};

QList<Key> buildLayout() {
    Builder b;
    const auto silent = [&b](const QString &id, const QString &label, double width = 1) {
        b.named(id, label, width, false);
    };

    b.row(0);
    b.named("Esc", "Esc");
    for (int i = 1; i <= 12; ++i) {
        // Groups of four, as printed on the keyboard.
        b.at(2 + (i - 1) + ((i - 1) / 4) * 0.5);
        b.named(QStringLiteral("F%1").arg(i), QStringLiteral("F%1").arg(i));
    }
    b.at(15.25);
    silent("PrtSc", "PrtSc");
    silent("ScrLk", "ScrLk");
    silent("Pause", "Pause");

    b.row(1.5);
    b.chr("'", "\"");
    b.chr("1", "!", QStringLiteral("¹"));
    b.chr("2", "@", QStringLiteral("²"));
    b.chr("3", "#", QStringLiteral("³"));
    b.chr("4", "$", QStringLiteral("£"));
    b.chr("5", "%", QStringLiteral("¢"));
    b.chr("6", QStringLiteral("¨"), QStringLiteral("¬"));
    b.chr("7", "&");
    b.chr("8", "*");
    b.chr("9", "(");
    b.chr("0", ")");
    b.chr("-", "_");
    b.chr("=", "+", QStringLiteral("§"));
    b.named("Backspace", "Backspace", 2);
    b.at(15.25);
    b.named("Insert", "Insert");
    b.named("Home", "Home");
    b.named("PgUp", "PgUp");

    b.row(2.5);
    b.named("Tab", "Tab", 1.5);
    b.letters("QWERTYUIOP");
    b.chr(QStringLiteral("´"), "`");
    b.chr("[", "{", QStringLiteral("ª"));
    {
        // ISO Enter: wide on this row, narrower on the next.
        Key enter{"Enter", "Enter", {}, {}, {}, QRectF(13.75, 3.5, 1.25, 1), true};
        b.add(enter, 1.5);
    }
    b.at(15.25);
    b.named("Delete", "Delete");
    b.named("End", "End");
    b.named("PgDn", "PgDn");

    b.row(3.5);
    silent("CapsLock", "Caps Lock", 1.75);
    b.letters(QStringLiteral("ASDFGHJKLÇ"));
    b.chr("~", "^");
    b.chr("]", "}", QStringLiteral("º"));

    b.row(4.5);
    silent("ShiftL", "Shift", 1.25);
    b.chr("\\", "|");
    b.letters("ZXCVBNM");
    b.chr(",", "<");
    b.chr(".", ">");
    b.chr(";", ":");
    b.chr("/", "?", QStringLiteral("°")); // the ABNT2 key beside the right Shift
    silent("ShiftR", "Shift", 1.75);
    b.at(16.25);
    b.named("Up", QStringLiteral("↑"));

    b.row(5.5);
    silent("CtrlL", "Ctrl", 1.25);
    silent("WinL", "Win", 1.25);
    silent("AltL", "Alt", 1.25);
    b.named("Space", "", 6.25);
    silent("AltGr", "Alt Gr", 1.25);
    silent("WinR", "Win", 1.25);
    silent("Menu", "Menu", 1.25);
    silent("CtrlR", "Ctrl", 1.25);
    b.at(15.25);
    b.named("Left", QStringLiteral("←"));
    b.named("Down", QStringLiteral("↓"));
    b.named("Right", QStringLiteral("→"));
    return b.keys;
}

// The keys each byte stands for when it arrives outside an escape sequence; empty: no key.
// Built from the layout's printed characters, so the picture and the decoding cannot disagree.
using ByteTable = std::array<QStringList, 256>;

ByteTable buildByteTable() {
    QHash<char16_t, QString> keyOf; // character -> key
    const auto put = [&keyOf](const QString &text, const QString &id) {
        if (text.size() == 1 && !keyOf.contains(text.at(0).unicode()))
            keyOf.insert(text.at(0).unicode(), id);
    };
    for (const Key &key : layout()) {
        if (!key.reported || key.id != key.label)
            continue; // a named key: no character printed on it
        put(key.label.toLower(), key.id);
        put(key.label.toUpper(), key.id);
        put(key.shifted, key.id);
    }
    // Third symbols last: a character printed plainly on a key belongs to that key.
    for (const Key &key : layout()) {
        if (key.reported && key.id == key.label)
            put(key.altGr, key.id);
    }
    keyOf.insert(u' ', QStringLiteral("Space"));

    // A dead key followed by a letter arrives as the combined letter.
    const QHash<char16_t, char16_t> deadKeyOf{
        {0x0301, u'´'}, {0x0300, u'`'}, {0x0302, u'^'}, {0x0303, u'~'}, {0x0308, u'¨'}};

    ByteTable table;
    for (int byte = 0; byte < 256; ++byte) {
        QStringList &keys = table[byte];
        if (byte == 0x08 || byte == 0x7F)
            keys = {QStringLiteral("Backspace")};
        else if (byte == 0x09)
            keys = {QStringLiteral("Tab")};
        else if (byte == 0x0D || byte == 0x0A)
            // Many terminals end Enter with LF too (CR LF, or LF alone): Enter, not a J.
            keys = {QStringLiteral("Enter")};
        else if (byte == kEsc)
            keys = {QStringLiteral("Esc")};
        else if (byte >= 0x01 && byte <= 0x1A)
            keys = {QString(QChar(u'A' + (byte - 1)))}; // Ctrl with the letter
        if (!keys.isEmpty() || byte < 0x20)
            continue;
        const QChar c = cp1252::decode(QByteArray(1, char(byte))).at(0);
        if (keyOf.contains(c.unicode())) {
            keys = {keyOf.value(c.unicode())};
            continue;
        }
        const QString parts = c.decomposition();
        if (c.decompositionTag() == QChar::Canonical && parts.size() == 2 &&
            keyOf.contains(parts.at(0).unicode()) && deadKeyOf.contains(parts.at(1).unicode())) {
            keys = {keyOf.value(deadKeyOf.value(parts.at(1).unicode())),
                    keyOf.value(parts.at(0).unicode())};
        }
    }
    return table;
}

const ByteTable &byteTable() {
    static const ByteTable table = buildByteTable();
    return table;
}

// The key of a whole escape sequence (ESC, introducer, parameters, final byte); empty: none.
QString keyOfSequence(const QByteArray &sequence) {
    const char introducer = sequence.at(1);
    const char final = sequence.back();
    const QByteArray parameters = sequence.mid(2, sequence.size() - 3);
    // Parameters are numbers separated by ';' (a second one is a modifier: Shift, Ctrl ...).
    QList<int> numbers;
    for (const QByteArray &field : parameters.split(';')) {
        bool ok = field.isEmpty();
        int n = ok ? 1 : field.toInt(&ok);
        for (const char c : field)
            ok = ok && c >= '0' && c <= '9';
        if (!ok)
            return {};
        numbers.append(n);
    }
    if (parameters.isEmpty())
        numbers.clear();

    static const QHash<char, QString> cursor{{'A', "Up"},   {'B', "Down"}, {'C', "Right"},
                                             {'D', "Left"}, {'H', "Home"}, {'F', "End"}};
    if (introducer == 'O') {
        static const QHash<char, QString> ss3{{'P', "F1"}, {'Q', "F2"}, {'R', "F3"}, {'S', "F4"}};
        // At most a modifier: ESC O 2 P.
        if (numbers.size() > 1)
            return {};
        if (cursor.contains(final))
            return cursor.value(final);
        return ss3.value(final);
    }
    if (final == '~') {
        static const QHash<int, QString> tilde{
            {1, "Home"}, {2, "Insert"}, {3, "Delete"}, {4, "End"},  {5, "PgUp"}, {6, "PgDn"},
            {11, "F1"},  {12, "F2"},    {13, "F3"},    {14, "F4"},  {15, "F5"},  {17, "F6"},
            {18, "F7"},  {19, "F8"},    {20, "F9"},    {21, "F10"}, {23, "F11"}, {24, "F12"}};
        if (numbers.isEmpty() || numbers.size() > 2 || parameters.front() == ';')
            return {};
        return tilde.value(numbers.front());
    }
    // ESC [ A, or ESC [ 1 ; 5 A with a modifier.
    if (!numbers.isEmpty() && (numbers.size() != 2 || numbers.front() != 1))
        return {};
    if (final == 'Z' && numbers.isEmpty())
        return QStringLiteral("Tab"); // Shift+Tab
    return cursor.value(final);
}

Event unknown(const QByteArray &code) {
    return {QString(), code, false};
}

} // namespace

const QList<Key> &layout() {
    static const QList<Key> keys = buildLayout();
    return keys;
}

QSizeF layoutSize() {
    return {18.25, 6.5};
}

QStringList allKeyIds() {
    QStringList ids;
    for (const Key &key : layout()) {
        if (key.reported)
            ids.append(key.id);
    }
    return ids;
}

const Key *find(const QString &id) {
    for (const Key &key : layout()) {
        if (key.id == id)
            return &key;
    }
    return nullptr;
}

QList<Event> Decoder::feed(const QByteArray &chunk) {
    QList<Event> events;
    for (const char byte : chunk) {
        if (!m_sequence.isEmpty()) {
            const auto b = static_cast<unsigned char>(byte);
            if (m_sequence.size() == 1) {
                if (byte == '[' || byte == 'O') {
                    m_sequence.append(byte);
                    continue;
                }
                // ESC then anything else: the Esc key, then that byte on its own.
                events.append({QStringLiteral("Esc"), m_sequence, true});
                m_sequence.clear();
            } else if (b >= 0x20 && b <= 0x3F) {
                m_sequence.append(byte); // parameters and intermediates
                if (m_sequence.size() >= kMaxSequence) {
                    events.append(unknown(m_sequence));
                    m_sequence.clear();
                }
                continue;
            } else if (b >= 0x40 && b <= 0x7E) {
                m_sequence.append(byte);
                const QString key = keyOfSequence(m_sequence);
                events.append(key.isEmpty() ? unknown(m_sequence) : Event{key, m_sequence, true});
                m_sequence.clear();
                continue;
            } else {
                // A sequence cut short by a control or high byte: that byte starts afresh.
                events.append(unknown(m_sequence));
                m_sequence.clear();
            }
        }
        if (byte == kEsc) {
            m_sequence.append(byte);
            continue;
        }
        const QByteArray code(1, byte);
        const QStringList &keys = byteTable()[static_cast<unsigned char>(byte)];
        if (keys.isEmpty())
            events.append(unknown(code));
        for (const QString &key : keys)
            events.append({key, code, true});
    }
    return events;
}

QList<Event> Decoder::flush() {
    QList<Event> events;
    if (m_sequence.size() == 1)
        events.append({QStringLiteral("Esc"), m_sequence, true});
    else if (!m_sequence.isEmpty())
        events.append(unknown(m_sequence));
    m_sequence.clear();
    return events;
}

QString hexText(const QByteArray &code) {
    return QString::fromLatin1(code.toHex(' ').toUpper());
}

} // namespace keyboard
