// Terminal echo: every key a terminal sends goes back to it, three of them translated.
#include "ui/uSerial.h"

#include "core/echo.h"

// A failed read or write propagates: the port stops its events for this connection and
// reports the error, so a dead echo never passes for a working one.
void TForm1::SerialRxChar(int count) {
    const QByteArray received = Serial->readStr(count);
    if (const equipment::Type *type = equipmentRow(); !type || !type->echo)
        return;
    static const QString kEco = QStringLiteral("eco");
    const TComPort::Source source(*Serial, kEco);
    for (const char byte : received)
        Serial->writeStr(echo::of(static_cast<unsigned char>(byte)));
}
