/* The floor for the cable self-test's benchmark: the least a program can do to send a block
 * through a loopback and read it back, with the same bytes in flight and the same write size as
 * the self-test. Usage: cable_floor <device> <bytes in flight> <write size>
 * Each line on standard input runs one block of 1024 bytes; for each it prints
 * "<bytes back> <ns from the first write to the last read> <bytes that differ>". */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kBlock = 1024 };

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <device> <bytes in flight> <write size>\n", argv[0]);
        return 2;
    }
    const int window = atoi(argv[2]);
    const int chunk = atoi(argv[3]);
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || window < 1 || chunk < 1) {
        perror(argv[1]);
        return 1;
    }
    struct termios raw;
    if (tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        cfsetspeed(&raw, B115200);
        tcsetattr(fd, TCSANOW, &raw);
    }
    unsigned char block[kBlock];
    unsigned int seed = 1977;
    for (int i = 0; i < kBlock; ++i) {
        seed = seed * 1103515245u + 12345u;
        block[i] = i < 256   ? (unsigned char)i
                   : i < 512 ? (unsigned char)(511 - i)
                             : (unsigned char)(seed >> 16);
    }
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        unsigned char back[2 * kBlock];
        unsigned char scratch[4096];
        while (read(fd, scratch, sizeof scratch) > 0) {
        }
        int sent = 0, got = 0;
        const long long start = now_ns();
        long long last = start;
        while (got < kBlock) {
            const int room = sent < kBlock && sent - got < window;
            struct pollfd p = {fd, (short)(POLLIN | (room ? POLLOUT : 0)), 0};
            const int ready = poll(&p, 1, 2000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break; /* nothing back: the block is short */
            if (p.revents & POLLIN) {
                const ssize_t n = read(fd, back + got, sizeof back - (size_t)got);
                if (n > 0) {
                    got += (int)n;
                    last = now_ns();
                }
            }
            if ((p.revents & POLLOUT) && room) {
                int n = chunk;
                if (n > window - (sent - got))
                    n = window - (sent - got);
                if (n > kBlock - sent)
                    n = kBlock - sent;
                const ssize_t w = write(fd, block + sent, (size_t)n);
                if (w > 0)
                    sent += (int)w;
            }
        }
        int differ = got < kBlock ? kBlock - got : 0;
        for (int i = 0; i < kBlock && i < got; ++i)
            differ += block[i] != back[i];
        printf("%d %lld %d\n", got, last - start, differ);
        fflush(stdout);
    }
    return 0;
}
