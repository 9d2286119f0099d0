#pragma once
// Windows-1252, the code page of the window's texts on the line and in the settings file.
// Table-driven so that the bytes never depend on which converters the platform ships.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace cp1252 {

// The byte a character goes out as: one byte per character (a surrogate pair is one
// character); a character the code page cannot hold becomes '?'.
QByteArray encode(QStringView text);

// One character per byte. The five bytes the code page leaves undefined (81 8D 8F 90 9D) read
// as the control characters of the same value, as Windows reads them, so that they survive a
// round trip.
QString decode(QByteArrayView bytes);

// The byte for one code point, or -1 when the code page cannot hold it.
int byteFor(char32_t codePoint);

} // namespace cp1252
