/*
 * Builds and upgrades the history's tables and converts times for storage. migrate reads the
 * version with schemaVersion, stops on a read failure or a newer database, then runs stepTo's
 * statements for each missing version, in order, in a transaction that also writes the new number
 * into esquema. On PostgreSQL a session lock surrounds the steps, and the version is read again
 * once it is held. typesOf supplies the column types that differ, so the same statements serve
 * both databases. timeValue and timeFrom must agree with those time columns.
 */
#include "history/schema.h"

#include "history/sqlerrors.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimeZone>

namespace history {

namespace {

// Column types whose names differ between the databases; the statements take them in through %1
// and %2.
struct Types {
    const char *time;
    const char *bytes;
    const char *real;
};

Types typesOf(Dialect dialect) {
    if (dialect == Dialect::PostgreSQL)
        return {"TIMESTAMPTZ", "BYTEA", "DOUBLE PRECISION"};
    // SQLite has no date type, so times go into TEXT columns, in the form timeValue writes.
    return {"TEXT", "BLOB", "REAL"};
}

// esquema starts with a row holding 0, because migrate closes each step with an UPDATE, which
// needs a row to change. testes comes before passos and fila, which refer to it.
QStringList version1(Dialect dialect) {
    const Types t = typesOf(dialect);
    QStringList sql{
        QStringLiteral("CREATE TABLE esquema (versao INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO esquema (versao) VALUES (0)"),
        QStringLiteral("CREATE TABLE testes ("
                       " id TEXT PRIMARY KEY,"
                       " tipo TEXT NOT NULL,"
                       " serie TEXT NOT NULL,"
                       " modelo TEXT NOT NULL DEFAULT '',"
                       " equipamento TEXT NOT NULL DEFAULT '',"
                       " roteiro TEXT NOT NULL DEFAULT '',"
                       " roteiro_sha256 TEXT NOT NULL DEFAULT '',"
                       " versao_programa TEXT NOT NULL DEFAULT '',"
                       " operador TEXT NOT NULL DEFAULT '',"
                       " bancada TEXT NOT NULL DEFAULT '',"
                       " computador TEXT NOT NULL DEFAULT '',"
                       " porta TEXT NOT NULL DEFAULT '',"
                       " configuracao TEXT NOT NULL DEFAULT '',"
                       " adaptador TEXT NOT NULL DEFAULT '',"
                       " adaptador_serie TEXT NOT NULL DEFAULT '',"
                       " observacoes TEXT NOT NULL DEFAULT '',"
                       " inicio %1 NOT NULL,"
                       " fim %1 NOT NULL,"
                       " resultado TEXT NOT NULL,"
                       " interrupcao TEXT NOT NULL DEFAULT '',"
                       " tentativa INTEGER NOT NULL,"
                       " arquivo TEXT NOT NULL DEFAULT '')")
            .arg(QLatin1String(t.time)),
        QStringLiteral("CREATE TABLE passos ("
                       " teste_id TEXT NOT NULL REFERENCES testes(id) ON DELETE CASCADE,"
                       " numero INTEGER NOT NULL,"
                       " nome TEXT NOT NULL,"
                       " veredito TEXT NOT NULL,"
                       " inicio %1,"
                       " duracao_ms BIGINT NOT NULL DEFAULT 0,"
                       " nota TEXT NOT NULL DEFAULT '',"
                       " motivo TEXT NOT NULL DEFAULT '',"
                       " enviados %2,"
                       " recebidos %2,"
                       " detalhes TEXT NOT NULL DEFAULT '',"
                       " PRIMARY KEY (teste_id, numero))")
            .arg(QLatin1String(t.time), QLatin1String(t.bytes)),
        QStringLiteral("CREATE INDEX testes_serie ON testes (serie, inicio)"),
        QStringLiteral("CREATE INDEX testes_inicio ON testes (inicio)"),
    };
    // What the bench still has to send to the workshop's server.
    if (dialect == Dialect::SQLite)
        sql << QStringLiteral("CREATE TABLE fila (teste_id TEXT PRIMARY KEY "
                              "REFERENCES testes(id) ON DELETE CASCADE)");
    return sql;
}

// Builds on version 1: the new indexes are on testes and passos, which must exist already. Like a
// step in passos, a row in linhas_cabo is keyed by its test and its number within that test.
QStringList version2(Dialect dialect) {
    const Types t = typesOf(dialect);
    return {
        QStringLiteral("CREATE TABLE linhas_cabo ("
                       " teste_id TEXT NOT NULL REFERENCES testes(id) ON DELETE CASCADE,"
                       " numero INTEGER NOT NULL,"
                       " nome TEXT NOT NULL,"
                       " taxa INTEGER NOT NULL DEFAULT 0,"
                       " controle INTEGER NOT NULL DEFAULT 0,"
                       " enviados BIGINT NOT NULL DEFAULT 0,"
                       " recebidos BIGINT NOT NULL DEFAULT 0,"
                       " perdidos BIGINT NOT NULL DEFAULT 0,"
                       " alterados BIGINT NOT NULL DEFAULT 0,"
                       " extras BIGINT NOT NULL DEFAULT 0,"
                       " erros_linha BIGINT NOT NULL DEFAULT 0,"
                       " bytes_por_segundo %1 NOT NULL DEFAULT 0,"
                       " teorico %1 NOT NULL DEFAULT 0,"
                       " veredito TEXT NOT NULL,"
                       " motivo TEXT NOT NULL DEFAULT '',"
                       " PRIMARY KEY (teste_id, numero))")
            .arg(QLatin1String(t.real)),
        QStringLiteral("CREATE INDEX testes_modelo ON testes (modelo, inicio)"),
        QStringLiteral("CREATE INDEX testes_operador ON testes (operador, inicio)"),
        QStringLiteral("CREATE INDEX testes_bancada ON testes (bancada, inicio)"),
        QStringLiteral("CREATE INDEX testes_resultado ON testes (resultado, inicio)"),
        QStringLiteral("CREATE INDEX passos_veredito ON passos (veredito, teste_id)"),
    };
}

// The script's "versao:" line, beside its name and the SHA-256 of its text.
QStringList version3() {
    // The default fills the rows already there; without it a NOT NULL column could not be added to
    // a table that holds tests.
    return {
        QStringLiteral("ALTER TABLE testes ADD COLUMN roteiro_versao TEXT NOT NULL DEFAULT ''")};
}

// Gives the statements that lead from version - 1 to version. A database that has passed a step
// does not run it again, so a table change belongs in a new case together with a higher
// kSchemaVersion. An unlisted version gives an empty list, and migrate would then raise just the
// number.
QStringList stepTo(int version, Dialect dialect) {
    switch (version) {
    case 1:
        return version1(dialect);
    case 2:
        return version2(dialect);
    case 3:
        return version3();
    default:
        return {};
    }
}

bool hasTable(QSqlDatabase &db, const QString &name) {
    // The driver's own catalogue query; for SQLite it reads sqlite_master.
    return db.tables(QSql::Tables).contains(name, Qt::CaseInsensitive);
}

QString newerText(const QSqlDatabase &db, int found) {
    return QStringLiteral("O histórico \"%1\" foi gravado por uma versão mais nova do "
                          "TesteSerial (esquema %2; esta conhece até o %3). Atualize o "
                          "programa; o histórico não foi alterado.")
        .arg(db.databaseName())
        .arg(found)
        .arg(kSchemaVersion);
}

} // namespace

// Any driver other than QPSQL is taken for SQLite.
Dialect dialectOf(const QSqlDatabase &db) {
    return db.driverName() == QLatin1String("QPSQL") ? Dialect::PostgreSQL : Dialect::SQLite;
}

int schemaVersion(QSqlDatabase &db, QString *error) {
    QSqlQuery probe(db);
    // Reading the catalogue is what first touches the file: a file that is no database fails
    // here, before anything is written.
    if (!probe.exec(dialectOf(db) == Dialect::SQLite
                        ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master")
                        : QStringLiteral("SELECT 1"))) {
        if (error)
            *error = databaseErrorText(db, probe.lastError());
        return -1;
    }
    if (!hasTable(db, QStringLiteral("esquema")))
        return 0;
    QSqlQuery query(db);
    // MAX gives one row even for an empty table, so a next() that fails is a read failure too.
    if (!query.exec(QStringLiteral("SELECT MAX(versao) FROM esquema")) || !query.next()) {
        if (error)
            *error = databaseErrorText(db, query.lastError());
        return -1;
    }
    return query.value(0).toInt();
}

SchemaOutcome migrate(QSqlDatabase &db) {
    SchemaOutcome outcome;
    QString error;
    const int found = schemaVersion(db, &error);
    outcome.found = found;
    if (found < 0) {
        outcome.error = error;
        return outcome;
    }
    if (found > kSchemaVersion) {
        outcome.error = newerText(db, found);
        return outcome;
    }
    const Dialect dialect = dialectOf(db);
    // An up-to-date database leaves here, without waiting for the lock.
    if (found == kSchemaVersion)
        return {true, found, {}};
    // Benches that find the server's tables missing at the same time make them once: the
    // others wait for the lock, then find the version done.
    struct ServerLock {
        // The lock belongs to the PostgreSQL session, so it has to be released on the same
        // connection that took it.
        QSqlDatabase &db;
        // Stays false on SQLite and when taking the lock fails, so the destructor then sends
        // nothing.
        bool held = false;
        // Runs on every return after this point, failed steps included. A commit or rollback does
        // not release a session lock.
        ~ServerLock() {
            if (held)
                QSqlQuery(db).exec(QStringLiteral("SELECT pg_advisory_unlock(72720026)"));
        }
    } lock{db};
    int current = found;
    if (dialect == Dialect::PostgreSQL) {
        QSqlQuery take(db);
        if (!take.exec(QStringLiteral("SELECT pg_advisory_lock(72720026)"))) {
            outcome.error = databaseErrorText(db, take.lastError());
            return outcome;
        }
        lock.held = true;
        // Another bench may have done the work during the wait: with found at 0 and the version
        // now 3, current becomes 3 and the loop does not run. outcome.found keeps the 0 read at
        // first.
        current = schemaVersion(db, &error);
        if (current < 0 || current > kSchemaVersion) {
            outcome.error = current < 0 ? error : newerText(db, current);
            return outcome;
        }
    }
    // From version 1 this runs steps 2 and 3, each in its own transaction, so a failure in step 3
    // leaves a complete version 2.
    for (int version = current + 1; version <= kSchemaVersion; ++version) {
        if (!db.transaction()) {
            outcome.error = databaseErrorText(db, db.lastError());
            return outcome;
        }
        QStringList statements = stepTo(version, dialect);
        // The number changes in the same transaction as the tables, so neither is stored without
        // the other. It goes last because step 1 has to create esquema first.
        statements << QStringLiteral("UPDATE esquema SET versao = %1").arg(version);
        for (const QString &sql : std::as_const(statements)) {
            QSqlQuery query(db);
            if (!query.exec(sql)) {
                outcome.error = databaseErrorText(db, query.lastError());
                db.rollback();
                return outcome;
            }
        }
        if (!db.commit()) {
            // The text is made before the rollback, which may replace the connection's last error.
            outcome.error = databaseErrorText(db, db.lastError());
            db.rollback();
            return outcome;
        }
    }
    outcome.ok = true;
    return outcome;
}

// An invalid time becomes a null value, stored as NULL. passos.inicio accepts that; inicio and fim
// of testes are NOT NULL.
QVariant timeValue(Dialect dialect, const QDateTime &time) {
    if (!time.isValid())
        return QVariant(QMetaType::fromType<QString>());
    const QDateTime utc = time.toUTC();
    if (dialect == Dialect::PostgreSQL)
        return utc;
    // 20:30:47.123 at UTC-3 is written as 23:30:47.123Z. The fixed width and the single zone are
    // what make text order equal time order, which the indexes on inicio rely on.
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Undoes timeValue for either database: NULL gives an invalid time, a QDateTime from the driver is
// taken as it is, and anything else is parsed as text.
QDateTime timeFrom(const QVariant &value) {
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toLocalTime();
    // The closing Z makes the parsed time UTC, so toLocalTime shifts it to this computer's zone.
    // Text that does not parse gives an invalid time.
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.toLocalTime();
}

} // namespace history
