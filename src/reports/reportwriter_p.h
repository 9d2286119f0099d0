#pragma once
// What reportwriter.cpp needs of the system, one file per OS.
#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QString>

namespace reports::detail {

// How long a lock another program holds on relatorios.csv is waited for.
constexpr int kLockWaitMs = 5000;
QString lockedText(const QString &path);

// Appends `line` (after `header` when the file is empty) under an exclusive lock of the whole
// file, waited for at most kLockWaitMs; on failure the file is cut back to the size it had and
// `error` holds the system text.
bool appendLocked(const QString &path, const QByteArray &header, const QByteArray &line,
                  QString *error);

// The written bytes reach the disk (or the server) before the file gets its name.
bool syncToDisk(QFileDevice &file, QString *error);

// The rights a file made by an ordinary open would have: the umask's on Unix; on Windows the
// folder's, which the file has already.
bool giveNewFileRights(QFileDevice &file, QString *error);

// Opens a regular file for reading without ever waiting: a FIFO or a device under the name (a
// link to one included) is refused with a reason, never opened in a way that blocks.
bool openRegularFile(QFile &file, QString *error);

// The text of the system's last error in this thread (errno, GetLastError()).
QString lastErrorText();
// What that error means for a report being written, in Portuguese ("o disco está cheio");
// empty for an error with no plainer words than the system's own.
QString lastErrorReason();

} // namespace reports::detail
