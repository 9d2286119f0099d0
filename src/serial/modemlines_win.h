#pragma once
// The modem lines, break and line errors of a port on Windows, for the line in
// serialline_win.cpp. A port without modem lines (Wine's on a pseudo-terminal, some virtual
// ports) refuses GetCommModemStatus: no status, no failure.
#include "core/modemlines.h"
#include "sys/winapi.h"

#include <optional>

namespace winline {

// How long a break holds the line at space.
constexpr int kBreakMs = 250;

std::optional<ModemStatus> modemStatus(HANDLE port);
// function is SETDTR, CLRDTR, SETRTS or CLRRTS.
bool setOutput(HANDLE port, DWORD function);
bool startBreak(HANDLE port);
void endBreak(HANDLE port);
// Counts the errors one ClearCommError reported (each call clears them).
void countErrors(DWORD flags, LineErrors &errors);

} // namespace winline
