#include "serial/modemlines_win.h"

namespace winline {

std::optional<ModemStatus> modemStatus(HANDLE port) {
    DWORD bits = 0;
    if (!GetCommModemStatus(port, &bits))
        return std::nullopt;
    ModemStatus status;
    status.cts = bits & MS_CTS_ON;
    status.dsr = bits & MS_DSR_ON;
    status.dcd = bits & MS_RLSD_ON;
    status.ri = bits & MS_RING_ON;
    return status;
}

bool setOutput(HANDLE port, DWORD function) {
    return EscapeCommFunction(port, function);
}

// Set and cleared apart: a Sleep between them would hold the window.
bool startBreak(HANDLE port) {
    return SetCommBreak(port);
}

void endBreak(HANDLE port) {
    ClearCommBreak(port);
}

void countErrors(DWORD flags, LineErrors &errors) {
    if (flags & CE_FRAME)
        ++errors.frame;
    if (flags & CE_RXPARITY)
        ++errors.parity;
    // Lost in the chip and lost in the driver's queue are both bytes that never arrived.
    if (flags & (CE_OVERRUN | CE_RXOVER))
        ++errors.overrun;
    if (flags & CE_BREAK)
        ++errors.breaks;
}

} // namespace winline
