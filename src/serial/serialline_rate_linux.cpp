// Any line rate through termios2 (BOTHER), for the rates termios has no name for.
// <asm/termbits.h> clashes with <termios.h>, so it lives alone here.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

// Returns 0, or the system's error code when the device refuses the rate.
int setAnyLineRate(int fd, unsigned int rate) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    return 0;
}
