#pragma once
// A pseudo-terminal for the benchmarks: the program measured opens the slave by its path, the
// benchmark plays the equipment on the master (non-blocking).
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = QString::fromLocal8Bit(name);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
};

// Reads and drops what comes until the line has been quiet for quietMs.
inline void drain(int master, int quietMs) {
    char buf[65536];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0)
            return;
        if (::read(master, buf, sizeof buf) <= 0)
            return;
    }
}
