#pragma once
// A test written into a history database and read back, the same on SQLite and PostgreSQL;
// every value goes in as a bound parameter.
#include "history/record.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace history {

struct WriteResult {
    bool ok = false;
    bool existed = false; // a test of this id was there already: nothing written
    QString error;        // Portuguese, for the operator
    bool retry = false;   // the failure may pass (a lock, a full disk, a server away)
};

// The test, its steps and cable rows in one transaction; a test whose id is already there is
// left as it is. `attempt`: the record's own when above 0, otherwise counted from the tests of
// the same serial number already there. With `queue`, the id also goes into the bench's
// queue to the workshop's server, in the same transaction.
WriteResult insertTest(QSqlDatabase &db, const TestRecord &record, bool queue = false,
                       int *attempt = nullptr);

struct BatchResult {
    WriteResult write;   // of the whole batch: every test is written, or none
    QList<bool> existed; // beside each record: its id was there already, nothing written for it
};

// Many tests in one transaction, the statements prepared once (an import, a generated history):
// all of them or, on a failure, none. Attempts as insertTest counts them, unless the record
// has its own.
BatchResult insertTests(QSqlDatabase &db, const QList<TestRecord> &records, bool queue = false);

// The test of that id, whole; nothing when there is none (or on a failure, told in `error`).
std::optional<TestRecord> loadTest(QSqlDatabase &db, const QString &id, QString *error = nullptr);

// The ids the bench still owes the server, oldest first.
QStringList queuedIds(QSqlDatabase &db, int limit, QString *error = nullptr);
int queuedCount(QSqlDatabase &db);
bool dequeue(QSqlDatabase &db, const QString &id, QString *error = nullptr);

} // namespace history
