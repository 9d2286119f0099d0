/*
 * Turns a folder's text files into test scripts, keeping one entry per file listed: the parsed
 * script or the reason it can't be used. readScript() settles each file by itself; loadScripts()
 * then refuses names already taken.
 */
#include "engines/scripts.h"

#include "core/equipment.h"
#include "reports/reportwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace engines {

namespace {
roteiro::ScriptOrError readScript(const QFileInfo &info) {
    const QString name = info.fileName();
    QString reason;
    if (info.size() > kMaxScriptBytes) {
        reason =
            QStringLiteral("arquivo grande demais (mais de %1 KiB)").arg(kMaxScriptBytes / 1024);
    } else {
        QFile file(info.filePath());
        QString error;
        // The size was looked at before opening, and the file may have grown since, so the read
        // has its own limit.
        if (reports::openRegularFile(file, &error))
            return roteiro::parseScript(file.read(kMaxScriptBytes), name);
        reason = QStringLiteral("não foi possível ler o arquivo: ") + error;
    }
    return roteiro::ScriptError{name, 0, reason};
}
} // namespace

QList<roteiro::ScriptOrError> loadScripts(const QString &folder) {
    QList<roteiro::ScriptOrError> out;
    // QDir::System too: a FIFO or a link to one is listed with its reason, not left out quietly.
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("*.txt")}, QDir::Files | QDir::System, QDir::Name | QDir::IgnoreCase);
    QHash<QString, QString> names; // folded name -> file
    // The built-in names go in first, so that no file can take one.
    for (const equipment::Type &type : equipment::types()) {
        names.insert(guided::builtinScript(type).name.toCaseFolded(),
                     QStringLiteral("os roteiros padrão"));
    }
    for (const QFileInfo &info : files) {
        roteiro::ScriptOrError entry = readScript(info);
        if (const auto *script = std::get_if<guided::Script>(&entry)) {
            // Names differing only in case clash, and the first file in the listing keeps the
            // name. A file that fails to parse takes no name, so it doesn't block a later one.
            const QString key = script->name.toCaseFolded();
            if (names.contains(key)) {
                entry = roteiro::ScriptError{
                    info.fileName(), 0,
                    QStringLiteral("já existe um roteiro com o nome \"%1\" (em %2)")
                        .arg(script->name, names.value(key))};
            } else {
                names.insert(key, info.fileName());
            }
        }
        out.append(entry);
    }
    return out;
}

} // namespace engines
