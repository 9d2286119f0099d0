/*
 * Each helper opens its file for a single call; a failed open comes back as the marker text or as
 * false.
 */
#pragma once
// Whole-file reads and writes for the settings tests.
#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
