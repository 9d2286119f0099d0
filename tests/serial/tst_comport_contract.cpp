// TComPort's contract (comport_contract.h) on Linux: on a pseudo-terminal pair always, and on
// two real ports when TESTESERIAL_PORT_A and TESTESERIAL_PORT_B name them (a null-modem cable
// between them), or on A alone with a loopback plug.
#include "common/pty.h"
#include "serial/comport_contract.h"
#include "serial/linesettings.h"
#include "serial/termios_linux.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

unsigned int lineRateOf(int fd); // common/pty_rate.cpp

namespace {

// Bytes through a descriptor that never blocks: a pseudo-terminal's master or a real port.
QByteArray readFd(int fd, int count, int quietMs, int maxWaitMs) {
    // Reading ends at whichever comes first: count bytes, maxWaitMs in all, or quietMs since the
    // last byte. The quiet clock starts with the call, so when nothing arrives the result is empty
    // after quietMs.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    while (out.size() < count && clock.elapsed() < maxWaitMs && quiet.elapsed() < quietMs) {
        char buf[4096];
        // Asking for no more than what is still missing leaves later bytes in the descriptor for
        // the next read. With count 5000 and 4096 already in, the second read asks for 904.
        const ssize_t n = ::read(fd, buf, size_t(qMin<qsizetype>(sizeof buf, count - out.size())));
        if (n > 0) {
            out.append(buf, n);
            quiet.restart();
        } else {
            // Nothing to read yet, so wait at most 2 ms for input. The short wait keeps both
            // clocks checked often, and the loop does not spin.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 2);
        }
    }
    return out;
}

// A descriptor that does not block may take part of the bytes, so the rest is offered again from
// done on. A full buffer (EAGAIN) or an interrupted call (EINTR) is waited out with poll.
void writeFd(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // An error that waiting will not cure ends the write; the bytes not yet taken are
            // dropped and the caller is not told.
            return;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

// Plays the equipment at the master side of the pseudo-terminal. It borrows the PtyPair's terminal
// by reference, so the pair has to outlive it.
class PtyFarEnd : public FarEnd {
public:
    explicit PtyFarEnd(PseudoTerminal &pty) : m_pty(pty) {}
    void write(const QByteArray &bytes) override { writeFd(m_pty.masterFd(), bytes); }
    QByteArray read(int quietMs, int maxWaitMs) override {
        // INT_MAX stands for no limit on the count, which leaves the two clocks to end the read.
        return readFd(m_pty.masterFd(), INT_MAX, quietMs, maxWaitMs);
    }
    QByteArray readExactly(int count, int maxWaitMs) override {
        // The quiet time equals the whole wait, so a pause between bytes does not cut the read
        // short before maxWaitMs.
        return readFd(m_pty.masterFd(), count, maxWaitMs, maxWaitMs);
    }
    std::optional<unsigned int> lineRate() override { return m_pty.lineRate(); }

private:
    PseudoTerminal &m_pty;
};

class PtyPair : public PortPair {
public:
    QString unavailable() const override {
        return m_pty.isValid() ? QString() : QStringLiteral("No pseudo-terminal to be had.");
    }
    QString portName() const override { return m_pty.slavePath(); }
    QString missingPortName() const override {
        // The slave's own path with a suffix, such as /dev/pts/7-missing, names no device in the
        // pts folder.
        return m_pty.slavePath() + QStringLiteral("-missing");
    }
    std::unique_ptr<FarEnd> farEnd() override { return std::make_unique<PtyFarEnd>(m_pty); }

private:
    PseudoTerminal m_pty;
};

// Port B of a null-modem cable, raw at the suite's 9600 8N1, no flow control of its own.
class DeviceFarEnd : public FarEnd {
public:
    explicit DeviceFarEnd(int fd) : m_fd(fd) {}
    void write(const QByteArray &bytes) override { writeFd(m_fd, bytes); }
    QByteArray read(int quietMs, int maxWaitMs) override {
        return readFd(m_fd, INT_MAX, quietMs, maxWaitMs);
    }
    QByteArray readExactly(int count, int maxWaitMs) override {
        return readFd(m_fd, count, maxWaitMs, maxWaitMs);
    }
    // Port B runs at its own rate: what A runs at does not show here.
    std::optional<unsigned int> lineRate() override { return std::nullopt; }

private:
    // Borrowed from HardwarePair, which closes it; a far end must not be used once its pair is
    // gone.
    int m_fd;
};

class HardwarePair : public PortPair {
public:
    HardwarePair()
        : m_portA(qEnvironmentVariable("TESTESERIAL_PORT_A")),
          m_portB(qEnvironmentVariable("TESTESERIAL_PORT_B")) {
        // Without both names there is no far end to open: m_fd stays -1 and m_error stays empty,
        // so a lone port A still counts as available.
        if (m_portA.isEmpty() || m_portB.isEmpty())
            return;
        // O_NONBLOCK keeps open from waiting for a carrier and lets readFd and writeFd poll.
        // O_NOCTTY keeps the port from becoming the test's controlling terminal.
        m_fd = ::open(QFile::encodeName(m_portB).constData(),
                      O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios current{};
        if (m_fd < 0 || ::tcgetattr(m_fd, &current) != 0) {
            m_error = QStringLiteral("TESTESERIAL_PORT_B=%1 does not open: %2")
                          .arg(m_portB, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        LineSettings settings;
        settings.port = m_portB;
        // The new settings are built on the port's current ones. They are applied at once, and the
        // flush then discards bytes left over from earlier use, which would otherwise show up in
        // the first read.
        const termios raw = termiosline::termiosFor(current, settings);
        ::tcsetattr(m_fd, TCSANOW, &raw);
        ::tcflush(m_fd, TCIOFLUSH);
    }
    ~HardwarePair() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A null string means the pair can be used. Port A is looked at first, since an error with
    // port B matters only once A is named.
    QString unavailable() const override {
        if (m_portA.isEmpty())
            return QStringLiteral("No real ports: TESTESERIAL_PORT_A (and TESTESERIAL_PORT_B "
                                  "across a null-modem cable) name none.");
        return m_error;
    }
    QString portName() const override { return m_portA; }
    QString missingPortName() const override {
        return QStringLiteral("/dev/testeserial-no-such-port");
    }
    std::unique_ptr<FarEnd> farEnd() override {
        if (m_portB.isEmpty())
            return nullptr; // A alone, with a loopback plug
        return std::make_unique<DeviceFarEnd>(m_fd);
    }

private:
    QString m_portA;
    QString m_portB;
    QString m_error;
    int m_fd = -1;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The contract gets functions that build a pair, not pairs, so the environment is read and
    // port B opened only when the second function is called.
    return runComPortContract(
        argc, argv,
        {{QStringLiteral("a pseudo-terminal pair"), [] { return std::make_unique<PtyPair>(); }},
         {QStringLiteral("TESTESERIAL_PORT_A and TESTESERIAL_PORT_B"),
          [] { return std::make_unique<HardwarePair>(); }}});
}
