#include "serial/portholders_linux.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString programName(const QString &procRoot, qint64 pid) {
    QFile comm(QStringLiteral("%1/%2/comm").arg(procRoot).arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // A name is at most 16 bytes; a file that is more is no comm file.
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

bool hasOpen(const QString &fdFolder, dev_t device) {
    const QDir folder(fdFolder);
    for (const QString &name :
         folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat info {};
        // stat follows the descriptor's link to what it has open.
        if (::stat(QFile::encodeName(folder.filePath(name)).constData(), &info) == 0 &&
            S_ISCHR(info.st_mode) && info.st_rdev == device)
            return true;
    }
    return false;
}
} // namespace

QString portHolders(dev_t device, qint64 lockPid, const QString &procRoot) {
    const qint64 self = ::getpid();
    QList<qint64> pids;
    const QDir proc(procRoot);
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && pid > 0 && pid != self && pid != lockPid &&
            hasOpen(proc.filePath(entry) + QStringLiteral("/fd"), device))
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    if (lockPid > 0 && lockPid != self)
        pids.prepend(lockPid);
    QStringList named;
    for (const qint64 pid : std::as_const(pids)) {
        const QString name = programName(procRoot, pid);
        named << (name.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                                 : QStringLiteral("%1 (PID %2)").arg(name).arg(pid));
    }
    return named.join(QStringLiteral(", "));
}
