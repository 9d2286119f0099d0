/* The floor for the echo benchmark: the least a program can do to echo a terminal, with the
 * same table and one write per received byte. Usage: echo_floor <device> */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

/* Echoes a terminal device in a blocking loop: main reads what has arrived, up to 4096 bytes, and
   answers byte by byte through write_all, which returns 0 once everything is out and -1 on
   failure. Three input values have answers of several bytes and the rest come back unchanged, so
   41 0D 42 yields 41 43 52 42. A failed read or write ends the program with status 0. */
static int write_all(int fd, const unsigned char *bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        /* A write may take fewer bytes than asked: with 6 to send and 4 taken, the next pass sends
           the last 2. */
        bytes += n;
        count -= (size_t)n;
    }
    return 0;
}

int main(int argc, char **argv) {
    static const unsigned char bs[] = {0x08, 0x20, 0x08};
    static const unsigned char cr[] = {0x43, 0x52};
    static const unsigned char esc[] = {0x1B, 0x5B, 0x48, 0x1B, 0x5B, 0x4A};
    if (argc != 2) {
        fprintf(stderr, "usage: %s <device>\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    struct termios raw;
    if (tcgetattr(fd, &raw) == 0) {
        /* Raw mode turns off the driver's line buffering, its own echo and its CR translation,
           which would delay or alter the bytes. */
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    unsigned char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0; /* the other end went away */
        for (ssize_t i = 0; i < n; ++i) {
            int failed;
            switch (buf[i]) {
            case 0x08:
                failed = write_all(fd, bs, sizeof bs);
                break;
            case 0x0D:
                failed = write_all(fd, cr, sizeof cr);
                break;
            case 0x1B:
                failed = write_all(fd, esc, sizeof esc);
                break;
            default:
                failed = write_all(fd, &buf[i], 1);
                break;
            }
            if (failed)
                return 0;
        }
    }
}
