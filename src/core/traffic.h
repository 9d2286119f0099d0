#pragma once
// The traffic monitor's lines, in the equipment's terms: one write or one read is one line,
// wrapped at a fixed number of bytes per row; the bytes in hexadecimal beside their reading,
// where control bytes go by their ASCII names and every other byte reads as Windows-1252.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace traffic {

// One thing that happened on the line.
struct Entry {
    enum Kind : quint8 { Sent, Received, Note, Failure };
    Kind kind = Note;
    qint64 sinceConnectUs = -1; // -1: no connection at the time
    qint64 clockMs = 0;         // the local wall clock, in ms since the epoch
    QByteArray bytes;           // Sent, Received
    QString text;               // Sent: the source that wrote it; Note, Failure: what happened
};

constexpr int kBytesPerRow = 16;
// The longest caption a command goes out under ("Fundo Preto - Fonte Branco").
constexpr int kSourceWidth = 26;

enum class Clock { SinceConnect, WallClock };

// "NUL" .. "US" for 00-1F, "DEL" for 7F; empty for every other byte.
QString controlName(unsigned char byte);
// Control bytes as <ESC>, the five bytes Windows-1252 leaves undefined as <81>, every other
// byte as its Windows-1252 character.
QString readable(QByteArrayView bytes);
// "1B 41".
QString hex(QByteArrayView bytes);

// Rows the entry takes: one per kBytesPerRow bytes, at least one.
int rowCount(const Entry &entry);
int rowCount(Entry::Kind kind, qsizetype size);
// One row of the entry (0 .. rowCount-1), without trailing blanks: time, direction (TX, RX;
// "--" for a note, "!!" for a failure), source, hex, reading; the rows after the first carry
// only hex and reading.
QString row(const Entry &entry, int index, Clock clock);
QStringList rows(const Entry &entry, Clock clock);
// The line that stands for the lines no longer kept.
QString droppedLine(qint64 count);
// The time of day of a local wall clock reading, as the rows show it: "14:03:22.517".
QString clockText(qint64 clockMs);

// What the notes and failures say.
QString connectedText(const QString &description);
QString disconnectedText();
QString openFailedText(const QString &port, const QString &error);
QString writeFailedText(const QString &source, qsizetype size, const QString &error);
QString writeIncompleteText(const QString &source, qsizetype written, qsizetype size);
// The line took nothing for waitedMs: it is stalled until it takes bytes again.
QString stalledText(const QString &source, qint64 waitedMs);
QString resumedText();
// Milliseconds as the operator reads seconds: "0,5".
QString seconds(qint64 ms);
QString readFailedText(const QString &error);
QString deviceLostText(const QString &error);
QString closeFailedText(const QString &error);

} // namespace traffic
