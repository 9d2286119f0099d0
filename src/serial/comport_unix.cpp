#include "serial/comport.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace comport_os {

namespace {
[[noreturn]] void fail(const QString &path, const char *why) {
    throw EComPort(
        QStringLiteral("Unable to open %1: %2").arg(path, QString::fromUtf8(why)).toStdString());
}
} // namespace

void checkDevice(const QString &path) {
    // The port box is free text: only a terminal device may be opened and written to, never
    // a file, a folder, a pipe or /dev/null.
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        fail(path, std::strerror(errno));
    if (!S_ISCHR(info.st_mode))
        fail(path, "not a terminal device");
}

void afterOpen(QSerialPort &device, const TComPort::Settings &settings) {
    const int fd = int(device.handle());
    const QString path = device.portName();
    if (fd < 0 || !::isatty(fd))
        fail(path, "not a terminal device");
    // Other programs that share the port (tio, picocom, minicom) lock it with flock; Qt's lock
    // file and TIOCEXCL do not stop them, nor a second program run as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        fail(path, "held by another program");

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        fail(path, std::strerror(errno));
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (settings.xonXoffOut)
        tio.c_iflag |= IXON;
    if (settings.xonXoffIn)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        fail(path, std::strerror(errno));

    // A device without modem lines (a pseudo-terminal) cannot set them; that is no failure.
    device.setDataTerminalReady(settings.controlDTR == TComPort::dtrEnable);
    device.setRequestToSend(settings.controlRTS == TComPort::rtsEnable);
    device.clearError();
}

int writeAll(QSerialPort &device, const QByteArray &bytes, int timeoutMs) {
    const int fd = int(device.handle());
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw EComPort(writeErrorText(errno).toStdString());
        // The device takes no more for now (flow control): wait, but only until the time-out;
        // what is left then is dropped, never sent later.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd waitFor{fd, POLLOUT, 0};
        if (::poll(&waitFor, 1, int(left)) < 0 && errno != EINTR)
            throw EComPort(writeErrorText(errno).toStdString());
        if (waitFor.revents & (POLLERR | POLLNVAL))
            throw EComPort(writeErrorText(EIO).toStdString());
    }
    return int(done);
}

} // namespace comport_os
