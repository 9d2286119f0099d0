// Opens a port through TComPort and holds it until the program is asked to end, on the same
// path as testeserial (platform::onEndRequest, then the port goes with the program). Prints
// "open", or "refused: " and the error, on one line.
//
// With a count, it then writes that many bytes and prints "written " and what went.
//
//   ts_holdport <port name> [<bytes to write>]
#include "platform/platform.h"
#include "serial/comport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: ts_holdport <port name> [<bytes to write>]\n");
        return 2;
    }
    TComPort port;
    port.setPort(QString::fromLocal8Bit(argv[1]));
    try {
        port.open();
    } catch (const EError &error) {
        std::printf("refused: %s\n", error.what());
        return 1;
    }
    platform::onEndRequest([] { QCoreApplication::quit(); });
    std::printf("open\n");
    std::fflush(stdout);
    if (argc == 3) {
        const int written = port.writeStr(QByteArray(std::atoi(argv[2]), 'W'));
        std::printf("written %d\n", written);
        std::fflush(stdout);
    }
    return QCoreApplication::exec();
}
