/*
 * Opens a pseudo-terminal pair and plays the far end of the line through its non-blocking master,
 * while the slave is opened by path elsewhere. Both reads run the Qt event loop between attempts,
 * so code living in the same thread gets its turn to answer; the write runs no events. The slave
 * descriptor kept from the constructor also answers the queries about line settings, until it is
 * released.
 */
#include "common/pty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

unsigned int lineRateOf(int fd); // pty_rate.cpp

PseudoTerminal::PseudoTerminal() {
    char name[256] = {};
    int slave = -1;
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
        m_master = -1;
        return;
    }
    m_slaveKeep = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    hangUp();
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
}

void PseudoTerminal::write(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else {
            // A full buffer waits up to 100 ms for room and tries again. There is no overall
            // limit: the loop ends once all bytes are written or on another error.
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

QByteArray PseudoTerminal::read(int quietMs, int maxWaitMs) {
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    // Started before any byte has come, so a silent line ends the read after quietMs already.
    quiet.start();
    while (clock.elapsed() < maxWaitMs && quiet.elapsed() < quietMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            quiet.restart();
        } else {
            pollfd p{m_master, POLLIN, 0};
            ::poll(&p, 1, 2);
        }
    }
    return out;
}

QByteArray PseudoTerminal::readExactly(int count, int maxWaitMs) {
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (out.size() < count && clock.elapsed() < maxWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char buf[4096];
        // Asks for no more than is still missing; bytes beyond count stay on the line for the next
        // read.
        const ssize_t n =
            ::read(m_master, buf, size_t(qMin<qsizetype>(sizeof buf, count - out.size())));
        if (n > 0)
            out.append(buf, n);
        else {
            pollfd p{m_master, POLLIN, 0};
            ::poll(&p, 1, 2);
        }
    }
    return out;
}

termios PseudoTerminal::attributes() const {
    termios t{};
    ::tcgetattr(m_slaveKeep, &t);
    return t;
}

unsigned int PseudoTerminal::lineRate() const {
    return lineRateOf(m_slaveKeep);
}

void PseudoTerminal::hangUp() {
    if (m_master >= 0) {
        ::close(m_master);
        // Keeps a later call, the destructor's included, from closing a number that may by then
        // belong to another descriptor.
        m_master = -1;
    }
}

void PseudoTerminal::releaseSlave() {
    if (m_slaveKeep >= 0) {
        ::close(m_slaveKeep);
        m_slaveKeep = -1;
    }
}

void pumpEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}
