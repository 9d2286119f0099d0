#include "core/commands.h"

#include "core/cp1252.h"

namespace commands {

namespace {
const QByteArray kAnsiClearScreen = QByteArray::fromHex("1B 5B 48 1B 5B 4A"); // ESC [ H ESC [ J
const QByteArray kDisplayClear = QByteArray::fromHex("1B 41");                // ESC A
const QByteArray kPrinterTail = QByteArray::fromHex("0A 0D 1B 5B 34 69");     // LF CR ESC [ 4 i
const QByteArray kMarker("CRLF");

QByteArray asciiUpper(QByteArray bytes) {
    for (char &c : bytes) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return bytes;
}
} // namespace

QByteArray message(const QString &text) {
    const QByteArray bytes = cp1252::encode(text);
    // One byte per character, so a position in the upper-case copy is one in the text.
    const qsizetype marker = asciiUpper(bytes).indexOf(kMarker);
    if (marker < 0)
        return bytes;
    return bytes.left(marker) + QByteArray::fromHex("0D 0A");
}

QByteArray printerPassThrough(PrinterPort port, const QString &text) {
    // ESC [ ? 2 4 h / l selects the terminal's serial / parallel printer; ESC [ 5 i starts
    // relaying to it, ESC [ 4 i stops.
    const QByteArray head = port == PrinterPort::Serial
                                ? QByteArray::fromHex("1B 5B 3F 32 34 68 1B 5B 35 69")
                                : QByteArray::fromHex("1B 5B 3F 32 34 6C 1B 5B 35 69");
    return head + cp1252::encode(text) + kPrinterTail;
}

QByteArray clearDisplay(int equipmentType) {
    return equipmentType == TerminalRS232 || equipmentType == ConversorVGA ? kAnsiClearScreen
                                                                           : kDisplayClear;
}

QByteArray backlight(const QString &caption) {
    return caption == QStringLiteral("Apaga") ? QByteArray::fromHex("1B 42 44")
                                              : QByteArray::fromHex("1B 42 4C");
}

QString backlightCaptionAfter(const QString &caption) {
    return caption == QStringLiteral("Apaga") ? QStringLiteral("Acende") : QStringLiteral("Apaga");
}

Writes displayMode(int mode) {
    QByteArray command = QByteArray::fromHex("1B 47");
    command.append(char(mode)); // the value itself, zero included, not the digit
    return {{command}, {kDisplayClear}};
}

QByteArray vgaSchemeBytes(int item) {
    switch (item) {
    case 0:
        return QByteArray::fromHex("1B 5B 34 32 6D 1B 5B 33 36 6D"); // ESC [ 4 2 m ESC [ 3 6 m
    case 1:
        return QByteArray::fromHex("1B 5B 34 30 6D 1B 5B 33 37 6D"); // ESC [ 4 0 m ESC [ 3 7 m
    case 2:
        return QByteArray::fromHex("1B 5B 34 6D 1B 5B 33 34 6D"); // ESC [ 4 m ESC [ 3 4 m
    case 3:
        return QByteArray::fromHex("1B 5B 34 32 6D"); // ESC [ 4 2 m, no foreground
    default:
        return {};
    }
}

Writes vgaScheme(int item) {
    return {{QByteArray::fromHex("1B 5B 30 6D"), kVgaPauseMs}, // ESC [ 0 m
            {vgaSchemeBytes(item), kVgaPauseMs},
            {kAnsiClearScreen}};
}

} // namespace commands
