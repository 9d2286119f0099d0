#include "history/databases.h"

#include "history/schema.h"
#include "history/sqlerrors.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace history {

QString localPathBeside(const QString &configPath) {
    return QFileInfo(configPath).absoluteDir().filePath(QLatin1String(kLocalFileName));
}

QStringList sslModes() {
    return {QStringLiteral("disable"), QStringLiteral("allow"),     QStringLiteral("prefer"),
            QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
}

namespace {

Opened failed(QSqlDatabase &db, const QSqlError &error) {
    Opened opened;
    opened.error = databaseErrorText(db, error);
    opened.failure = failureOf(db, error);
    db.close();
    return opened;
}

// The tables brought to this version, or the connection closed with the reason.
Opened migrated(QSqlDatabase &db) {
    const SchemaOutcome schema = migrate(db);
    if (schema.ok)
        return {true, {}};
    db.close();
    return {false, schema.error};
}

bool pragma(QSqlDatabase &db, const QString &sql, QSqlError *error) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    *error = query.lastError();
    return false;
}

} // namespace

Opened openLocal(const QString &connection, const QString &path) {
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (db.isOpen())
        return {true, {}};
    const QFileInfo info(path);
    // A FIFO or a device under the name would hold the open or be written over.
    if (info.exists() && !info.isFile()) {
        return {false,
                QStringLiteral("O histórico da bancada (%1) não é um arquivo comum. Remova ou "
                               "renomeie o que está nesse lugar.")
                    .arg(QDir::toNativeSeparators(path))};
    }
    db.setDatabaseName(path);
    // Another bench's program or a viewer may hold the file a moment; never for ever.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    if (!db.open())
        return failed(db, db.lastError());
    // The version is checked before write-ahead logging is switched on: that writes the file,
    // and a newer program's file (or one that is no database) is to be left as it is.
    QString error;
    const int found = schemaVersion(db, &error);
    if (found > kSchemaVersion)
        return migrated(db); // refused, unchanged
    if (found < 0) {
        db.close();
        return {false, error};
    }
    QSqlError pragmaError;
    if (!pragma(db, QStringLiteral("PRAGMA foreign_keys = ON"), &pragmaError) ||
        !pragma(db, QStringLiteral("PRAGMA journal_mode = WAL"), &pragmaError) ||
        !pragma(db, QStringLiteral("PRAGMA synchronous = FULL"), &pragmaError))
        return failed(db, pragmaError);
    return migrated(db);
}

Opened openServer(const QString &connection, const ServerSettings &server, const QString &password,
                  int timeoutSeconds) {
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    if (!db.isValid()) {
        return {false, QStringLiteral("O driver do PostgreSQL (QPSQL) não está instalado com o "
                                      "programa; o banco de dados da oficina não pode ser usado.")};
    }
    if (db.isOpen())
        return {true, {}};
    db.setHostName(server.host.trimmed());
    db.setPort(server.port);
    db.setDatabaseName(server.database);
    db.setUserName(server.user);
    db.setPassword(password);
    QString mode = server.sslMode;
    if (!sslModes().contains(mode))
        mode = QStringLiteral("prefer");
    db.setConnectOptions(
        QStringLiteral("sslmode=%1;connect_timeout=%2;application_name=TesteSerial")
            .arg(mode)
            .arg(qMax(1, timeoutSeconds)));
    if (!db.open())
        return failed(db, db.lastError());
    return migrated(db);
}

void closeConnection(const QString &connection) {
    if (!QSqlDatabase::contains(connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace history
