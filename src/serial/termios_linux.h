#pragma once
// What the Linux line asks of the terminal driver, apart from the device work so that it can be
// checked field by field (the twin of the Windows device control block, serialline_win.h).
#include "serial/linesettings.h"

#include <termios.h>

namespace termiosline {

// The termios for the settings: raw bytes both ways, the frame, Xon/Xoff, no RTS/CTS
// handshake, reads that never wait. What the settings say nothing about keeps what current
// holds. A rate that termios has no name for keeps current's speed: the line sets it after,
// through termios2 (namedSpeed() says B0 for it).
termios termiosFor(const termios &current, const LineSettings &settings);

// The termios name of a line rate (B9600 for 9600), B0 when termios has none.
speed_t namedSpeed(qint32 rate);

} // namespace termiosline
