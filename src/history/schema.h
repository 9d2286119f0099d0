#pragma once
// The tables of the history, the same on the bench's SQLite and the workshop's PostgreSQL, and
// the steps that bring an older database to this program's version.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace history {

enum class Dialect { SQLite, PostgreSQL };
Dialect dialectOf(const QSqlDatabase &db);

// Version 1: tests and their steps (and the bench's queue to the server).
// Version 2: the cable self-test's rows with their counts; indexes for the history's filters.
constexpr int kSchemaVersion = 3;

struct SchemaOutcome {
    bool ok = false;
    int found = 0; // the version the database had; 0 for a new one
    QString error; // Portuguese, for the operator
};

// The version the database holds: 0 when it has no tables of ours yet, -1 on a failure to read.
int schemaVersion(QSqlDatabase &db, QString *error = nullptr);

// Brings the database to kSchemaVersion in one transaction per step. A database of a newer
// version is refused and left as it is; so is one that fails half-way (the step rolls back).
SchemaOutcome migrate(QSqlDatabase &db);

// Times are kept in UTC: text that sorts as time in SQLite ("2026-12-17T23:30:47.123Z"),
// timestamptz in PostgreSQL.
QVariant timeValue(Dialect dialect, const QDateTime &time);
QDateTime timeFrom(const QVariant &value);

} // namespace history
