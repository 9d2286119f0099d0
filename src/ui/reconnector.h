#pragma once
// Automatic reconnection: a device that went away while connected is looked for a few times a
// second, and the port opened again with the same settings as soon as the same device is back,
// under its new name if it has one.
#include "serial/adapterwatch.h"

#include <QObject>
#include <QString>

class QTimer;
class TComPort;

class Reconnector : public QObject {
    Q_OBJECT
public:
    // Looking costs a read of sysfs and a stat: a device back is connected within a quarter
    // second.
    static constexpr int kLookEveryMs = 250;

    Reconnector(TComPort &port, AdapterWatch::Roots roots, QObject *parent = nullptr);

    // Notes what identifies the device the port is connected to now, for finding it again.
    void remember();
    // Lets the port go at once, as after "Desconectar", so that the device can come back, and
    // waits for it.
    void start();
    // Ends the waiting; nothing when there is none.
    void stop();
    bool waiting() const { return m_waiting; }

signals:
    // The port is open again under this name; the waiting is over.
    void reconnected(const QString &port);
    // Looking failed with this message; the waiting goes on.
    void failed(const QString &message);

private:
    void look();

    TComPort &m_port;
    AdapterWatch m_adapter;
    QTimer *m_timer;
    bool m_waiting = false;
};
