#pragma once
// What the Windows line asks of the driver, apart from the device work so that it can be
// checked field by field: a pseudo-terminal under Wine hides parity and 7 data bits.
#include "serial/linesettings.h"
#include "sys/winapi.h"

namespace winline {

// The device control block for the settings. Fields the settings say nothing about keep what
// the driver reported in current.
DCB deviceControlBlock(const LineSettings &settings, const DCB &current);

// Reads return at once with what is there; a write may take 1000 ms + 100 ms per byte.
COMMTIMEOUTS timeouts();

// Every kind of port event is watched; only received bytes reach TComPort.
DWORD watchedEvents();
// The events of the modem lines, which a port without them cannot wait for.
DWORD modemLineEvents();

} // namespace winline
