/*
 * Converts between UTF-16 text and Windows-1252 bytes through one 32-entry table, which encoding
 * searches by value and decoding indexes by byte.
 */
#include "core/cp1252.h"

namespace cp1252 {

namespace {
// 80 to 9F: the only range that differs from Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};
} // namespace

int byteFor(char32_t codePoint) {
    // Code points 80 to 9F go on to the search: U+0081 matches entry 1 and gives byte 81, while
    // U+0080 matches none and gives -1.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return int(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == codePoint)
            return 0x80 + i;
    }
    return -1;
}

QByteArray encode(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // nothing beyond the basic plane is in the code page
            out.append('?');
            continue;
        }
        const int byte = c.isSurrogate() ? -1 : byteFor(c.unicode());
        out.append(byte < 0 ? '?' : char(byte));
    }
    return out;
}

QString decode(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        // Where char is signed, byte 80 would be negative and miss the table's range; as unsigned
        // it is 128, index 0, the euro sign.
        const auto byte = static_cast<unsigned char>(b);
        out.append(byte >= 0x80 && byte < 0xA0 ? QChar(kHigh[byte - 0x80]) : QChar(byte));
    }
    return out;
}

} // namespace cp1252
