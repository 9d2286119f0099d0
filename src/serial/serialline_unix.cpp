// The line on Linux: Qt SerialPort, with what it lacks around it (terminal devices only, the
// flock that other serial programs honour, XON/XOFF characters, a bounded blocking write).
#include "serial/serialline.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString &path, const QString &why) {
    throw EComPort(QStringLiteral("Unable to open %1: %2").arg(path, why).toStdString());
}

[[noreturn]] void failErrno(const QString &path, int error) {
    throw EComPort(QStringLiteral("Unable to open %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                       .toStdString(),
                   error == EACCES || error == EPERM ? EComPort::Cause::AccessDenied
                                                     : EComPort::Cause::Other);
}

QSerialPort::DataBits qtDataBits(TComPort::TDataBits bits) {
    switch (bits) {
    case TComPort::dbFive:
        return QSerialPort::Data5;
    case TComPort::dbSix:
        return QSerialPort::Data6;
    case TComPort::dbSeven:
        return QSerialPort::Data7;
    case TComPort::dbEight:
        break;
    }
    return QSerialPort::Data8;
}

QSerialPort::Parity qtParity(TComPort::TParityBits parity) {
    switch (parity) {
    case TComPort::prOdd:
        return QSerialPort::OddParity;
    case TComPort::prEven:
        return QSerialPort::EvenParity;
    case TComPort::prMark:
        return QSerialPort::MarkParity;
    case TComPort::prSpace:
        return QSerialPort::SpaceParity;
    case TComPort::prNone:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits qtStopBits(TComPort::TStopBits bits) {
    switch (bits) {
    case TComPort::sbOne5StopBits:
        return QSerialPort::OneAndHalfStop;
    case TComPort::sbTwoStopBits:
        return QSerialPort::TwoStop;
    case TComPort::sbOneStopBit:
        break;
    }
    return QSerialPort::OneStop;
}

// The port box is free text: only a terminal device may be opened and written to, never
// a file, a folder, a pipe or /dev/null.
void checkDevice(const QString &path) {
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        failErrno(path, errno);
    if (!S_ISCHR(info.st_mode))
        fail(path, QStringLiteral("not a terminal device"));
}

void afterOpen(QSerialPort &device, const TComPort::Settings &settings) {
    const int fd = int(device.handle());
    const QString path = device.portName();
    if (fd < 0 || !::isatty(fd))
        fail(path, QStringLiteral("not a terminal device"));
    // Other programs that share the port (tio, picocom, minicom) lock it with flock; Qt's lock
    // file and TIOCEXCL do not stop them, nor a second program run as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        fail(path, QStringLiteral("held by another program"));

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        failErrno(path, errno);
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (settings.xonXoffOut)
        tio.c_iflag |= IXON;
    if (settings.xonXoffIn)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        failErrno(path, errno);

    // A device without modem lines (a pseudo-terminal) cannot set them; that is no failure.
    device.setDataTerminalReady(settings.controlDTR == TComPort::dtrEnable);
    device.setRequestToSend(settings.controlRTS == TComPort::rtsEnable);
    device.clearError();
}

class UnixLine : public SerialLine {
public:
    explicit UnixLine(QSerialPort *device) : m_device(device) {
        m_device->setParent(this);
        connect(m_device, &QSerialPort::readyRead, this, &SerialLine::readyRead);
        connect(m_device, &QSerialPort::errorOccurred, this,
                [this](QSerialPort::SerialPortError error) {
                    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
                        deviceGone();
                });
    }

    // As Qt took it: a pseudo-terminal forces 8N1 on the line whatever was asked.
    Frame frame() const override {
        Frame frame;
        switch (m_device->dataBits()) {
        case QSerialPort::Data5:
            frame.dataBits = TComPort::dbFive;
            break;
        case QSerialPort::Data6:
            frame.dataBits = TComPort::dbSix;
            break;
        case QSerialPort::Data7:
            frame.dataBits = TComPort::dbSeven;
            break;
        case QSerialPort::Data8:
            frame.dataBits = TComPort::dbEight;
            break;
        }
        switch (m_device->parity()) {
        case QSerialPort::NoParity:
            frame.parity = TComPort::prNone;
            break;
        case QSerialPort::EvenParity:
            frame.parity = TComPort::prEven;
            break;
        case QSerialPort::OddParity:
            frame.parity = TComPort::prOdd;
            break;
        case QSerialPort::MarkParity:
            frame.parity = TComPort::prMark;
            break;
        case QSerialPort::SpaceParity:
            frame.parity = TComPort::prSpace;
            break;
        }
        switch (m_device->stopBits()) {
        case QSerialPort::OneStop:
            frame.stopBits = TComPort::sbOneStopBit;
            break;
        case QSerialPort::OneAndHalfStop:
            frame.stopBits = TComPort::sbOne5StopBits;
            break;
        case QSerialPort::TwoStop:
            frame.stopBits = TComPort::sbTwoStopBits;
            break;
        }
        return frame;
    }

    qint64 bytesAvailable() const override {
        return m_device->isOpen() ? m_device->bytesAvailable() : 0;
    }

    QByteArray read(int count) override {
        if (!m_device->isOpen())
            throw EComPort(readErrorText(EIO).toStdString());
        return m_device->read(count);
    }

    int write(const QByteArray &bytes, int timeoutMs) override {
        if (!m_device->isOpen())
            throw EComPort(writeErrorText(EIO).toStdString());
        const int fd = int(m_device->handle());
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
            // The device takes no more for now (flow control): wait, but only until the
            // time-out; what is left then is dropped, never sent later.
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

    void close() override {
        m_device->disconnect(this);
        m_device->close();
    }

private:
    void deviceGone() {
        // Qt would otherwise be woken again and again by a device that only answers with
        // errors; it is closed once Qt's own notification has returned.
        if (m_gone)
            return;
        m_gone = true;
        m_device->disconnect(this);
        QTimer::singleShot(0, this, [this] { m_device->close(); });
        emit lost(EIO);
    }

    QSerialPort *m_device;
    bool m_gone = false;
};

} // namespace

std::unique_ptr<SerialLine> openSerialLine(const TComPort::Settings &settings) {
    const QString path = settings.devicePath();
    checkDevice(path);

    auto device = std::make_unique<QSerialPort>();
    device->setPortName(path);
    // Qt takes a rate it cannot run as a failed open; zero and negative rates never reach it.
    const qint32 rate = settings.lineRate();
    if (rate <= 0 || !device->setBaudRate(rate) ||
        !device->setDataBits(qtDataBits(settings.dataBits)) ||
        !device->setParity(qtParity(settings.parity)) ||
        !device->setStopBits(qtStopBits(settings.stopBits)) ||
        !device->setFlowControl(QSerialPort::NoFlowControl) ||
        !device->open(QIODevice::ReadWrite)) {
        fail(path, device->errorString());
    }
    // Qt keeps what it reads in its own buffer; bounding it leaves the rest in the system's
    // input queue, as a driver buffer of that size would.
    device->setReadBufferSize(settings.inputSize);
    try {
        afterOpen(*device, settings);
    } catch (...) {
        device->close();
        throw;
    }
    return std::make_unique<UnixLine>(device.release());
}
