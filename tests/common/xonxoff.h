#pragma once
// The equipment's flow control as a test plays it on a line whose far end it holds (a
// pseudo-terminal's master, Wine's line service, a real port): an XOFF that stops the program's
// output and an XON that lets it go. Port is TComPort; Far is anything that writes and reads
// the far end (FarEnd, LinePeer).
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace xonxoff {
inline constexpr char kXon = 0x11;
inline constexpr char kXoff = 0x13;

// Sends XOFF as the equipment would and waits until it has stopped the output: the driver
// takes it in a moment after the far end wrote it, and a byte written before then still goes
// out (it is read off the line here). True once a byte no longer goes.
template <typename Port, typename Far> bool stopOutput(Port &port, Far &far) {
    far.write(QByteArray(1, kXoff));
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (port.writeStr("?") == 0)
            return true;
        far.readExactly(1);
    }
    return false;
}

// Writes until the line takes the bytes: a stalled line takes them a moment after the XON
// that frees it, and no write waits for it till then.
template <typename Port> int writeOnceTaken(Port &port, const QByteArray &bytes) {
    QElapsedTimer clock;
    clock.start();
    int written = 0;
    while ((written = port.writeStr(bytes)) == 0 && clock.elapsed() < 3000) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return written;
}

// Output stopped by the equipment's XOFF is let go at the end of a test whatever happens, or
// the next test on the port would find it stopped.
template <typename Far> class ReleaseOutput {
public:
    explicit ReleaseOutput(Far &far) : m_far(far) {}
    ~ReleaseOutput() { m_far.write(QByteArray(1, kXon)); }
    ReleaseOutput(const ReleaseOutput &) = delete;
    ReleaseOutput &operator=(const ReleaseOutput &) = delete;

private:
    Far &m_far;
};
} // namespace xonxoff
