#include "core/echo.h"

#include "core/commands.h"

namespace echo {

QByteArray of(unsigned char byte) {
    switch (byte) {
    case 0x08:
        return QByteArray::fromHex("08 20 08"); // BS space BS
    case 0x0D:
        return QByteArray("CR"); // the two letters: the cursor stays on its line
    case 0x1B:
        // Escape clears the terminal's screen, as "Limpa Display" does.
        return commands::clearDisplay(commands::TerminalRS232);
    default:
        return QByteArray(1, char(byte));
    }
}

} // namespace echo
