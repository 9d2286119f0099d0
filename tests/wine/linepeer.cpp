/*
 * Speaks a text protocol over a TCP socket, one newline-ended line for a request and one for its
 * answer. The constructor connects, then sends the token and a ping; the port calls build a
 * command naming the port and hand it to request(), which sends it, runs Qt events while it waits
 * and strips the "ok" from the answer. Payload bytes cross as hex. Received bytes collect in
 * m_pending until a whole line is there, and a failed request leaves its reason in m_error.
 */
#include "wine/linepeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {
constexpr quintptr noSocket = static_cast<quintptr>(INVALID_SOCKET);

SOCKET handle(quintptr s) {
    return static_cast<SOCKET>(s);
}

// Waits up to ms for the socket to become readable (or writable), without blocking Qt's events
// for long.
bool ready(quintptr s, bool forWrite, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(handle(s), &set);
    timeval wait{0, ms * 1000};
    // A time-out (0) and an error (-1) both count as not ready; a broken socket shows at the next
    // send or recv.
    return ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &wait) > 0;
}
} // namespace

LinePeer::LinePeer(const QString &port) : m_port(port.toUpper()), m_socket(noSocket) {
    // "127.0.0.1:<port>:<token>"
    const QStringList address = qEnvironmentVariable("TESTESERIAL_LINE_SERVICE").split(u':');
    if (address.size() != 3) {
        m_error = QStringLiteral("TESTESERIAL_LINE_SERVICE is not set: run under tests/wine");
        return;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        m_error = QStringLiteral("WSAStartup failed");
        return;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(address.at(1).toUShort());
    inet_pton(AF_INET, address.at(0).toLatin1().constData(), &where.sin_addr);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET ||
        ::connect(s, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        m_error = QStringLiteral("the line service does not answer");
        return;
    }
    // Switched only after connect(), which therefore waits for its result, while later send and
    // recv calls return WSAEWOULDBLOCK instead of blocking.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    // Set before the handshake, because send() and request() work on m_socket.
    m_socket = static_cast<quintptr>(s);
    // The service answers nothing to the token, then "ok" to the ping.
    if (!send(address.at(2).toLatin1(), 10000) || request("ping") != "ok") {
        m_error = QStringLiteral("the line service refused the token");
        ::closesocket(s);
        m_socket = noSocket;
    }
}

LinePeer::~LinePeer() {
    if (m_socket != noSocket)
        ::closesocket(handle(m_socket));
    WSACleanup();
}

bool LinePeer::isValid() const {
    return m_socket != noSocket;
}

// The socket may take only part of the line: that part is cut from the front and the rest is tried
// again. The time limit counts only when the socket would block.
bool LinePeer::send(const QByteArray &line, int maxWaitMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray out = line + '\n';
    while (!out.isEmpty()) {
        const int n = ::send(handle(m_socket), out.constData(), int(out.size()), 0);
        if (n > 0)
            out.remove(0, n);
        else if (WSAGetLastError() != WSAEWOULDBLOCK || clock.elapsed() > maxWaitMs)
            return false;
        else
            ready(m_socket, true, 2);
    }
    return true;
}

QByteArray LinePeer::request(const QByteArray &line, int maxWaitMs) {
    m_error.clear();
    if (m_socket == noSocket) {
        m_error = QStringLiteral("not connected to the line service");
        return {};
    }
    // Started before the send, so time spent sending comes off the wait for the answer.
    QElapsedTimer clock;
    clock.start();
    if (!send(line, maxWaitMs)) {
        m_error = QStringLiteral("the line service went away");
        return {};
    }
    for (;;) {
        // Looked for before the clock is checked, so an answer already received is returned even
        // when time is up.
        const qsizetype end = m_pending.indexOf('\n');
        if (end >= 0) {
            const QByteArray answer = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            // "ok 6162" gives "6162", a bare "ok" comes back as it is, and any other answer
            // becomes the error text.
            if (answer == "ok")
                return answer;
            if (answer.startsWith("ok "))
                return answer.mid(3);
            m_error = QString::fromUtf8(answer);
            return {};
        }
        if (clock.elapsed() > maxWaitMs) {
            m_error = QStringLiteral("the line service gave no answer");
            return {};
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!ready(m_socket, false, 2))
            continue;
        char buffer[4096];
        // Zero means the service closed the connection; WSAEWOULDBLOCK only means another round.
        const int n = ::recv(handle(m_socket), buffer, sizeof buffer, 0);
        if (n > 0)
            m_pending.append(buffer, n);
        else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            m_error = QStringLiteral("the line service went away");
            return {};
        }
    }
}

// Hex keeps spaces and newlines in the data from breaking the command: "a\n" for COM5 goes as
// "write COM5 610a".
void LinePeer::write(const QByteArray &bytes) {
    request("write " + m_port.toLatin1() + ' ' + bytes.toHex());
}

// The service gets maxWaitMs while request() waits 10 s longer (13000 ms for 3000), leaving time
// for its answer to arrive. A bare "ok" decodes to no bytes, as fromHex() skips characters that
// are not hex digits.
QByteArray LinePeer::read(int quietMs, int maxWaitMs) {
    return QByteArray::fromHex(request("read " + m_port.toLatin1() + ' ' +
                                           QByteArray::number(quietMs) + ' ' +
                                           QByteArray::number(maxWaitMs),
                                       maxWaitMs + 10000));
}

QByteArray LinePeer::readExactly(int count, int maxWaitMs) {
    return QByteArray::fromHex(request("readexactly " + m_port.toLatin1() + ' ' +
                                           QByteArray::number(count) + ' ' +
                                           QByteArray::number(maxWaitMs),
                                       maxWaitMs + 10000));
}

void LinePeer::discard() {
    request("discard " + m_port.toLatin1());
}

QMap<QString, QString> LinePeer::attributes() {
    QMap<QString, QString> values;
    const QByteArray answer = request("attributes " + m_port.toLatin1());
    // A failed request's empty answer splits into one empty part without '=', so the map stays
    // empty.
    for (const QByteArray &pair : answer.split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromLatin1(pair.left(equals)),
                          QString::fromLatin1(pair.mid(equals + 1)));
    }
    return values;
}

void LinePeer::hangUp() {
    request("hangup " + m_port.toLatin1());
}
