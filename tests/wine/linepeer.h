#pragma once
// The far end of a COM port for a Windows test under Wine: the port is a pseudo-terminal whose
// master the Wine harness (tests/wine/wine.py) holds, and this asks the harness, over its line
// service, for what tests/common/pty.h gives a test on Linux: the exact bytes on the line, the
// line settings in force, a device that goes away. While waiting for an answer the Qt event
// loop keeps running, as it does while PseudoTerminal reads.
#include <QByteArray>
#include <QMap>
#include <QString>

class LinePeer {
public:
    // Connects to the service named in TESTESERIAL_LINE_SERVICE; isValid() says whether it
    // answered. port is the COM port's name ("COM5").
    explicit LinePeer(const QString &port);
    ~LinePeer();
    LinePeer(const LinePeer &) = delete;
    LinePeer &operator=(const LinePeer &) = delete;

    bool isValid() const;
    // Why the last request failed, empty when it did not.
    QString error() const { return m_error; }

    // Sends bytes as if the equipment had sent them.
    void write(const QByteArray &bytes);
    // Everything that arrives until the line has been quiet for quietMs (at most maxWaitMs).
    QByteArray read(int quietMs = 100, int maxWaitMs = 3000);
    // Reads until exactly count bytes have come or maxWaitMs has passed.
    QByteArray readExactly(int count, int maxWaitMs = 3000);
    // Drops whatever has arrived so far.
    void discard();
    // The line settings in force on the device, as Linux reports them: baud, data, parity
    // (none/odd/even/mark/space), stop, ixon, ixoff, crtscts. Empty when the request failed.
    QMap<QString, QString> attributes();
    // Closes the master: the device is gone for whoever holds the port.
    void hangUp();

private:
    bool send(const QByteArray &line, int maxWaitMs);
    QByteArray request(const QByteArray &line, int maxWaitMs = 10000);

    QString m_port;
    quintptr m_socket;
    QByteArray m_pending;
    QString m_error;
};
