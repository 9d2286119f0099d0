#pragma once
// The modem lines, break and error counters of a terminal device on Linux, for the line in
// serialline_linux.cpp. A device without modem lines (a pseudo-terminal) refuses the modem
// ioctls with ENOTTY or EINVAL: no status, no failure.
#include "core/modemlines.h"

#include <optional>

namespace linuxlines {

// How long a break holds the line at space.
constexpr int kBreakMs = 250;

std::optional<ModemStatus> modemStatus(int fd);
// line is TIOCM_DTR or TIOCM_RTS.
bool setOutput(int fd, int line, bool on);
bool startBreak(int fd);
void endBreak(int fd);
// The driver's counts since it started; none when it keeps none.
std::optional<LineErrors> errorCounts(int fd);

// The errors counted since the line was opened.
class ErrorsSinceOpen {
public:
    explicit ErrorsSinceOpen(int fd);
    LineErrors now(int fd) const;

private:
    LineErrors m_atOpen;
};

} // namespace linuxlines
