/*
 * Parses in one pass over the text, past blanks, sign and base prefix and then digit by digit;
 * strToInt wraps the same parser and turns a missing result into an exception.
 */
#include "core/intconv.h"

#include "core/errors.h"

std::optional<qint32> tryStrToInt(const QString &text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Skips the space character alone; a leading tab makes the conversion fail.
    while (i < n && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text.at(i) == u'x' || text.at(i) == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' &&
               (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    // Rejects text with no digits left, such as "", "-", "$" or "0x".
    if (i >= n)
        return std::nullopt;
    // Accumulate the magnitude in 64 bits; the limit allows -2^31 but not +2^31.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        // Testing after each digit keeps the 64-bit value from overflowing however long the text
        // is. "-2147483648" passes, "2147483648" does not, and neither does "$FFFFFFFF", which is
        // not read as -1.
        if (value > limit)
            return std::nullopt;
    }
    return qint32(negative ? -value : value);
}

qint32 strToInt(const QString &text) {
    if (const auto value = tryStrToInt(text))
        return *value;
    throw EConvertError(
        QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}
