/*
 * Turns line settings into a termios structure by computation alone; no device is touched here.
 * termiosFor() starts from the values passed in, makes them raw, then clears the frame and flow
 * control bits before setting those the settings ask for. The speed comes last, through
 * namedSpeed().
 */
#include "serial/termios_linux.h"

#include <utility>

namespace termiosline {

// Only an exact match counts: 9600 gives B9600, 9601 gives B0, and so does a rate of 0.
speed_t namedSpeed(qint32 rate) {
    static const std::pair<qint32, speed_t> speeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto &[value, speed] : speeds) {
        if (value == rate)
            return speed;
    }
    return B0;
}

termios termiosFor(const termios &current, const LineSettings &settings) {
    termios tio = current;
    ::cfmakeraw(&tio);
    // The size is a field of several bits and CS5 is all zeros on Linux, so without this clearing,
    // five data bits would keep the CS8 that cfmakeraw set.
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL;
    switch (settings.dataBits) {
    case LineSettings::dbFive:
        tio.c_cflag |= CS5;
        break;
    case LineSettings::dbSix:
        tio.c_cflag |= CS6;
        break;
    case LineSettings::dbSeven:
        tio.c_cflag |= CS7;
        break;
    case LineSettings::dbEight:
        tio.c_cflag |= CS8;
        break;
    }
    switch (settings.parity) {
    case LineSettings::prNone:
        break;
    case LineSettings::prOdd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case LineSettings::prEven:
        tio.c_cflag |= PARENB;
        break;
    // With CMSPAR the parity bit is constant, and PARODD picks its value: set for mark (1), clear
    // for space (0).
    case LineSettings::prMark:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case LineSettings::prSpace:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // Received bytes pass as they came, parity errors included.
    tio.c_iflag &= ~tcflag_t(INPCK | PARMRK);
    tio.c_iflag |= IGNPAR;
    if (settings.stopBits != LineSettings::sbOneStopBit)
        tio.c_cflag |= CSTOPB; // with 5 data bits the UART makes it 1.5
    // cfmakeraw clears IXON only; IXOFF and IXANY would otherwise survive from current.
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (settings.xonXoffOut)
        tio.c_iflag |= IXON;
    if (settings.xonXoffIn)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    // The descriptor never blocks: with no byte there a read fails with EAGAIN, so a read of
    // nothing means the line hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;

    // B0 must not reach cfsetospeed: as an output speed it asks the driver to hang up.
    if (const speed_t named = namedSpeed(settings.lineRate()); named != B0) {
        ::cfsetispeed(&tio, named);
        ::cfsetospeed(&tio, named);
    }
    return tio;
}

} // namespace termiosline
