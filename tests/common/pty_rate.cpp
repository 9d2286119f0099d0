// termios2 reports any line rate, custom ones included. <asm/termbits.h> clashes with
// <termios.h>, so it lives alone here.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

unsigned int lineRateOf(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}
