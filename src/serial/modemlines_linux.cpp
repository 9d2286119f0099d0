/*
 * Wraps the terminal ioctls for modem lines, break and error counters. The caller owns the
 * descriptor; a negative one or a refused ioctl gives an empty or false result, not an exception.
 * A break lasts until the caller uses endBreak, as nothing here times it.
 */
#include "serial/modemlines_linux.h"

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace linuxlines {

std::optional<ModemStatus> modemStatus(int fd) {
    int bits = 0;
    if (fd < 0 || ::ioctl(fd, TIOCMGET, &bits) != 0)
        return std::nullopt;
    ModemStatus status;
    status.cts = bits & TIOCM_CTS;
    status.dsr = bits & TIOCM_DSR;
    status.dcd = bits & TIOCM_CAR;
    status.ri = bits & TIOCM_RNG;
    return status;
}

bool setOutput(int fd, int line, bool on) {
    // Both requests change only the bits in line, so switching RTS leaves DTR as it was.
    return fd >= 0 && ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

// Set and cleared apart, not tcsendbreak: that one holds the thread for the whole break.
bool startBreak(int fd) {
    return fd >= 0 && ::ioctl(fd, TIOCSBRK) == 0;
}

void endBreak(int fd) {
    if (fd >= 0)
        ::ioctl(fd, TIOCCBRK);
}

std::optional<LineErrors> errorCounts(int fd) {
    serial_icounter_struct counts{};
    if (fd < 0 || ::ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return std::nullopt;
    LineErrors errors;
    errors.frame = counts.frame;
    errors.parity = counts.parity;
    // Lost in the chip and lost in the driver's buffer are both bytes that never arrived.
    errors.overrun = qint64(counts.overrun) + counts.buf_overrun;
    errors.breaks = counts.brk;
    return errors;
}

// The snapshot is what now() subtracts, so this is built when the line opens. Without counts the
// baseline is zero.
ErrorsSinceOpen::ErrorsSinceOpen(int fd) : m_atOpen(errorCounts(fd).value_or(LineErrors{})) {}

LineErrors ErrorsSinceOpen::now(int fd) const {
    const std::optional<LineErrors> counts = errorCounts(fd);
    if (!counts)
        return {};
    LineErrors since;
    // With 12 at open and 15 now the result is 3; a count that fell below the baseline gives 0,
    // not a negative number.
    since.frame = qMax<qint64>(0, counts->frame - m_atOpen.frame);
    since.parity = qMax<qint64>(0, counts->parity - m_atOpen.parity);
    since.overrun = qMax<qint64>(0, counts->overrun - m_atOpen.overrun);
    since.breaks = qMax<qint64>(0, counts->breaks - m_atOpen.breaks);
    return since;
}

} // namespace linuxlines
