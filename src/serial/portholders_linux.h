#pragma once
// Who holds a serial device on Linux, for the window to name: the process of its UUCP lock and
// the processes that have the device open, as /proc shows them.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

// "minicom (PID 4242)", several joined by ", ", the lock's process first, the others by PID;
// empty when the system does not say (another user's processes are hidden from an ordinary
// user). This process is never named: what it has open is its own attempt.
QString portHolders(dev_t device, qint64 lockPid);
