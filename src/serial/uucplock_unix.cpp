#include "serial/uucplock_unix.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// FHS names /var/lock; on current systems it is a link to /run/lock, elsewhere both may be in
// use.
const char *const kFolders[] = {"/run/lock", "/var/lock"};

enum class LockState { None, Live, Stale };

struct Examined {
    LockState state = LockState::None;
    qint64 pid = 0;
};

// Looks at a lock file without following a link or waiting on a FIFO planted in its place.
// What cannot be read is taken as held: it may be another program's lock being written.
Examined examine(const QByteArray &file) {
    const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT ? LockState::None : LockState::Live, 0};
    struct stat info {};
    char content[64];
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        n = ::read(fd, content, sizeof content);
    ::close(fd);
    const qint64 pid = n > 0 ? UucpLock::pidIn(QByteArray(content, n)) : 0;
    if (pid <= 0)
        return {LockState::Live, 0};
    if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
        return {LockState::Live, pid};
    return {LockState::Stale, pid};
}

QString describe(const QByteArray &file, const Examined &found) {
    const QString name = QString::fromLocal8Bit(file);
    return found.pid > 0 ? QStringLiteral("%1 (process %2)").arg(name).arg(found.pid) : name;
}

// The lock folders that exist, each once (/var/lock is often /run/lock).
QList<QByteArray> lockFolders() {
    QList<QByteArray> folders;
    QList<std::pair<dev_t, ino_t>> seen;
    for (const char *folder : kFolders) {
        struct stat info {};
        if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        const std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
        if (seen.contains(id))
            continue;
        seen << id;
        folders << QByteArray(folder);
    }
    return folders;
}

} // namespace

UucpLock::UucpLock(UucpLock &&other) noexcept
    : m_file(std::move(other.m_file)), m_device(other.m_device), m_inode(other.m_inode) {
    other.m_file.clear();
}

UucpLock &UucpLock::operator=(UucpLock &&other) noexcept {
    if (this != &other) {
        release();
        m_file = std::move(other.m_file);
        m_device = other.m_device;
        m_inode = other.m_inode;
        other.m_file.clear();
    }
    return *this;
}

QStringList UucpLock::namesFor(const QString &devicePath) {
    const QString fileName = QFileInfo(devicePath).fileName();
    QString below = devicePath.startsWith(QStringLiteral("/dev/")) ? devicePath.mid(5) : fileName;
    below.replace(u'/', u'_');
    QStringList names{below};
    if (fileName != below)
        names << fileName;
    return names;
}

qint64 UucpLock::pidIn(const QByteArray &content) {
    const auto isText = [](char c) { return std::isdigit(uchar(c)) || std::isspace(uchar(c)); };
    // Four bytes that are no digits are the binary form; as text, no PID fits in four bytes
    // that are all digits and blanks.
    if (content.size() == 4 && !std::all_of(content.begin(), content.end(), isText)) {
        qint32 pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    qsizetype i = 0;
    while (i < content.size() && std::isspace(uchar(content.at(i))))
        ++i;
    qint64 pid = 0;
    const qsizetype start = i;
    for (; i < content.size() && std::isdigit(uchar(content.at(i))); ++i) {
        pid = pid * 10 + (content.at(i) - '0');
        if (pid > INT_MAX)
            return 0;
    }
    return i > start ? pid : 0;
}

bool UucpLock::acquire(const QString &devicePath, QString *holder, const QStringList &linkNames,
                       qint64 *holderPid) {
    release();
    const QStringList names = namesFor(devicePath);
    QStringList honoured = names;
    for (const QString &name : linkNames) {
        // Never a name that would leave the lock folder.
        if (!name.isEmpty() && !name.contains(u'/') && name != QLatin1String("..") &&
            !honoured.contains(name))
            honoured << name;
    }
    const QList<QByteArray> folders = lockFolders();

    // A live lock under any name in any folder holds the device; stale ones go.
    for (const QByteArray &folder : folders) {
        for (const QString &name : std::as_const(honoured)) {
            const QByteArray file = folder + "/LCK.." + QFile::encodeName(name);
            const Examined found = examine(file);
            if (found.state == LockState::Live) {
                if (holder)
                    *holder = describe(file, found);
                if (holderPid)
                    *holderPid = found.pid;
                return false;
            }
            if (found.state == LockState::Stale)
                ::unlink(file.constData());
        }
    }

    const QByteArray content =
        QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n';
    for (const QByteArray &folder : folders) {
        const QByteArray file = folder + "/LCK.." + QFile::encodeName(names.first());
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::open(file.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) {
                struct stat info {};
                const bool written = ::write(fd, content.constData(), size_t(content.size())) ==
                                         ssize_t(content.size()) &&
                                     ::fstat(fd, &info) == 0;
                ::close(fd);
                if (!written) {
                    ::unlink(file.constData());
                    break;
                }
                m_file = file;
                m_device = info.st_dev;
                m_inode = info.st_ino;
                return true;
            }
            if (errno != EEXIST)
                break; // this folder takes no lock of this user's: try the next
            // Another program locked it since the look above.
            const Examined found = examine(file);
            if (found.state == LockState::Live) {
                if (holder)
                    *holder = describe(file, found);
                if (holderPid)
                    *holderPid = found.pid;
                return false;
            }
            if (found.state == LockState::Stale && ::unlink(file.constData()) != 0)
                break;
        }
    }
    // No folder takes a lock of this user's (a system where only a group may write there):
    // the live locks were honoured, and flock and the exclusive mode still hold the device.
    return true;
}

void UucpLock::release() {
    if (m_file.isEmpty())
        return;
    struct stat info {};
    // Only the file written here, and only while it still names this process.
    if (::lstat(m_file.constData(), &info) == 0 && info.st_dev == m_device &&
        info.st_ino == m_inode && examine(m_file).pid == qint64(::getpid()))
        ::unlink(m_file.constData());
    m_file.clear();
}
