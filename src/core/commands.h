#pragma once
// The bytes each test control writes, per equipment type, in the order of writing.
#include <QByteArray>
#include <QList>
#include <QString>

namespace commands {

// The selected item of the equipment type group.
enum EquipmentType {
    DisplayTorre = 0,
    DisplayMultilinhas = 1,
    TerminalRS232 = 2,
    ConversorVGA = 3,
};

// One string write, and how long the line stays quiet after it.
struct Write {
    QByteArray bytes;
    int pauseAfterMs = 0;

    bool operator==(const Write &) const = default;
};
using Writes = QList<Write>;

// The converter needs this long between the parts of a colour scheme.
constexpr int kVgaPauseMs = 100;

// "Envia Mensagem": the text in Windows-1252. A "CRLF" marker in any letter case (ASCII
// letters only) ends the text: what comes before the first marker goes out as typed,
// followed by CR LF, and nothing after it.
QByteArray message(const QString &text);

// "Imprime na Serial" / "Imprime na Paralela": the terminal relays the whole text, marker
// and all, to its printer port; the line ends in LF CR.
enum class PrinterPort { Serial, Parallel };
QByteArray printerPassThrough(PrinterPort port, const QString &text);

// "Limpa Display": terminals and VGA converters take the ANSI clear screen, the displays
// their own ESC A.
QByteArray clearDisplay(int equipmentType);

// Backlight toggle held in the button's caption: "Apaga" switches it off, any other caption
// switches it on.
QByteArray backlight(const QString &caption);
QString backlightCaptionAfter(const QString &caption);

// Display mode n of a multi-line display: ESC G and the byte n, then the display's clear.
Writes displayMode(int mode);

// Colour scheme item of a VGA converter: reset, the scheme, clear screen, with a pause after
// the first two writes.
QByteArray vgaSchemeBytes(int item);
Writes vgaScheme(int item);

} // namespace commands
