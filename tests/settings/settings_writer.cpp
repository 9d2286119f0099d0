// Writes the settings file from a process of its own, so that tests can kill it mid-write or
// run it as another user.
//   settings_writer once <path>   writes version 0; an error goes to stderr, exit code 3
//   settings_writer loop <path>   writes versions 1 and 0 in turn until killed, one line on
//                                 stdout after each write
#include "core/errors.h"
#include "writer_versions.h"

#include <QString>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    try {
        if (std::strcmp(argv[1], "once") == 0) {
            writeSettings(path, writerVersion(0));
            return 0;
        }
        for (int i = 1;; i ^= 1) {
            writeSettings(path, writerVersion(i));
            std::fputs("written\n", stdout);
            std::fflush(stdout);
        }
    } catch (const EIniFileException &error) {
        std::fputs(error.what(), stderr);
        return 3;
    }
}
