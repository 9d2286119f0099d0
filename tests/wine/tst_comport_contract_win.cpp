// TComPort's contract (tests/serial/comport_contract.h) on the Windows line: on a COM port that
// the Wine harness put on a pseudo-terminal (TESTESERIAL_TEST_PORT, its far end through the
// harness's line service), and on two real ports when TESTESERIAL_PORT_A and
// TESTESERIAL_PORT_B name them (a null-modem cable between them), or on A alone with a loopback
// plug.
#include "serial/comport_contract.h"
#include "wine/linepeer.h"
#include "wine/rawport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <climits>

namespace {

class LinePeerFarEnd : public FarEnd {
public:
    explicit LinePeerFarEnd(const QString &port) : m_peer(port) {}
    QString error() const override { return m_peer.error(); }
    void write(const QByteArray &bytes) override { m_peer.write(bytes); }
    QByteArray read(int quietMs, int maxWaitMs) override { return m_peer.read(quietMs, maxWaitMs); }
    QByteArray readExactly(int count, int maxWaitMs) override {
        return m_peer.readExactly(count, maxWaitMs);
    }
    void discard() override { m_peer.discard(); }
    std::optional<unsigned int> lineRate() override {
        bool ok = false;
        const unsigned int rate = m_peer.attributes().value(QStringLiteral("baud")).toUInt(&ok);
        return ok ? std::optional<unsigned int>(rate) : std::nullopt;
    }

private:
    LinePeer m_peer;
};

class WinePair : public PortPair {
public:
    QString unavailable() const override {
        if (qEnvironmentVariableIsEmpty("TESTESERIAL_LINE_SERVICE"))
            return QStringLiteral("Not under the Wine harness (tests/wine/run_qtest.py): no COM "
                                  "port on a pseudo-terminal.");
        return {};
    }
    QString portName() const override {
        const QString port = qEnvironmentVariable("TESTESERIAL_TEST_PORT");
        return port.isEmpty() ? QStringLiteral("COM5") : port;
    }
    // Mapped to nothing by the harness.
    QString missingPortName() const override { return QStringLiteral("COM9"); }
    std::unique_ptr<FarEnd> farEnd() override {
        return std::make_unique<LinePeerFarEnd>(portName());
    }
};

// Port B of a null-modem cable, raw at the suite's 9600 8N1, no flow control of its own.
class RawPortFarEnd : public FarEnd {
public:
    explicit RawPortFarEnd(RawPort &port) : m_port(port) {}
    void write(const QByteArray &bytes) override { m_port.write(bytes); }
    QByteArray read(int quietMs, int maxWaitMs) override {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < maxWaitMs) {
            const QByteArray more = m_port.readExactly(INT_MAX, quietMs);
            if (more.isEmpty())
                break;
            out += more;
        }
        return out;
    }
    QByteArray readExactly(int count, int maxWaitMs) override {
        return m_port.readExactly(count, maxWaitMs);
    }
    // Port B runs at its own rate: what A runs at does not show here.
    std::optional<unsigned int> lineRate() override { return std::nullopt; }

private:
    RawPort &m_port;
};

class HardwarePair : public PortPair {
public:
    HardwarePair()
        : m_portA(qEnvironmentVariable("TESTESERIAL_PORT_A")),
          m_portB(qEnvironmentVariable("TESTESERIAL_PORT_B")) {
        if (m_portA.isEmpty() || m_portB.isEmpty())
            return;
        m_far.emplace(m_portB);
        const bool set = m_far->isOpen() && m_far->configure([](DCB &dcb) {
            dcb.BaudRate = 9600;
            dcb.ByteSize = 8;
            dcb.Parity = NOPARITY;
            dcb.StopBits = ONESTOPBIT;
            dcb.fBinary = TRUE;
            dcb.fParity = FALSE;
            dcb.fOutxCtsFlow = FALSE;
            dcb.fOutxDsrFlow = FALSE;
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
            dcb.fOutX = FALSE;
            dcb.fInX = FALSE;
            dcb.fNull = FALSE;
        });
        if (!set)
            m_error = QStringLiteral("TESTESERIAL_PORT_B=%1 does not open as a serial port "
                                     "(win error code: %2)")
                          .arg(m_portB)
                          .arg(GetLastError());
    }
    QString unavailable() const override {
        if (m_portA.isEmpty())
            return QStringLiteral("No real ports: TESTESERIAL_PORT_A (and TESTESERIAL_PORT_B "
                                  "across a null-modem cable) name none.");
        return m_error;
    }
    QString portName() const override { return m_portA; }
    QString missingPortName() const override { return QStringLiteral("COM255"); }
    std::unique_ptr<FarEnd> farEnd() override {
        if (!m_far)
            return nullptr; // A alone, with a loopback plug
        return std::make_unique<RawPortFarEnd>(*m_far);
    }

private:
    QString m_portA;
    QString m_portB;
    QString m_error;
    std::optional<RawPort> m_far;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    return runComPortContract(argc, argv,
                              {{QStringLiteral("a COM port on a pseudo-terminal under Wine"),
                                [] { return std::make_unique<WinePair>(); }},
                               {QStringLiteral("TESTESERIAL_PORT_A and TESTESERIAL_PORT_B"),
                                [] { return std::make_unique<HardwarePair>(); }}});
}
