/*
 * Appends a line to a shared file whole or not at all, and supplies the POSIX side of syncing,
 * permissions and opening for the report files. An append locks first, then measures the file,
 * writes and syncs; on failure it cuts the file back to the measured size, which holds good only
 * under the lock. The two last-error functions read errno as it stands, so call them straight
 * after the failing step.
 */
#include "reports/reportwriter_p.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reports::detail {

namespace {
// Takes the code as an argument so that a saved errno can still be told after cleanup calls have
// changed it.
QString errnoText(int code) {
    return qt_error_string(code);
}

// Closes the descriptor on every return path of appendLocked. A copy would close the same number
// twice, perhaps hitting a file opened in between.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd); // also releases the lock
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

bool appendLocked(const QString &path, const QByteArray &header, const QByteArray &line,
                  QString *error) {
    const Fd fd(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        *error = errnoText(errno);
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // flock() has no time-out, so the lock is tried without blocking about every 20 ms until
    // kLockWaitMs has passed.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            *error = errnoText(errno);
            return false;
        }
        if (waited.elapsed() >= kLockWaitMs) {
            *error = lockedText(path);
            return false;
        }
        ::usleep(20000);
    }
    // Measured only under the lock: another program may have appended during the wait, and this
    // size decides on the header and is where a failed write is cut back to.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *error = errnoText(errno);
        return false;
    }
    QByteArray data;
    if (st.st_size == 0) {
        data = header;
    } else {
        // A line someone else left without its end must not swallow ours.
        char last = '\n';
        // In a 120-byte file this reads offset 119. If the read fails, last keeps its '\n' and no
        // line end is added.
        if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
            data = "\r\n";
    }
    data += line;
    qsizetype done = 0;
    int failure = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is counted as a full disk.
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (failure == 0 && ::fsync(fd.get()) != 0)
        failure = errno;
    if (failure != 0) {
        if (done > 0 && ::ftruncate(fd.get(), st.st_size) != 0) {
            // Nothing more can be done: the error below says the line was not written.
        }
        *error = errnoText(failure);
        return false;
    }
    return true;
}

bool syncToDisk(QFileDevice &file, QString *error) {
    // fsync() covers only what the kernel holds, so Qt's own buffer is emptied first.
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        *error = errnoText(errno);
        return false;
    }
    return true;
}

namespace {
// The process's umask, read without changing it (umask() sets it, for every thread at once).
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "0022" reads as 022, not as twenty-two.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}
} // namespace

bool giveNewFileRights(QFileDevice &file, QString *error) {
    // fchmod() does not apply the umask, so it is taken out here: 0666 with a mask of 022 gives
    // 0644.
    if (::fchmod(file.handle(), 0666 & ~currentUmask()) != 0) {
        *error = errnoText(errno);
        return false;
    }
    return true;
}

bool openRegularFile(QFile &file, QString *error) {
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer that never comes.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    struct stat st {};
    // Tested on the open descriptor, not the path, so the file checked is the one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("não é um arquivo comum");
        return false;
    }
    // Reads of a regular file never wait; the flag goes so that they behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the QFile owns the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    return true;
}

QString lastErrorText() {
    return errnoText(errno);
}

QString lastErrorReason() {
    switch (errno) {
    case ENOSPC:
        return QStringLiteral("o disco está cheio; libere espaço ou escolha outra pasta");
    case EDQUOT:
        return QStringLiteral("a cota de disco do usuário acabou");
    case EROFS:
        return QStringLiteral("o disco da pasta só permite leitura");
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão para gravar na pasta");
    case EEXIST:
    case ENOTDIR:
        return QStringLiteral("um arquivo ocupa o nome de uma pasta do caminho");
    case ENOENT:
        return QStringLiteral("a pasta não existe");
    case EIO:
        return QStringLiteral("erro de leitura ou gravação no disco");
    default:
        return {};
    }
}

} // namespace reports::detail
