#pragma once
// Windows-1252, the ANSI code page of the settings file. Our own table, so that the file reads
// the same on every system whatever codecs the Qt build carries.
#include <QByteArray>
#include <QString>

// Every byte has a character: the five bytes the code page leaves undefined (81, 8D, 8F, 90,
// 9D) stand for the control characters of the same number, as Windows maps them.
QString fromWindows1252(QByteArrayView bytes);

// A character the code page cannot hold becomes "?".
QByteArray toWindows1252(QStringView text);
