#pragma once
// A PC keyboard with the Brazilian ABNT2 layout, and what an RS-232 terminal sends for its keys:
// Windows-1252 characters, control codes and VT100/ANSI escape sequences. The guided test
// lights each key whose code arrives; codes no key explains are kept as they came.
#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace keyboard {

// One key of the picture. Geometry is in key units (1 = a letter key), the origin at the top
// left of the function row.
struct Key {
    QString id;      // "A", "1", "Ç", "´", "Enter", "F1", "Up" ...
    QString label;   // as printed: the unshifted character or the key's name
    QString shifted; // printed above the label; empty when the key has none
    QString altGr;   // printed at the lower right; empty when the key has none
    QRectF rect;
    QRectF lower; // the lower part of an L-shaped key (ISO Enter); empty otherwise
    // False for keys a terminal never reports by themselves (Shift, Ctrl, Alt, Caps Lock, the
    // Windows keys, Print Screen ...): drawn for the picture, never counted as seen or unseen.
    bool reported = true;
};

// The whole picture: function row, main block, navigation block and arrows, row by row.
const QList<Key> &layout();
// The size of the picture in key units.
QSizeF layoutSize();
// Every key a terminal can report, in layout order: the keys the test can see.
QStringList allKeyIds();
// The key with that id, or nullptr.
const Key *find(const QString &id);

// One key seen on the line, or one code no key explains (keyId empty).
struct Event {
    QString keyId;
    QByteArray code; // the bytes it came as
    bool known = false;
    friend bool operator==(const Event &, const Event &) = default;
};

// Reads what the terminal sends, chunk by chunk: an escape sequence split across chunks is
// still one key. A combined accented letter (á) gives two events, the accent's key then the
// letter's, both with the same code.
class Decoder {
public:
    QList<Event> feed(const QByteArray &chunk);
    // After a silence: a lone ESC was the Esc key; an unfinished sequence is an unknown code.
    QList<Event> flush();
    // Whether bytes wait for the next chunk or a flush.
    bool pending() const { return !m_sequence.isEmpty(); }
    void reset() { m_sequence.clear(); }

private:
    QByteArray m_sequence; // an escape sequence so far
};

// "1B 5B 39 39 7E": a code as the list shows it.
QString hexText(const QByteArray &code);

} // namespace keyboard
