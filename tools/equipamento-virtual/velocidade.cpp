// Kept apart: the kernel's termios2 header clashes with the C library's <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

unsigned int velocidadeDaLinha(int fd) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}
