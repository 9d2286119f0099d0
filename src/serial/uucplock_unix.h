#pragma once
// UUCP lock files, the convention serial programs share (minicom, picocom, programs built on
// Qt): a file LCK..<device> in /run/lock or /var/lock that holds the PID of the program that
// has the device. A lock whose process has ended is stale and may be taken over; a live one is
// honoured however old it is.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class UucpLock {
public:
    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(UucpLock &&other) noexcept;
    UucpLock &operator=(UucpLock &&other) noexcept;
    UucpLock(const UucpLock &) = delete;
    UucpLock &operator=(const UucpLock &) = delete;

    // The names a device's lock goes by, the one written first: the path below /dev with
    // '/' as '_' (/dev/pts/7: "pts_7"), then the bare file name ("7") that some programs use.
    // A device outside /dev goes by its file name.
    static QStringList namesFor(const QString &devicePath);
    // The PID a lock file holds: ASCII with or without padding and followed by anything, or a
    // 4-byte binary integer; 0 when it holds none that can be read.
    static qint64 pidIn(const QByteArray &content);

    // Takes the lock of the device at devicePath (links already resolved). Returns false, with
    // the lock file and its process in holder (its PID in holderPid, 0 when the file names
    // none), when a live process holds the device under any of its names, or under any of
    // linkNames: the names of the link it was reached by, which a program that opened the link
    // locks it under. Returns true when the lock is taken (under the device's own name), and
    // also when no lock folder lets this user write one: the device is free all the same.
    bool acquire(const QString &devicePath, QString *holder, const QStringList &linkNames = {},
                 qint64 *holderPid = nullptr);
    // Removes the lock file if it is still the one written here.
    void release();
    // The lock file written, empty when none.
    QString file() const { return QString::fromLocal8Bit(m_file); }

private:
    QByteArray m_file;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
