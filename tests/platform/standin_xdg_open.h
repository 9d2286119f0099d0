#pragma once
// A stand-in xdg-open first on PATH: it records the arguments it was started with, so a test
// sees exactly what the file manager would have been given. Without the stand-in's program
// (present = false) PATH holds no xdg-open at all.
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

class StandInXdgOpen {
public:
    explicit StandInXdgOpen(bool present = true) : m_oldPath(qgetenv("PATH")) {
        if (present) {
            QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
            script.open(QIODevice::WriteOnly);
            // Shell builtins only: PATH may hold nothing else. The count comes first, so a
            // reader knows when the record is complete.
            script.write("#!/bin/sh\n{ printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } > '" +
                         QFile::encodeName(recordPath()) + "'\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
        } else {
            qputenv("PATH", QFile::encodeName(m_dir.path()));
        }
    }
    ~StandInXdgOpen() { qputenv("PATH", m_oldPath); }
    StandInXdgOpen(const StandInXdgOpen &) = delete;
    StandInXdgOpen &operator=(const StandInXdgOpen &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString recordPath() const { return m_dir.filePath(QStringLiteral("arguments")); }

    // The arguments of the last start, once its record is complete; empty until then.
    std::optional<QStringList> arguments() const {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QList<QByteArray> fields = file.readAll().split('\0');
        if (fields.isEmpty() || fields.takeLast() != QByteArray())
            return std::nullopt;
        bool ok = false;
        const int count = fields.isEmpty() ? -1 : fields.takeFirst().toInt(&ok);
        if (!ok || count != fields.size())
            return std::nullopt;
        QStringList arguments;
        for (const QByteArray &field : fields)
            arguments << QFile::decodeName(field);
        return arguments;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
