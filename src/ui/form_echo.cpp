// Terminal echo: every key a terminal sends goes back to it, three of them translated.
#include "ui/uSerial.h"

#include "core/echo.h"

// A failed read or write propagates: the port stops its events for this connection and
// reports the error, so a dead echo never passes for a working one. A line that does not take
// an echo (the terminal not reading, held by flow control) drops the echo of the rest of what
// came with it: each byte would otherwise wait for the line again.
void TForm1::SerialRxChar(int count) {
    const QByteArray received = Serial->readStr(count);
    if (const equipment::Type *type = equipmentRow(); !type || !type->echo)
        return;
    static const QString kEco = QStringLiteral("eco");
    const TComPort::Source source(*Serial, kEco);
    for (const char byte : received) {
        const QByteArray answer = echo::of(static_cast<unsigned char>(byte));
        if (Serial->writeStr(answer) < answer.size())
            break;
    }
}
