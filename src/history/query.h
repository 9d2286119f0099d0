#pragma once
// The history's questions, asked alike of the bench's SQLite and the workshop's PostgreSQL: the
// tests a filter finds, newest first, a page at a time; how many; the units' first-pass yield
// and the steps that fail most, counted by the database; and the tests as relatorios.csv lines.
// What the operator typed reaches the database as bound parameters only.
#include "history/record.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>

class QIODevice;

namespace history {

struct Filter {
    // Parts of the text in any letter case; an empty one leaves the column free.
    QString serie;
    QString modelo;
    QString operador;
    QString bancada;
    // The whole serial number instead of a part of it: one unit's history.
    bool serieExact = false;
    QString resultado; // "Aprovado", "Reprovado", ...; empty: any
    QDate from;        // days of the local calendar, both included; invalid: no limit
    QDate to;
};

// A line of the list.
struct TestRow {
    QString id;
    Kind kind = Kind::Guided;
    QDateTime started; // local time
    QString serie;
    QString modelo;
    QString equipamento;
    QString operador;
    QString bancada;
    QString resultado;
    int attempt = 0;
    QString arquivo;   // the report's HTML file as the bench wrote it; may be gone
    QVariant startKey; // the start as the database holds it: where the next page begins
};

// The row after which a page begins.
struct PageKey {
    QVariant started;
    QString id;
};
PageKey keyOf(const TestRow &row);

struct Page {
    bool ok = false;
    QList<TestRow> rows;
    bool more = false; // tests follow the last row
    QString error;     // Portuguese, for the operator
};

// Up to `limit` tests of the filter, newest first (the id settles equal times), after `after`
// when given. Paged by the last row's key, so a page costs the same at any depth.
Page listTests(QSqlDatabase &db, const Filter &filter, const std::optional<PageKey> &after,
               int limit);
// -1 on a failure, told in `error`.
qint64 countTests(QSqlDatabase &db, const Filter &filter, QString *error = nullptr);

// Guided tests only. A unit is a serial number; its first test is its earliest guided test in
// the database, whatever the filter; a unit counts where its first test falls and when that
// test matches the filter.
struct YieldRow {
    QString group;        // the model, or the period's first day ("yyyy-MM-dd")
    qint64 tests = 0;     // tests of the filter in the group, retests too
    qint64 units = 0;     // units first tested in the group
    qint64 firstPass = 0; // of them, approved at that first test
    double yield() const { return units > 0 ? double(firstPass) / double(units) : 0.0; }
};

enum class Period { Day, Week }; // a week starts on Monday

struct YieldTable {
    bool ok = false;
    QList<YieldRow> rows;
    QString error;
};
// By the model, in the order of the models' names.
YieldTable yieldByModel(QSqlDatabase &db, const Filter &filter);
// By day or week of the local calendar, oldest first.
YieldTable yieldByPeriod(QSqlDatabase &db, const Filter &filter, Period period);

// A bench's day, for the counter beside the verdict. A unit is a serial number with a guided
// test that began on `day` (the local calendar) on the bench named exactly `bancada`.
struct BenchDay {
    bool ok = false;
    qint64 tests = 0;     // guided tests of the day on the bench, retests too
    qint64 units = 0;     // units tested
    qint64 approved = 0;  // units whose latest test of the day on the bench was "Aprovado"
    qint64 firstPass = 0; // units whose first attempt (their earliest guided test in the
                          // database, wherever and whenever) was "Aprovado"
    QString error;
    // First-pass yield: firstPass / units; 0 without units.
    double yield() const { return units > 0 ? double(firstPass) / double(units) : 0.0; }
};
BenchDay benchDay(QSqlDatabase &db, const QString &bancada, const QDate &day);

struct StepFailures {
    QString name;
    qint64 failures = 0;
};
struct StepTable {
    bool ok = false;
    QList<StepFailures> rows;
    QString error;
};
// The steps that failed in the guided tests of the filter, most often first (then by name),
// at most `limit` of them.
StepTable failingSteps(QSqlDatabase &db, const Filter &filter, int limit);

struct ExportOutcome {
    bool ok = false;
    qint64 count = 0;
    QString error;
};
// The tests of the filter, newest first, as relatorios.csv has them: reports::csvHeader(), then
// reports::csvLine() of each, its passed steps counted from its steps and the report's file by
// its name.
ExportOutcome exportCsv(QSqlDatabase &db, const Filter &filter, QIODevice &out);

} // namespace history
