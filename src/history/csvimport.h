#pragma once
// An existing relatorios.csv brought into the bench's history, once: each line gets an id made
// from its fields, so that a second import finds it there, and a line whose test the program
// recorded itself (the same unit, second and report file) is left out too.
#include "core/reporttext.h"
#include "history/record.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace history {

struct ImportOutcome {
    bool ok = false;        // false: nothing was written, `error` says why
    int taken = 0;          // recorded now
    int skipped = 0;        // in the history already
    QStringList unreadable; // "Linha 7: data e hora inválida (\"ontem\")."
    QString error;          // Portuguese, for the operator
};

// The file's content; `folder` holds the report files its lines name. All the lines read go
// in one transaction. With `queue`, they are also queued for the workshop's server.
ImportOutcome importCsv(QSqlDatabase &db, const QByteArray &content, const QString &folder,
                        bool queue);

// The same fields give the same id, on any bench.
QString importedId(const reports::CsvRow &row);

// The test a line tells of. The line has the counts of steps, not the steps: they come back as
// "Passo 1"... with the passed ones "Passou" and the others "Pendente", saying so. Nothing, with
// the reason in `why`, for a line that cannot be read.
std::optional<TestRecord> recordFromCsv(const reports::CsvRow &row, const QString &folder,
                                        QString *why);

} // namespace history
