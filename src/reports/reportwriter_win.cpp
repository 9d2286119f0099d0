/*
 * Does the same work through the Windows API: a locked append that is undone on failure, syncing,
 * and opening for reading. An append holds the lock from before the file is measured until after
 * the line is flushed or cut away, so other programs that take the lock never meet half a line.
 * The two last-error functions read the thread's GetLastError(), which later calls may overwrite,
 * so call them straight after the failing step.
 */
#include "reports/reportwriter_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <io.h>
#include <windows.h>

namespace reports::detail {

namespace {
QString winErrorText(DWORD code) {
    return qt_error_string(int(code));
}

// Tests for INVALID_HANDLE_VALUE, not null, because that is what CreateFileW returns on failure.
class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h); // also releases the lock
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h;
};
} // namespace

bool appendLocked(const QString &path, const QByteArray &header, const QByteArray &line,
                  QString *error) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Sharing for writing lets several programs have the file open and wait for the lock; without
    // it a second program's open would fail at once.
    const Handle file(CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        *error = winErrorText(GetLastError());
        return false;
    }
    // Offset 0 here, with MAXDWORD in both halves of the length, spans the file and the room past
    // its end where the line will go. The unlock must name the same range.
    OVERLAPPED whole{};
    QElapsedTimer waited;
    waited.start();
    while (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole)) {
        const DWORD code = GetLastError();
        // These two codes are taken to mean that the lock is held elsewhere and lead to another
        // try; any other ends the append at once.
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
            *error = winErrorText(code);
            return false;
        }
        if (waited.elapsed() >= kLockWaitMs) {
            *error = lockedText(path);
            return false;
        }
        Sleep(20);
        whole = OVERLAPPED{};
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        *error = winErrorText(GetLastError());
        return false;
    }
    QByteArray data;
    if (size.QuadPart == 0) {
        data = header;
    } else {
        // A line someone else left without its end must not swallow ours.
        LARGE_INTEGER lastByte{};
        // In a 120-byte file this is offset 119. A failed seek or read leaves last at '\n', so no
        // line end is added.
        lastByte.QuadPart = size.QuadPart - 1;
        char last = '\n';
        DWORD read = 0;
        if (SetFilePointerEx(file.get(), lastByte, nullptr, FILE_BEGIN) &&
            ReadFile(file.get(), &last, 1, &read, nullptr) && read == 1 && last != '\n')
            data = "\r\n";
    }
    data += line;
    DWORD failure = 0;
    qsizetype done = 0;
    // Reading the last byte moved the file pointer, so it is set to the measured end again. If
    // that fails, the write loop does not run.
    if (!SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN)) {
        failure = GetLastError();
    }
    while (failure == 0 && done < data.size()) {
        DWORD written = 0;
        if (!WriteFile(file.get(), data.constData() + done, DWORD(data.size() - done), &written,
                       nullptr)) {
            failure = GetLastError();
        } else if (written == 0) {
            // A write that succeeds with 0 bytes would repeat without end, so it is counted as a
            // full disk.
            failure = ERROR_DISK_FULL;
        }
        done += written;
    }
    if (failure == 0 && !FlushFileBuffers(file.get()))
        failure = GetLastError();
    if (failure != 0) {
        // SetEndOfFile cuts at the file pointer, which therefore goes back to the old size first.
        // This comes before the unlock, so that no other program appends after the partial line.
        if (done > 0 && SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN))
            SetEndOfFile(file.get());
        UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
        *error = winErrorText(failure);
        return false;
    }
    UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
    return true;
}

bool syncToDisk(QFileDevice &file, QString *error) {
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    // handle() gives a C runtime descriptor, while FlushFileBuffers needs the system handle behind
    // it.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) {
        *error = winErrorText(GetLastError());
        return false;
    }
    return true;
}

bool giveNewFileRights(QFileDevice &, QString *) {
    // Made by CreateFile in the folder: it inherits the folder's access rules already.
    return true;
}

bool openRegularFile(QFile &file, QString *error) {
    // Windows has no FIFO under a folder's names; a folder or device name is no file.
    if (!QFileInfo(file.fileName()).isFile()) {
        *error = QStringLiteral("não é um arquivo comum");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QString lastErrorText() {
    return winErrorText(GetLastError());
}

QString lastErrorReason() {
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("o disco está cheio; libere espaço ou escolha outra pasta");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("o disco da pasta só permite leitura");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("sem permissão para gravar na pasta");
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIRECTORY:
        return QStringLiteral("um arquivo ocupa o nome de uma pasta do caminho");
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("a pasta não existe");
    default:
        return {};
    }
}

} // namespace reports::detail
