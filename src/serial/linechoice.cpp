/*
 * Lays the window's choices over the settings passed in and returns the result; no port is touched
 * here. The port name and the stop bits are set on every call, while an unset rate, parity or flow
 * leaves the incoming value.
 */
#include "serial/linechoice.h"

namespace {
std::optional<TComPort::TBaudRate> namedRate(int rate) {
    switch (rate) {
    case 1200:
        return TComPort::br1200;
    case 2400:
        return TComPort::br2400;
    case 4800:
        return TComPort::br4800;
    case 9600:
        return TComPort::br9600;
    case 38400:
        return TComPort::br38400;
    case 57600:
        return TComPort::br57600;
    case 115200:
        return TComPort::br115200;
    default:
        return std::nullopt;
    }
}
} // namespace

TComPort::Settings lineSettings(TComPort::Settings s, const LineChoice &choice) {
    s.port = choice.port.isEmpty() ? QStringLiteral("COM1") : choice.port;
    if (choice.rate) {
        if (const auto named = namedRate(*choice.rate)) {
            s.baudRate = *named;
        } else {
            // A rate without a name of its own is carried as a custom one: 19200 becomes brCustom
            // with customBaudRate 19200. For kCustomRate the number comes from customRate.
            s.baudRate = TComPort::brCustom;
            s.customBaudRate = *choice.rate == line::kCustomRate ? choice.customRate : *choice.rate;
        }
    }
    if (choice.dataBits == 7)
        s.dataBits = TComPort::dbSeven;
    else if (choice.dataBits == 8)
        s.dataBits = TComPort::dbEight;
    if (choice.parity) {
        switch (*choice.parity) {
        case line::Parity::None:
            s.parity = TComPort::prNone;
            break;
        case line::Parity::Odd:
            s.parity = TComPort::prOdd;
            break;
        case line::Parity::Even:
            s.parity = TComPort::prEven;
            break;
        }
    }
    // Not part of the choice: one stop bit replaces whatever the incoming settings had.
    s.stopBits = TComPort::sbOneStopBit;
    if (choice.flow) {
        const bool hardware = *choice.flow == line::FlowControl::RtsCts;
        const bool software = *choice.flow == line::FlowControl::XonXoff;
        // All four fields are written together, so changing from RtsCts to XonXoff also drops DTR
        // and RTS, and a choice that is neither clears everything.
        s.controlDTR = hardware ? TComPort::dtrEnable : TComPort::dtrDisable;
        s.controlRTS = hardware ? TComPort::rtsEnable : TComPort::rtsDisable;
        s.xonXoffOut = software;
        s.xonXoffIn = software;
    }
    return s;
}
