#pragma once
#include <QString>
#include <optional>

// Whole-text conversion to a 32-bit signed integer: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case). Nothing may
// trail, and the value must fit in 32 bits.
std::optional<qint32> tryStrToInt(const QString &text);

// As tryStrToInt, raising EConvertError "'<text>' is not a valid integer value" on failure.
qint32 strToInt(const QString &text);
