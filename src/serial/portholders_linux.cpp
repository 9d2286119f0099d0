/*
 * Names the processes that have a device, merging those found through their open descriptors with
 * the lock's pid given by the caller.
 */
#include "serial/portholders_linux.h"

#include "serial/deviceholders_linux.h"

#include <QFile>
#include <QList>

#include <algorithm>

#include <unistd.h>

namespace {
QString programName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // A name is at most 16 bytes; a file that is more is no comm file.
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}
} // namespace

QString portHolders(dev_t device, qint64 lockPid) {
    const qint64 self = ::getpid();
    QList<qint64> pids;
    for (const long pid : processesWithOpen(device, -1)) {
        if (pid != self && pid != lockPid)
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    // The lock's pid was kept out of the list above, so it appears once and first: 90, 12 and 57
    // with lockPid 57 give 57, 12, 90.
    if (lockPid > 0 && lockPid != self)
        pids.prepend(lockPid);
    QStringList named;
    for (const qint64 pid : std::as_const(pids)) {
        const QString name = programName(pid);
        // The process may have ended since the scan; its number is then shown alone.
        named << (name.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                                 : QStringLiteral("%1 (PID %2)").arg(name).arg(pid));
    }
    return named.join(QStringLiteral(", "));
}
