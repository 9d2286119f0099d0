// Opens a port through TComPort and holds it until the program is asked to end, on the same
// path as testeserial (platform::onEndRequest, then the port goes with the program). Prints
// "open", or "refused: " and the error, on one line.
//
//   ts_holdport <port name>
#include "platform/platform.h"
#include "serial/comport.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ts_holdport <port name>\n");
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
    return QCoreApplication::exec();
}
