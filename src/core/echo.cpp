#include "core/echo.h"

namespace echo {

QByteArray of(unsigned char byte) {
    switch (byte) {
    case 0x08:
        return QByteArray::fromHex("08 20 08"); // BS space BS
    case 0x0D:
        return QByteArray("CR"); // the two letters: the cursor stays on its line
    case 0x1B:
        return QByteArray::fromHex("1B 5B 48 1B 5B 4A"); // ESC [ H ESC [ J
    default:
        return QByteArray(1, char(byte));
    }
}

} // namespace echo
