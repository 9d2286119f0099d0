#pragma once
// The modem lines of a serial port and the counts of its line errors, as values, with the
// texts the traffic monitor writes when they change. The line layer of each OS fills them.
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The inputs: what the equipment (or a loopback plug) holds on.
struct ModemStatus {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
    bool operator==(const ModemStatus &) const = default;
};

// Line errors since the port was opened.
struct LineErrors {
    qint64 frame = 0;
    qint64 parity = 0;
    qint64 overrun = 0;
    qint64 breaks = 0; // breaks received
    qint64 total() const { return frame + parity + overrun + breaks; }
    bool operator==(const LineErrors &) const = default;
};

namespace modemlines {

// "ligado" / "desligado".
QString stateText(bool on);
// One line per input that changed, in the order CTS, DSR, DCD, RI: "CTS ligado".
QStringList changeTexts(const ModemStatus &before, const ModemStatus &now);
// An output set: "DTR ligado", "RTS desligado".
QString outputText(const QString &line, bool on);
QString breakSentText();
// One line per kind of error that grew, with how many came: "Erro de enquadramento (3)".
QStringList errorTexts(const LineErrors &before, const LineErrors &now);
QString noModemLinesText();

} // namespace modemlines
