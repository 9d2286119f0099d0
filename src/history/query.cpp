/*
 * Builds and runs the questions put to the tests' table, for SQLite and PostgreSQL alike. Each
 * statement grows in an Sql value, text and bound values together; conditions() adds the filter,
 * so that lists, counts, yields and exports select by the same rules. Lists and exports walk the
 * tests by the key of the last row seen, while yields and step failures are grouped by the
 * database. Errors come back as text in the result, and no state is kept between calls.
 */
#include "history/query.h"

#include "core/reporttext.h"
#include "history/schema.h"
#include "history/sqlerrors.h"

#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

namespace history {

namespace {

// A statement built piece by piece, each piece with the values of its placeholders, so that
// the values are bound in the order the placeholders stand.
struct Sql {
    // The nth "?" in the text takes the nth entry of the values, so the two may only grow
    // together.
    QString text;
    QVariantList values;

    // The piece must have as many "?" as there are values given with it. Pieces are joined as they
    // are, so each brings its own leading space where one is needed.
    Sql &add(const QString &piece, const QVariantList &pieceValues = {}) {
        text += piece;
        values += pieceValues;
        return *this;
    }
    bool exec(QSqlQuery &query) const {
        // Rows are read once, from first to last, so the driver need not keep those already
        // passed. Qt wants this set before the statement is executed.
        query.setForwardOnly(true);
        // On false the reason stays in the caller's query, where failureText picks it up.
        if (!query.prepare(text))
            return false;
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }
};

// '!' escapes the wildcards of LIKE, so a typed "%" or "_" is a character like any other.
QString containsPattern(const QString &text) {
    // A typed "50%_A!" becomes "%50!%!_A!!%": only the outer two signs act as wildcards. The
    // escape character itself has to be doubled, and the statement must say ESCAPE '!' for this to
    // work.
    QString escaped;
    for (const QChar c : text) {
        if (c == u'!' || c == u'%' || c == u'_')
            escaped += u'!';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

// The conditions of the filter on the tests' table `t`, each beginning with " AND ".
Sql conditions(Dialect dialect, const Filter &filter) {
    // The result is a fragment: the statement it joins must already have a WHERE and call the
    // table `t`. That is why callers without a condition of their own write "WHERE 1 = 1".
    Sql sql;
    // LIKE minds letter case in PostgreSQL, and ILIKE does not; SQLite has no ILIKE, but its LIKE
    // already ignores the case of ASCII letters.
    const QString like =
        dialect == Dialect::PostgreSQL ? QStringLiteral("ILIKE") : QStringLiteral("LIKE");
    // Column names go straight into the SQL text, so they must stay literals of this code; only
    // the value is bound. Text that is blank after trimming adds no condition.
    const auto contains = [&](const char *column, const QString &value) {
        const QString wanted = value.trimmed();
        if (wanted.isEmpty())
            return;
        sql.add(QStringLiteral(" AND t.%1 %2 ? ESCAPE '!'").arg(QLatin1String(column), like),
                {containsPattern(wanted)});
    };
    // The exact serial number is compared untrimmed and even when empty: it then finds only tests
    // with an empty serial number, not all of them.
    if (filter.serieExact)
        sql.add(QStringLiteral(" AND t.serie = ?"), {filter.serie});
    else
        contains("serie", filter.serie);
    contains("modelo", filter.modelo);
    contains("operador", filter.operador);
    contains("bancada", filter.bancada);
    if (!filter.resultado.isEmpty())
        sql.add(QStringLiteral(" AND t.resultado = ?"), {filter.resultado});
    if (filter.from.isValid())
        sql.add(QStringLiteral(" AND t.inicio >= ?"),
                {timeValue(dialect, filter.from.startOfDay())});
    // The last day is included by stopping before the next one begins: with `to` at 2024-05-03 the
    // limit is below 2024-05-04 00:00, so a test at 23:59:59.999 is still found.
    if (filter.to.isValid())
        sql.add(QStringLiteral(" AND t.inicio < ?"),
                {timeValue(dialect, filter.to.addDays(1).startOfDay())});
    return sql;
}

// Newest first; equal times by id, so that every test has one place and pages meet exactly.
// Written as a range on the start first, which the index of the start serves at any depth.
void addKeyset(Sql &sql, const std::optional<PageKey> &after) {
    // After the key (10:00, "b") come (10:00, "a") and (09:59, "z"), but not (10:00, "c"). The
    // start stands twice in the condition and is therefore bound twice.
    if (after)
        sql.add(QStringLiteral(" AND t.inicio <= ? AND (t.inicio < ? OR t.id < ?)"),
                {after->started, after->started, after->id});
}

// Has to sort exactly as addKeyset compares, both columns descending; otherwise pages would skip
// or repeat tests.
const QString kOrder = QStringLiteral(" ORDER BY t.inicio DESC, t.id DESC LIMIT ?");

QString failureText(QSqlDatabase &db, const QSqlQuery &query) {
    return databaseErrorText(db, query.lastError());
}

// The time zone the operator's calendar is in, as the server knows zones.
QString zoneName() {
    const QByteArray id = QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromLatin1(id);
}

// A guided test is the first of its unit when no guided test of the same serial number began
// before it (or at the same moment with a lower id).
const QString kFirstOfUnit = QStringLiteral(
    "CASE WHEN EXISTS (SELECT 1 FROM testes o WHERE o.serie = t.serie AND o.tipo = ?"
    " AND o.inicio <= t.inicio AND (o.inicio < t.inicio OR o.id < t.id)) THEN 0 ELSE 1 END");

// `group` is an SQL expression over `t` and goes into the text unbound, so it must come from this
// code; its placeholders take `groupValues`. It is written once and then used by its alias, so
// those values are bound once.
YieldTable yieldBy(QSqlDatabase &db, const Filter &filter, const QString &group,
                   const QVariantList &groupValues) {
    const Dialect dialect = dialectOf(db);
    const QString guided = kindName(Kind::Guided);
    // Materialized: the first-test question is asked once a test, not once for each sum.
    Sql sql;
    // The pieces follow the placeholders: the group's values, the kind for the first-test
    // question, the kind for the rows, the filter's values and, last, the approved result.
    sql.add(QStringLiteral("WITH s AS MATERIALIZED (SELECT "));
    sql.add(group, groupValues);
    sql.add(QStringLiteral(" AS grupo, t.resultado AS resultado, "));
    sql.add(kFirstOfUnit, {guided});
    sql.add(QStringLiteral(" AS primeiro FROM testes t WHERE t.tipo = ?"), {guided});
    const Sql where = conditions(dialect, filter);
    sql.add(where.text, where.values);
    // With unit A failing and then passing, and unit B passing at once, all in one group, the row
    // has 3 tests, 2 units and 1 first pass: a yield of 0.5. A group holding only retests has 0
    // units.
    sql.add(QStringLiteral(") SELECT grupo, COUNT(*), SUM(primeiro), SUM(CASE WHEN primeiro = 1 "
                           "AND resultado = ? THEN 1 ELSE 0 END) FROM s GROUP BY grupo "
                           "ORDER BY grupo"),
            {guided::resultText(guided::Result::Aprovado)});
    QSqlQuery query(db);
    YieldTable table;
    if (!sql.exec(query)) {
        table.error = failureText(db, query);
        return table;
    }
    while (query.next()) {
        YieldRow row;
        row.group = query.value(0).toString();
        row.tests = query.value(1).toLongLong();
        row.units = query.value(2).toLongLong();
        row.firstPass = query.value(3).toLongLong();
        table.rows << row;
    }
    table.ok = true;
    return table;
}

} // namespace

// One statement answers all four counts. Its outer SELECT has no FROM, so it gives a single row of
// zeros for a day without tests.
BenchDay benchDay(QSqlDatabase &db, const QString &bancada, const QDate &day) {
    const Dialect dialect = dialectOf(db);
    const QString guided = kindName(Kind::Guided);
    const QString approved = guided::resultText(guided::Result::Aprovado);
    Sql sql;
    sql.add(
        QStringLiteral("WITH dia AS (SELECT t.id, t.serie, t.inicio, t.resultado FROM testes t"
                       " WHERE t.tipo = ? AND t.bancada = ? AND t.inicio >= ? AND t.inicio < ?),"
                       " unidades AS (SELECT DISTINCT serie FROM dia) SELECT"
                       " (SELECT COUNT(*) FROM dia), (SELECT COUNT(*) FROM unidades),"),
        {guided, bancada, timeValue(dialect, day.startOfDay()),
         timeValue(dialect, day.addDays(1).startOfDay())});
    // The day's last word on each unit: one that failed at 9:00 and passed at 10:00 counts as
    // approved. Equal times go to the higher id.
    sql.add(QStringLiteral(" (SELECT COUNT(*) FROM unidades u WHERE (SELECT d.resultado FROM dia d"
                           " WHERE d.serie = u.serie ORDER BY d.inicio DESC, d.id DESC LIMIT 1)"
                           " = ?),"),
            {approved});
    // Looks in `testes`, not in `dia`, because the first attempt may lie on another day or bench.
    // A unit that failed yesterday and passed today is approved today but no first pass. Equal
    // times go to the lower id, as in kFirstOfUnit.
    sql.add(QStringLiteral(" (SELECT COUNT(*) FROM unidades u WHERE (SELECT f.resultado FROM"
                           " testes f WHERE f.serie = u.serie AND f.tipo = ? ORDER BY f.inicio,"
                           " f.id LIMIT 1) = ?)"),
            {guided, approved});
    QSqlQuery query(db);
    BenchDay counts;
    if (!sql.exec(query) || !query.next()) {
        counts.error = failureText(db, query);
        return counts;
    }
    counts.tests = query.value(0).toLongLong();
    counts.units = query.value(1).toLongLong();
    counts.approved = query.value(2).toLongLong();
    counts.firstPass = query.value(3).toLongLong();
    counts.ok = true;
    return counts;
}

// Takes the start as the database gave it, not the converted `started`, so that the next page
// compares with the very value stored.
PageKey keyOf(const TestRow &row) {
    return {row.startKey, row.id};
}

Page listTests(QSqlDatabase &db, const Filter &filter, const std::optional<PageKey> &after,
               int limit) {
    Sql sql;
    sql.add(QStringLiteral("SELECT t.id, t.tipo, t.inicio, t.serie, t.modelo, t.equipamento, "
                           "t.operador, t.bancada, t.resultado, t.tentativa, t.arquivo "
                           "FROM testes t WHERE 1 = 1"));
    const Sql where = conditions(dialectOf(db), filter);
    sql.add(where.text, where.values);
    addKeyset(sql, after);
    // One more than asked tells whether more follow.
    sql.add(kOrder, {limit + 1});
    QSqlQuery query(db);
    Page page;
    if (!sql.exec(query)) {
        page.error = failureText(db, query);
        return page;
    }
    while (query.next()) {
        // With a limit of 50 the query asks for 51 rows; the 51st only sets `more` and is left for
        // the next page, which begins after the 50th.
        if (page.rows.size() == limit) {
            page.more = true;
            break;
        }
        TestRow row;
        row.id = query.value(0).toString();
        row.kind = kindFromName(query.value(1).toString());
        row.startKey = query.value(2);
        row.started = timeFrom(row.startKey);
        row.serie = query.value(3).toString();
        row.modelo = query.value(4).toString();
        row.equipamento = query.value(5).toString();
        row.operador = query.value(6).toString();
        row.bancada = query.value(7).toString();
        row.resultado = query.value(8).toString();
        row.attempt = query.value(9).toInt();
        row.arquivo = query.value(10).toString();
        page.rows << row;
    }
    page.ok = true;
    return page;
}

// Uses the same conditions as listTests, so the number fits the list. A count of 0 is a valid
// answer, which is why a failure is -1.
qint64 countTests(QSqlDatabase &db, const Filter &filter, QString *error) {
    Sql sql;
    sql.add(QStringLiteral("SELECT COUNT(*) FROM testes t WHERE 1 = 1"));
    const Sql where = conditions(dialectOf(db), filter);
    sql.add(where.text, where.values);
    QSqlQuery query(db);
    if (!sql.exec(query) || !query.next()) {
        if (error)
            *error = failureText(db, query);
        return -1;
    }
    return query.value(0).toLongLong();
}

YieldTable yieldByModel(QSqlDatabase &db, const Filter &filter) {
    return yieldBy(db, filter, QStringLiteral("t.modelo"), {});
}

YieldTable yieldByPeriod(QSqlDatabase &db, const Filter &filter, Period period) {
    // The day of the operator's calendar, not of UTC: a test at 22:00 in São Paulo is on that
    // day, though UTC has begun the next.
    if (dialectOf(db) == Dialect::PostgreSQL) {
        // date_trunc begins its weeks on Monday. The zone is bound, and the year-first text makes
        // the order by group also the order in time.
        return yieldBy(db, filter,
                       period == Period::Day
                           ? QStringLiteral("to_char(t.inicio AT TIME ZONE ?, 'YYYY-MM-DD')")
                           : QStringLiteral("to_char(date_trunc('week', t.inicio AT TIME ZONE ?),"
                                            " 'YYYY-MM-DD')"),
                       {zoneName()});
    }
    // SQLite's 'weekday 0' moves on to the next Sunday, or stays if the day is one, and six days
    // back is that week's Monday: Wednesday 2024-05-08 goes to 05-12 and then to 05-06.
    return yieldBy(db, filter,
                   period == Period::Day
                       ? QStringLiteral("date(t.inicio, 'localtime')")
                       : QStringLiteral("date(t.inicio, 'localtime', 'weekday 0', '-6 days')"),
                   {});
}

// Counts failed steps, not tests: two failed steps of the same name in one test add 2. The name
// settles equal counts, so the cut at `limit` falls at the same place each time.
StepTable failingSteps(QSqlDatabase &db, const Filter &filter, int limit) {
    Sql sql;
    sql.add(QStringLiteral("SELECT p.nome, COUNT(*) AS falhas FROM passos p JOIN testes t ON "
                           "t.id = p.teste_id WHERE p.veredito = ? AND t.tipo = ?"),
            {guided::verdictText(guided::Verdict::Failed), kindName(Kind::Guided)});
    const Sql where = conditions(dialectOf(db), filter);
    sql.add(where.text, where.values);
    sql.add(QStringLiteral(" GROUP BY p.nome ORDER BY falhas DESC, p.nome LIMIT ?"), {limit});
    QSqlQuery query(db);
    StepTable table;
    if (!sql.exec(query)) {
        table.error = failureText(db, query);
        return table;
    }
    while (query.next())
        table.rows << StepFailures{query.value(0).toString(), query.value(1).toLongLong()};
    table.ok = true;
    return table;
}

ExportOutcome exportCsv(QSqlDatabase &db, const Filter &filter, QIODevice &out) {
    constexpr int kPage = 2000;
    // Built once and added to each page's statement, so the filter stays the same throughout the
    // export.
    const Sql where = conditions(dialectOf(db), filter);
    ExportOutcome outcome;
    // A partial write counts as a failure. What was written before it stays in `out`; the caller
    // has to discard it if it wants all or nothing.
    const auto write = [&](const QByteArray &bytes) {
        if (out.write(bytes) == bytes.size())
            return true;
        outcome.error = out.errorString();
        return false;
    };
    if (!write(reports::csvHeader()))
        return outcome;
    std::optional<PageKey> after;
    for (;;) {
        Sql sql;
        // The verdict's placeholder stands in the SELECT list, ahead of the WHERE, so its value
        // must be added before those of the filter.
        sql.add(QStringLiteral("SELECT t.inicio, t.id, t.serie, t.modelo, t.operador, t.bancada, "
                               "t.equipamento, t.roteiro, t.porta, t.resultado, t.arquivo, "
                               "(SELECT COUNT(*) FROM passos p WHERE p.teste_id = t.id AND "
                               "p.veredito = ?), (SELECT COUNT(*) FROM passos p WHERE "
                               "p.teste_id = t.id) FROM testes t WHERE 1 = 1"),
                {guided::verdictText(guided::Verdict::Passed)});
        sql.add(where.text, where.values);
        addKeyset(sql, after);
        sql.add(kOrder, {kPage});
        QSqlQuery query(db);
        if (!sql.exec(query)) {
            outcome.error = failureText(db, query);
            return outcome;
        }
        int rows = 0;
        while (query.next()) {
            ++rows;
            // Moves on with each row and so ends at the page's last one, where the next query
            // takes up. The start is kept unconverted, as in keyOf.
            after = PageKey{query.value(0), query.value(1).toString()};
            guided::Report report;
            report.started = timeFrom(query.value(0));
            report.header.serie = query.value(2).toString();
            report.header.modelo = query.value(3).toString();
            report.header.operador = query.value(4).toString();
            report.header.bancada = query.value(5).toString();
            report.equipment = query.value(6).toString();
            report.scriptName = query.value(7).toString();
            report.port = query.value(8).toString();
            report.result = resultFromText(query.value(9).toString());
            // csvLine counts the passed steps itself: the steps stand in with their verdicts.
            const qint64 passed = query.value(11).toLongLong();
            // With 5 steps of which 3 passed, the loop adds three Passed and, from i = 3, two
            // Pending. With none passed it switches at i = 0; with all passed it never does. Only
            // the counts are true to the test, not which step passed.
            const qint64 steps = query.value(12).toLongLong();
            guided::StepRecord step;
            step.verdict = guided::Verdict::Passed;
            for (qint64 i = 0; i < steps; ++i) {
                if (i == passed)
                    step.verdict = guided::Verdict::Pending;
                report.steps << step;
            }
            if (!write(reports::csvLine(report, reportFileName(query.value(10).toString()))))
                return outcome;
            // Raised after the line is written, so that on a failure it still tells how many whole
            // lines went out.
            ++outcome.count;
        }
        // A short page is the last. When the tests fill their pages exactly, say 2000 of them, one
        // more query finds no rows and ends the loop.
        if (rows < kPage)
            break;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace history
