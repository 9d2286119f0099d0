// The history window's questions, asked of a database the test fills: what each filter finds
// and in what order, pages that meet exactly, one unit's whole history, the first-pass yield
// with retests, the steps that fail most, the CSV export byte for byte against csvLine, and
// relatorios.csv imported once. Built twice: on SQLite files, and on a PostgreSQL server of the
// test's own (HISTORY_POSTGRESQL).
#include "core/reporttext.h"
#include "history/csvimport.h"
#include "history/databases.h"
#include "history/query.h"
#include "history/schema.h"
#include "history/store.h"

#ifdef HISTORY_POSTGRESQL
#include "pgserver.h"
#endif

#include <QBuffer>
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <time.h>

#include <algorithm>

using history::Filter;

namespace {

// 2026-03-02 is a Monday; the test's calendar is São Paulo's (UTC-3, no summer time), where a
// test at 22:30 is already the next day in UTC.
QDateTime at(int day, int hour, int minute = 0) {
    // The result is in local time, so it depends on the zone main sets before the first call. Days
    // count from that Monday as 0: at(1, 22, 30) is Tuesday at 22:30, and at(7, 10) the Monday
    // after at 10:00.
    return QDateTime(QDate(2026, 3, 2).addDays(day), QTime(hour, minute));
}

// One test written short; recordOf turns it into the full record the store takes. The table in
// samples() fills the fields by position, so a field added or moved here shifts every entry there.
// No result is given: recordOf works it out from the steps and interrupted.
struct Sample {
    QString label;
    history::Kind kind;
    QString serie;
    QString modelo;
    QString operador;
    QString bancada;
    QDateTime started;
    QList<std::pair<QString, guided::Verdict>> steps;
    bool interrupted = false;
    QString htmlPath;
    QString csvFileName; // the file name relatorios.csv has for it
};

// One-letter names keep the table below readable. A skipped step is neither passed nor failed: the
// sample that has one is not approved, and its step is missing from the failure counts too.
constexpr auto P = guided::Verdict::Passed;
constexpr auto F = guided::Verdict::Failed;
constexpr auto S = guided::Verdict::Skipped;
constexpr auto G = history::Kind::Guided;

// In the order they ran. A-2 and B-1 are tested again; C-1 is a cable self-test; L9 and L0
// began at the same moment.
const QList<Sample> &samples() {
    // Being static inside the function, the list is built at the first call, after main has set
    // the time zone; at namespace scope its times would be made before main, in the machine's
    // zone. benchDay and import take A2 as samples().at(1), so a new entry must not go before it.
    static const QList<Sample> all = {
        {"A1",
         G,
         "A-1",
         "M1",
         "Ana",
         "Bancada 1",
         at(0, 10),
         {{"Limpa", P}, {"Backlight", P}},
         false,
         "C:\\Relatorios\\A-1_2026-03-02_100000.html",
         "A-1_2026-03-02_100000.html"},
        {"A2",
         G,
         "A-2",
         "M1",
         "Ana",
         "Bancada 1",
         at(0, 11),
         {{"Limpa", P}, {"Backlight", F}},
         false,
         "/srv/Relatórios/A-2_2026-03-02_110000.html",
         "A-2_2026-03-02_110000.html"},
        {"C1",
         history::Kind::CableSelfTest,
         "/dev/ttyUSB0",
         "",
         "Ana",
         "Bancada 1",
         at(0, 12),
         {{"Dados a 9600 baud", F}},
         false,
         "",
         ""},
        {"A2r",
         G,
         "A-2",
         "M1",
         "Bruno",
         "Bancada 2",
         at(1, 9),
         {{"Limpa", P}, {"Backlight", P}},
         false,
         "",
         ""},
        {"A20",
         G,
         "A-20",
         "M1",
         "Bruno",
         "Bancada 2",
         at(1, 9, 30),
         {{"Limpa", P}, {"Backlight", P}},
         false,
         "",
         ""},
        {"B1",
         G,
         "B-1",
         "M2",
         "Carla",
         "Bancada 1",
         at(1, 22, 30),
         {{"Modo 2", F}, {"Backlight", F}},
         false,
         "",
         ""},
        {"A3",
         G,
         "A-3",
         "M1",
         "Bruno",
         "Bancada 2",
         at(2, 15),
         {{"Limpa", P}, {"Backlight", P}},
         true,
         "",
         ""},
        {"B2",
         G,
         "B-2",
         "M2",
         "Carla",
         "Bancada 1",
         at(7, 10),
         {{"Modo 2", P}, {"Backlight", P}},
         false,
         "",
         ""},
        {"B1r",
         G,
         "B-1",
         "M2",
         "Carla",
         "Bancada 1",
         at(8, 8),
         {{"Modo 2", P}, {"Backlight", F}},
         false,
         "",
         ""},
        {"L9",
         G,
         "Lote%_9",
         "M3",
         "Ana \"A;B\"",
         "Bancada 3",
         at(8, 9),
         {{"Limpa", P}},
         false,
         "",
         ""},
        {"L0", G, "Lote10", "M3", "D'Ávila", "Bancada 3", at(8, 9), {{"Limpa", S}}, false, "", ""},
    };
    return all;
}

// Ids made from labels are known beforehand, which lets the tests name expected rows and settles
// ties: L9 and L0 start together, and t-L9 sorts above t-L0.
QString idOf(const QString &label) {
    return QStringLiteral("t-") + label;
}

// Builds what the program would hand to the store after a run. The attempt number is left alone
// here; rowsCarryTheTest expects 2 for a retest, so that number has to come from the history.
history::TestRecord recordOf(const Sample &sample) {
    history::TestRecord record;
    record.id = idOf(sample.label);
    record.kind = sample.kind;
    guided::Report &r = record.report;
    r.header = {sample.serie, sample.modelo, sample.operador, sample.bancada, {}};
    // The report carries no kind of its own, and a CSV line is made from the report and a file
    // name. Text such as this is all an import has to tell a cable self-test from a unit's test,
    // which importedRecord checks with C1.
    r.equipment =
        sample.kind == G ? QStringLiteral("Display Torre") : QStringLiteral("Autoteste do Cabo");
    r.scriptName = QStringLiteral("Padrão: Display Torre");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.version = QStringLiteral("1.0.0.3");
    r.started = sample.started;
    r.ended = sample.started.addSecs(40);
    for (const auto &[name, verdict] : sample.steps) {
        guided::StepRecord step;
        step.name = name;
        step.verdict = verdict;
        step.started = sample.started;
        r.steps << step;
    }
    // The result comes from the program's own rule, so the samples cannot contradict it. A3 shows
    // why interrupted is passed in: both its steps passed, yet it must not count as approved.
    r.result = guided::overallResult(r.steps, sample.interrupted);
    record.htmlPath = sample.htmlPath;
    return record;
}

// An id without the prefix comes back whole, so an unexpected row shows under its real id when a
// comparison fails.
QString labelOf(const QString &id) {
    return id.startsWith(QStringLiteral("t-")) ? id.mid(2) : id;
}

// The order of the rows is kept, so comparing two lists of labels checks the sorting as well as
// the selection.
QStringList labels(const QList<history::TestRow> &rows) {
    QStringList out;
    for (const history::TestRow &row : rows)
        out << labelOf(row.id);
    return out;
}

// By default the text may be any part of the serial number; with exact it must be the whole of it.
// A-2 finds A-2 and A-20 the first way, and only A-2 the second.
Filter serie(const QString &text, bool exact = false) {
    Filter f;
    f.serie = text;
    f.serieExact = exact;
    return f;
}

// Days are counted as in at(), and a negative one leaves that end open. Both ends belong to the
// range: between(1, 1) is the whole of Tuesday, between(-1, 1) everything up to Tuesday's last
// minute.
Filter between(int from, int to) {
    Filter f;
    if (from >= 0)
        f.from = QDate(2026, 3, 2).addDays(from);
    if (to >= 0)
        f.to = QDate(2026, 3, 2).addDays(to);
    return f;
}

// The part of a YieldRow the tests compare. The expected rows fill it by position: group, tests,
// units, first pass. The defaulted comparison is what QCOMPARE uses on the lists.
struct Yield {
    QString group;
    qint64 tests, units, firstPass;
    bool operator==(const Yield &) const = default;
};

QList<Yield> yields(const history::YieldTable &table) {
    QList<Yield> out;
    for (const history::YieldRow &row : table.rows)
        out << Yield{row.group, row.tests, row.units, row.firstPass};
    return out;
}

// Puts the header once before the lines, which bring their own line ends. An empty list gives a
// file with the header alone.
QByteArray csvOf(const QList<QByteArray> &lines) {
    QByteArray out = reports::csvHeader();
    for (const QByteArray &line : lines)
        out += line;
    return out;
}

// The file name comes from csvFileName and not from the path, so the expected bytes do not depend
// on how the program cuts a path. An unknown label gives no bytes at all, and the line would be
// absent from the CSV built with it.
QByteArray lineOf(const QString &label) {
    for (const Sample &s : samples())
        if (s.label == label)
            return reports::csvLine(recordOf(s).report, s.csvFileName);
    return {};
}

} // namespace

// QTest carries the columns of a data table as QVariant, which needs these types declared to Qt's
// meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Filter)
Q_DECLARE_METATYPE(QList<Yield>)

namespace QTest {
// Without this a failed comparison could not show the values that differ. QTest frees the text
// with delete[], hence the copy made by qstrdup; the temporary byte array is gone once the
// statement ends.
template <> char *toString(const Yield &y) {
    return qstrdup(QStringLiteral("%1: %2 testes, %3 unidades, %4 aprovadas")
                       .arg(y.group)
                       .arg(y.tests)
                       .arg(y.units)
                       .arg(y.firstPass)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// QTest runs each private slot as a test, once per row of the _data slot of the same name, with
// init before and cleanup after every row. So each row starts from an empty history and fills it
// itself, and no test can lean on what another wrote.
class TestHistoryQuery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The name under which Qt keeps the connection: init opens it, db() looks it up and cleanup
    // closes it, so the three must agree.
    const QString m_name = QStringLiteral("consulta");
#ifdef HISTORY_POSTGRESQL
    // One server serves the whole run. Starting one for each row would be slow, so init empties
    // its database instead.
    PgServer m_server;
#endif

    QSqlDatabase db() {
        // The false keeps Qt from opening a closed connection by itself, so a missing open shows
        // as an error. Callers hold the handle only within their own body, because Qt warns when a
        // connection is removed while copies of it are still in use.
        return QSqlDatabase::database(m_name, false);
    }

    void insertSamples() {
        QSqlDatabase d = db();
        // The samples go in one at a time, in the order they ran, so a unit's first test is in the
        // history before its retest.
        for (const Sample &sample : samples()) {
            const history::WriteResult written = history::insertTest(d, recordOf(sample));
            QVERIFY2(written.ok, qPrintable(written.error));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
#ifdef HISTORY_POSTGRESQL
        // A missing driver fails the run here, with the package to install, instead of failing
        // later in every test with an unclear connection error. When initTestCase fails, QTest
        // runs none of the tests.
        QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
                 "Qt's PostgreSQL driver (Debian libqt6sql6-psql) is not installed");
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
#endif
    }

    // Every test begins on an empty history of this version.
    void init() {
#ifdef HISTORY_POSTGRESQL
        // The tables are dropped and openServer has to make them anew, so each row also passes
        // through the creation of the schema. IF EXISTS covers the first row, when there are none
        // yet; CASCADE removes what depends on them.
        QVERIFY2(m_server.admin({QStringLiteral("DROP TABLE IF EXISTS linhas_cabo, passos, "
                                                "testes, esquema CASCADE")},
                                QLatin1String(PgServer::kDatabase)),
                 qPrintable(m_server.error()));
        history::ServerSettings server;
        server.host = QStringLiteral("127.0.0.1");
        server.port = m_server.port();
        server.database = QLatin1String(PgServer::kDatabase);
        server.user = QLatin1String(PgServer::kUser);
        server.sslMode = QStringLiteral("disable");
        const history::Opened opened =
            history::openServer(m_name, server, QLatin1String(PgServer::kPassword));
#else
        // SQLite keeps a write-ahead log and its index beside the database. Left behind, they
        // would belong to a deleted file and could be taken for the new one's, so all three go. A
        // file that is not there is no error, as on the first row.
        const QString path = m_dir.filePath(QStringLiteral("historico.db"));
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        const history::Opened opened = history::openLocal(m_name, path);
#endif
        QVERIFY2(opened.ok, qPrintable(opened.error));
    }
    void cleanup() {
        // Runs after failed rows too. The connection must be closed before the next init deletes
        // the file and opens another under the same name.
        history::closeConnection(m_name);
    }

    void filters_data() {
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<QStringList>("expected");
        // The samples backwards, but for L9 and L0: these began at the same moment, so the higher
        // id comes first.
        const QStringList all = {"L9",  "L0",  "B1r", "B2", "A3", "B1",
                                 "A20", "A2r", "C1",  "A2", "A1"};
        QTest::newRow("nothing chosen: all, newest first, equal times by id") << Filter{} << all;
        // The search ignores case and takes the text anywhere in the number, so a-2 finds A-20
        // besides both tests of A-2.
        QTest::newRow("part of the serial number, any case")
            << serie(QStringLiteral("a-2")) << QStringList{"A20", "A2r", "A2"};
        QTest::newRow("the whole serial number")
            << serie(QStringLiteral("A-2"), true) << QStringList{"A2r", "A2"};
        QTest::newRow("a part is not the whole number")
            << serie(QStringLiteral("A-"), true) << QStringList{};
        // Only the serial number Lote%_9 holds these two characters. If they worked as LIKE
        // wildcards, either one would match every sample, as no serial number is empty.
        QTest::newRow("a typed % is a character")
            << serie(QStringLiteral("%")) << QStringList{"L9"};
        QTest::newRow("a typed _ is a character")
            << serie(QStringLiteral("_")) << QStringList{"L9"};
        // No serial number contains this text, so nothing is found. Were it to become part of the
        // statement, the condition 1=1 would bring back all the rows.
        QTest::newRow("SQL typed stays text")
            << serie(QStringLiteral("' OR 1=1 --")) << QStringList{};
        QTest::newRow("blanks around the text")
            << serie(QStringLiteral("  b-2 ")) << QStringList{"B2"};
        Filter model;
        model.modelo = QStringLiteral("m2");
        QTest::newRow("model") << model << QStringList{"B1r", "B2", "B1"};
        Filter operador;
        operador.operador = QStringLiteral("bruno");
        QTest::newRow("operator") << operador << QStringList{"A3", "A20", "A2r"};
        Filter quote;
        quote.operador = QStringLiteral("'Á");
        QTest::newRow("a quote in the operator's name") << quote << QStringList{"L0"};
        Filter bancada;
        bancada.bancada = QStringLiteral("bancada 1");
        // C1 is in this list: the filters cover cable self-tests like any other test, while the
        // yield tables and the failing steps leave them out.
        QTest::newRow("bench") << bancada << QStringList{"B1r", "B2", "B1", "C1", "A2", "A1"};
        Filter reprovado;
        reprovado.resultado = QStringLiteral("Reprovado");
        // A3, interrupted, and L0, with its step skipped, are not here. Neither was approved, but
        // they have results of their own and are not counted as failed.
        QTest::newRow("result") << reprovado << QStringList{"B1r", "B1", "C1", "A2"};
        QTest::newRow("from a day")
            << between(1, -1) << QStringList{"L9", "L0", "B1r", "B2", "A3", "B1", "A20", "A2r"};
        // B1 ran at 22:30 local time, which is the next day in UTC. A limit taken at midnight UTC
        // would lose it.
        QTest::newRow("up to a day, its evening in")
            << between(-1, 1) << QStringList{"B1", "A20", "A2r", "C1", "A2", "A1"};
        QTest::newRow("one day") << between(1, 1) << QStringList{"B1", "A20", "A2r"};
        QTest::newRow("a day without tests") << between(4, 5) << QStringList{};
        // Every condition must hold at once. Of M1's five tests, A2 failed and A3 was interrupted,
        // which leaves three; L9 is approved and in no way M1, and falls outside the days as well.
        Filter combined = between(-1, 7);
        combined.modelo = QStringLiteral("M1");
        combined.resultado = QStringLiteral("Aprovado");
        QTest::newRow("together") << combined << QStringList{"A20", "A2r", "A1"};
    }
    void filters() {
        QFETCH(Filter, filter);
        QFETCH(QStringList, expected);
        insertSamples();
        QSqlDatabase d = db();
        // The limit of 100 is well above the eleven samples, so one page must hold everything and
        // report nothing more.
        const history::Page page = history::listTests(d, filter, std::nullopt, 100);
        QVERIFY2(page.ok, qPrintable(page.error));
        QCOMPARE(labels(page.rows), expected);
        QVERIFY(!page.more);
        QString error;
        // The count is a separate question to the database and must agree with the list for the
        // same filter, or the window would show a total its rows do not reach.
        QCOMPARE(history::countTests(d, filter, &error), qint64(expected.size()));
    }

    void rowsCarryTheTest() {
        insertSamples();
        QSqlDatabase d = db();
        // The newest test comes first, so row 0 is the retest and row 1 the test that failed.
        const history::Page page =
            history::listTests(d, serie(QStringLiteral("A-2"), true), std::nullopt, 10);
        QCOMPARE(page.rows.size(), 2);
        const history::TestRow &retest = page.rows.at(0);
        QCOMPARE(retest.serie, QStringLiteral("A-2"));
        QCOMPARE(retest.modelo, QStringLiteral("M1"));
        QCOMPARE(retest.operador, QStringLiteral("Bruno"));
        QCOMPARE(retest.bancada, QStringLiteral("Bancada 2"));
        QCOMPARE(retest.equipamento, QStringLiteral("Display Torre"));
        QCOMPARE(retest.resultado, QStringLiteral("Aprovado"));
        QCOMPARE(retest.attempt, 2);
        QCOMPARE(retest.started, at(1, 9));
        QCOMPARE(retest.kind, history::Kind::Guided);
        QCOMPARE(page.rows.at(1).attempt, 1);
        QCOMPARE(page.rows.at(1).resultado, QStringLiteral("Reprovado"));
        // The row keeps the path whole, as it was recorded; cutting it to the file name is left to
        // the CSV export.
        QCOMPARE(page.rows.at(1).arquivo,
                 QStringLiteral("/srv/Relatórios/A-2_2026-03-02_110000.html"));
    }

    // Pages one after the other hold every test once, in the order of one long page, also where
    // many tests began at the same moment.
    void pagesMeetExactly_data() {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("modelo");
        // The history holds 300 generated tests and 11 samples, 311 in all. Sizes 1, 2 and 7 cut
        // through groups that began together, 311 fills one page exactly, and 1000 is more than
        // there is.
        for (int size : {1, 2, 7, 50, 311, 1000})
            QTest::addRow("pages of %d", size) << size << QString();
        // One generated test in three is gen-1, so 100 match: eleven pages of 9 and a last one
        // with a single row.
        QTest::newRow("pages of 9, one model") << 9 << QStringLiteral("gen-1");
    }
    void pagesMeetExactly() {
        QFETCH(int, pageSize);
        QFETCH(QString, modelo);
        insertSamples();
        QList<history::TestRecord> more;
        for (int i = 0; i < 300; ++i) {
            // Four tests in a row share a start, since i / 4 stays the same: g000 to g003 at 8:00,
            // g004 to g007 at 8:01, up to 9:14. Only the id orders them within a group. They fall
            // on Thursday, between samples A3 and B2, so the pages mix both sets.
            Sample s{QStringLiteral("g%1").arg(i, 3, 10, QLatin1Char('0')),
                     G,
                     QStringLiteral("G-%1").arg(i % 40),
                     QStringLiteral("gen-%1").arg(i % 3),
                     "Ana",
                     "Bancada 1",
                     at(3, 8).addSecs(60 * (i / 4)),
                     {{"Limpa", P}},
                     false,
                     {},
                     {}};
            more << recordOf(s);
        }
        QSqlDatabase d = db();
        const history::BatchResult written = history::insertTests(d, more);
        QVERIFY2(written.write.ok, qPrintable(written.write.error));
        Filter filter;
        filter.modelo = modelo;

        // What the order is: the start, newest first, then the id, highest first.
        QList<history::TestRecord> everything = more;
        for (const Sample &s : samples())
            everything << recordOf(s);
        std::sort(everything.begin(), everything.end(), [](const auto &a, const auto &b) {
            if (a.report.started != b.report.started)
                return a.report.started > b.report.started;
            return a.id > b.id;
        });
        QStringList expected;
        // The filter looks for a part of the model and this line for the whole, but no other model
        // contains gen-1, so both choose the same tests.
        for (const history::TestRecord &r : std::as_const(everything))
            if (modelo.isEmpty() || r.report.header.modelo == modelo)
                expected << labelOf(r.id);

        QStringList seen;
        std::optional<history::PageKey> after;
        int pages = 0;
        for (;;) {
            // The first call has no key and starts at the newest test; each later one goes on
            // after the last row already seen. The key needs the id beside the start, or a page
            // ending inside a group of four would repeat or lose the rest of the group.
            const history::Page page = history::listTests(d, filter, after, pageSize);
            QVERIFY2(page.ok, qPrintable(page.error));
            QVERIFY(page.rows.size() <= pageSize);
            seen += labels(page.rows);
            ++pages;
            // Stops a paging that makes no progress, which would otherwise loop for ever. Pages of
            // one row need 311 rounds, within the limit of 312.
            QVERIFY(pages <= expected.size() + 1);
            if (!page.more)
                break;
            // A page may be short only when it is the last.
            QCOMPARE(page.rows.size(), pageSize);
            after = history::keyOf(page.rows.constLast());
        }
        QCOMPARE(seen, expected);
        // The division rounds up: 311 tests by 50 give (311 + 49) / 50 = 7 pages. By 311 they give
        // 1, so a last page that is exactly full must not promise another. Even an empty result
        // takes one call.
        QCOMPARE(pages, qMax(1, int((expected.size() + pageSize - 1) / pageSize)));
    }

    // Each row counts the guided tests that match, the units whose very first test is among them,
    // and how many of those first tests were approved. A retest therefore adds to the tests alone,
    // whatever its result.
    void yieldByModel_data() {
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<QList<Yield>>("expected");
        // M1: A-1 passes at once, A-2 fails and passes at its retest, A-20 passes, A-3 is
        // interrupted. The cable self-test is no unit.
        QTest::newRow("all") << Filter{}
                             << QList<Yield>{{"M1", 5, 4, 2}, {"M2", 3, 2, 1}, {"M3", 2, 2, 1}};
        // A-2's retest is in, its first test not: a test, but no unit.
        QTest::newRow("from the second day")
            << between(1, -1) << QList<Yield>{{"M1", 3, 2, 1}, {"M2", 3, 2, 1}, {"M3", 2, 2, 1}};
        // The filter picks tests, not units. A-2's approved retest counts among M1's three tests,
        // but its first test failed and is filtered out, so only A-1 and A-20 remain as units.
        Filter approved;
        approved.resultado = QStringLiteral("Aprovado");
        QTest::newRow("approved tests only")
            << approved << QList<Yield>{{"M1", 3, 2, 2}, {"M2", 1, 1, 1}, {"M3", 1, 1, 1}};
        QTest::newRow("one unit's history")
            << serie(QStringLiteral("B-1"), true) << QList<Yield>{{"M2", 2, 1, 0}};
        // A filter that matches nothing gives no rows, not a row of zeros.
        QTest::newRow("nothing") << serie(QStringLiteral("zzz")) << QList<Yield>{};
    }
    void yieldByModel() {
        QFETCH(Filter, filter);
        QFETCH(QList<Yield>, expected);
        insertSamples();
        QSqlDatabase d = db();
        const history::YieldTable table = history::yieldByModel(d, filter);
        QVERIFY2(table.ok, qPrintable(table.error));
        QCOMPARE(yields(table), expected);
    }

    void yieldByPeriod_data() {
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<bool>("weeks");
        QTest::addColumn<QList<Yield>>("expected");
        // B-1 ran at 22:30 of the 3rd, the 4th in UTC: it counts on the 3rd.
        QTest::newRow("by day") << Filter{} << false
                                << QList<Yield>{{"2026-03-02", 2, 2, 1},
                                                {"2026-03-03", 3, 2, 1},
                                                {"2026-03-04", 1, 1, 0},
                                                {"2026-03-09", 1, 1, 1},
                                                {"2026-03-10", 3, 2, 1}};
        // A week goes by the date of its Monday. The first has six guided tests and five units,
        // because A-2's retest adds no unit; the second has four tests and three units, because
        // B-1's retest adds none.
        QTest::newRow("by week, from Monday")
            << Filter{} << true << QList<Yield>{{"2026-03-02", 6, 5, 2}, {"2026-03-09", 4, 3, 2}};
        Filter m2;
        m2.modelo = QStringLiteral("M2");
        // On the last day M2 has only B-1's retest: the day keeps its row with one test and no
        // unit, so a yield worked out from it must allow for zero units.
        QTest::newRow("one model by day")
            << m2 << false
            << QList<Yield>{
                   {"2026-03-03", 1, 1, 0}, {"2026-03-09", 1, 1, 1}, {"2026-03-10", 1, 0, 0}};
    }
    void yieldByPeriod() {
        QFETCH(Filter, filter);
        QFETCH(bool, weeks);
        QFETCH(QList<Yield>, expected);
        insertSamples();
        QSqlDatabase d = db();
        const history::YieldTable table =
            history::yieldByPeriod(d, filter, weeks ? history::Period::Week : history::Period::Day);
        QVERIFY2(table.ok, qPrintable(table.error));
        QCOMPARE(yields(table), expected);
    }

    // The counter beside the guided test's verdict: one bench's day.
    void benchDay_data() {
        // A unit here is a serial number tested on that bench that day, even if only as a retest.
        // That differs from the yield tables: A-2's retest makes it a unit of Bancada 2's Tuesday,
        // while yieldByPeriod counts it as a test alone.
        QTest::addColumn<QString>("bancada");
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("retestSameDay");
        QTest::addColumn<QList<qint64>>("expected"); // tests, units, approved, first pass
        // A-1 passes, A-2 fails; the cable self-test beside them is no unit.
        QTest::newRow("first day") << "Bancada 1" << 0 << false << QList<qint64>{2, 2, 1, 1};
        // A-2 failed, then passed at 11:30: one unit approved, its first attempt still failed.
        QTest::newRow("retest the same day")
            << "Bancada 1" << 0 << true << QList<qint64>{3, 2, 2, 1};
        // A-2's retest on another bench and day: approved there, never a first pass.
        QTest::newRow("retest elsewhere") << "Bancada 2" << 1 << false << QList<qint64>{2, 2, 2, 1};
        // B-1 at 22:30 local time, already the next day in UTC.
        QTest::newRow("local calendar") << "Bancada 1" << 1 << false << QList<qint64>{1, 1, 0, 0};
        QTest::newRow("interrupted") << "Bancada 2" << 2 << false << QList<qint64>{1, 1, 0, 0};
        // L9 passes and L0 has its step skipped: both are units, but only L9 is approved.
        QTest::newRow("skipped step") << "Bancada 3" << 8 << false << QList<qint64>{2, 2, 1, 1};
        // The bench's name whole, not a part of it.
        QTest::newRow("part of the name") << "Bancada" << 0 << false << QList<qint64>{0, 0, 0, 0};
        QTest::newRow("a day without tests")
            << "Bancada 1" << 5 << false << QList<qint64>{0, 0, 0, 0};
    }
    void benchDay() {
        QFETCH(QString, bancada);
        QFETCH(int, day);
        QFETCH(bool, retestSameDay);
        QFETCH(QList<qint64>, expected);
        insertSamples();
        QSqlDatabase d = db();
        if (retestSameDay) {
            // A copy of A2 keeps the serial number, model and bench, so it is the same unit; the
            // new label gives it another id. It is stored after A2r, which began a day later, so
            // attempts must follow the time of the start and not the order of writing.
            Sample retest = samples().at(1);
            retest.label = QStringLiteral("A2b");
            retest.started = at(0, 11, 30);
            retest.steps = {{QStringLiteral("Limpa"), P}, {QStringLiteral("Backlight"), P}};
            const history::WriteResult written = history::insertTest(d, recordOf(retest));
            QVERIFY2(written.ok, qPrintable(written.error));
        }
        const history::BenchDay counts =
            history::benchDay(d, bancada, QDate(2026, 3, 2).addDays(day));
        QVERIFY2(counts.ok, qPrintable(counts.error));
        // The extra parentheses keep the commas within the braces from being read as further
        // arguments of the macro.
        QCOMPARE((QList<qint64>{counts.tests, counts.units, counts.approved, counts.firstPass}),
                 expected);
        // The yield is first passes over units, 1 / 2 = 0.5 on the day with the retest. A day
        // without units must give 0 and not divide by zero.
        QCOMPARE(counts.yield(), counts.units ? double(expected[3]) / double(expected[1]) : 0.0);
    }

    // Failures are counted, not units: Backlight's 3 are A2, B1 and B1r, the last two being the
    // same unit. A skipped step such as L0's is no failure.
    void failingSteps_data() {
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        // The cable self-test's failed row is no step of a unit.
        QTest::newRow("all") << Filter{} << 10 << QStringList{"Backlight: 3", "Modo 2: 1"};
        QTest::newRow("the most failed only") << Filter{} << 1 << QStringList{"Backlight: 3"};
        Filter m1;
        m1.modelo = QStringLiteral("M1");
        QTest::newRow("one model") << m1 << 10 << QStringList{"Backlight: 1"};
        QTest::newRow("as many failures: by name")
            << between(1, 1) << 10 << QStringList{"Backlight: 1", "Modo 2: 1"};
        QTest::newRow("no failure") << between(7, 7) << 10 << QStringList{};
    }
    void failingSteps() {
        QFETCH(Filter, filter);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        insertSamples();
        QSqlDatabase d = db();
        const history::StepTable table = history::failingSteps(d, filter, limit);
        QVERIFY2(table.ok, qPrintable(table.error));
        QStringList got;
        // Name and count become one text, so a failed comparison shows both, and the list also
        // checks the order: most failures first, then by name.
        for (const history::StepFailures &step : table.rows)
            got << QStringLiteral("%1: %2").arg(step.name).arg(step.failures);
        QCOMPARE(got, expected);
    }

    // Each test as csvLine writes it from the whole record: the passed steps counted from its
    // steps, the report's file by its name whichever system wrote the path.
    void exportCsv_data() {
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all") << Filter{} << QStringList{"L9",  "L0",  "B1r", "B2", "A3", "B1",
                                                        "A20", "A2r", "C1",  "A2", "A1"};
        QTest::newRow("one unit") << serie(QStringLiteral("A-2"), true) << QStringList{"A2r", "A2"};
        QTest::newRow("none: the header alone") << serie(QStringLiteral("zzz")) << QStringList{};
    }
    void exportCsv() {
        QFETCH(Filter, filter);
        QFETCH(QStringList, expected);
        insertSamples();
        QSqlDatabase d = db();
        QByteArray wanted = reports::csvHeader();
        for (const QString &label : expected) {
            // The expected line is made from the record read back whole, one test at a time, and
            // so does not rest on the way the export gathers its rows.
            const std::optional<history::TestRecord> record = history::loadTest(d, idOf(label));
            QVERIFY(record);
            QString file;
            for (const Sample &s : samples())
                if (s.label == label)
                    file = s.csvFileName;
            // The file name is the one written in the sample. A1's path has backslashes and A2's
            // has slashes; both must end as the bare name, whichever system runs the export.
            wanted += reports::csvLine(record->report, file);
        }
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        const history::ExportOutcome outcome = history::exportCsv(d, filter, out);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        // The count is of tests; the header line is not in it.
        QCOMPARE(outcome.count, qint64(expected.size()));
        QCOMPARE(out.data(), wanted);
    }

    void import_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<bool>("recordedByTheProgram"); // A2's test in the history before
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QStringList>("unreadable");
        QTest::newRow("three lines") << csvOf({lineOf("B1"), lineOf("A2"), lineOf("A1")}) << false
                                     << 3 << 0 << QStringList{};
        // Equal lines give equal ids, so the second is skipped as already there, even within a
        // single import.
        QTest::newRow("a line twice")
            << csvOf({lineOf("A1"), lineOf("A1")}) << false << 1 << 1 << QStringList{};
        // Without a header the first line is already data and must be taken. The outer QByteArray
        // fixes the type, because a data column accepts only the exact type it was declared with.
        QTest::newRow("no BOM, no header, LF")
            << QByteArray(lineOf("A1").replace("\r\n", "\n") + lineOf("B2").replace("\r\n", "\n"))
            << false << 2 << 0 << QStringList{};
        QTest::newRow("the test the program recorded itself")
            << csvOf({lineOf("A2"), lineOf("A1")}) << true << 1 << 1 << QStringList{};
        QTest::newRow("lines that cannot be read, by number")
            << csvOf({lineOf("A1"), "ontem;X-1;M;O;B;E;R;P;Aprovado;1;1;x.html\r\n",
                      "2026-03-02 10:00:00;X-2;M;O;B;E;R;P;Talvez;1;1;x.html\r\n",
                      "2026-03-02 10:00:00;X-3;M;O;B;E;R;P;Aprovado;3;2;x.html\r\n",
                      "2026-03-02 10:00:00; ;M;O;B;E;R;P;Aprovado;1;1;x.html\r\n",
                      "2026-03-02 10:00:00;X-4;M;O;B;E;R;P;Aprovado;um;1;x.html\r\n"})
            << false << 1 << 0
            << QStringList{"Linha 3: data e hora inválida (\"ontem\").",
                           "Linha 4: resultado desconhecido (\"Talvez\").",
                           "Linha 5: contagem de passos inválida (\"3\" de \"2\").",
                           "Linha 6: sem nº de série.",
                           "Linha 7: contagem de passos inválida (\"um\" de \"1\")."};
        QTest::newRow("the header alone")
            << reports::csvHeader() << false << 0 << 0 << QStringList{};
    }
    void import() {
        QFETCH(QByteArray, csv);
        QFETCH(bool, recordedByTheProgram);
        QFETCH(int, taken);
        QFETCH(int, skipped);
        QFETCH(QStringList, unreadable);
        QSqlDatabase d = db();
        // The test never creates this folder: the import has only to join its path to the file
        // names.
        const QString folder = m_dir.filePath(QStringLiteral("Relatórios"));
        if (recordedByTheProgram) {
            // As the guided test records it: a random id, the report's whole path.
            history::TestRecord record = recordOf(samples().at(1));
            // This id is not the one importedId gives for the line, so the import has to recognise
            // the test by what was recorded of it.
            record.id = QStringLiteral("gravado-pelo-programa");
            record.htmlPath = folder + QStringLiteral("/A-2_2026-03-02_110000.html");
            QVERIFY(history::insertTest(d, record).ok);
        }
        // Either 0 or 1, by the row's flag. The later totals are checked against it, so they count
        // only what the import added.
        const int before = int(history::countTests(d, Filter{}));

        const history::ImportOutcome first = history::importCsv(d, csv, folder, false);
        QVERIFY2(first.ok, qPrintable(first.error));
        QCOMPARE(first.taken, taken);
        QCOMPARE(first.skipped, skipped);
        QCOMPARE(first.unreadable, unreadable);
        QCOMPARE(int(history::countTests(d, Filter{})), before + taken);

        // Again: every line read is there now.
        const history::ImportOutcome again = history::importCsv(d, csv, folder, false);
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(again.taken, 0);
        // What was taken the first time is now skipped, along with what was skipped then: the
        // doubled line gives 1 and 1, then 0 and 2. Unreadable lines leave no trace in the history
        // and are reported again.
        QCOMPARE(again.skipped, taken + skipped);
        QCOMPARE(again.unreadable, unreadable);
        QCOMPARE(int(history::countTests(d, Filter{})), before + taken);
    }

    // What was imported exports as it came: the same bytes.
    void importedLinesExportAsTheyCame() {
        QSqlDatabase d = db();
        const QByteArray csv =
            csvOf({lineOf("L9"), lineOf("B1r"), lineOf("C1"), lineOf("A2"), lineOf("A1")});
        const history::ImportOutcome outcome = history::importCsv(d, csv, m_dir.path(), false);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(outcome.taken, 5);
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(history::exportCsv(d, Filter{}, out).ok);
        QCOMPARE(out.data(), csv);
    }

    void importedRecord() {
        QSqlDatabase d = db();
        const QByteArray csv = csvOf({lineOf("A2"), lineOf("C1")});
        const QString folder = m_dir.filePath(QStringLiteral("pasta"));
        // The bench's queue to the server is the bench's alone.
        const bool bench = history::dialectOf(d) == history::Dialect::SQLite;
        QVERIFY(history::importCsv(d, csv, folder, bench).ok);
        // Parsing the same bytes gives the rows from which importedId works out the ids, and the
        // records are then found by them. The header is not a row, hence 2.
        const QList<reports::CsvRow> rows = reports::parseCsv(csv);
        QCOMPARE(rows.size(), 2);

        const std::optional<history::TestRecord> a2 =
            history::loadTest(d, history::importedId(rows.at(0)));
        QVERIFY(a2);
        QCOMPARE(a2->kind, history::Kind::Guided);
        QCOMPARE(a2->report.header.serie, QStringLiteral("A-2"));
        QCOMPARE(a2->report.header.modelo, QStringLiteral("M1"));
        QCOMPARE(a2->report.header.operador, QStringLiteral("Ana"));
        QCOMPARE(a2->report.header.bancada, QStringLiteral("Bancada 1"));
        QCOMPARE(a2->report.equipment, QStringLiteral("Display Torre"));
        QCOMPARE(a2->report.started, at(0, 11));
        // The result is the one written in the line. It could not be worked out again from the
        // steps, since the line has only their counts.
        QCOMPARE(a2->report.result, guided::Result::Reprovado);
        QCOMPARE(a2->htmlPath, folder + QStringLiteral("/A-2_2026-03-02_110000.html"));
        // A2's line says 1 of 2 steps passed, without saying which. The import makes two steps,
        // marks the first as passed and leaves the other pending, with a reason that names where
        // it came from, so no failure is invented for a step.
        QCOMPARE(a2->report.steps.size(), 2);
        QCOMPARE(a2->report.steps.at(0).verdict, guided::Verdict::Passed);
        QCOMPARE(a2->report.steps.at(1).verdict, guided::Verdict::Pending);
        QVERIFY(a2->report.steps.at(1).reason.contains(QStringLiteral("relatorios.csv")));
        QCOMPARE(a2->attempt, 1);

        const std::optional<history::TestRecord> cable =
            history::loadTest(d, history::importedId(rows.at(1)));
        QVERIFY(cable);
        QCOMPARE(cable->kind, history::Kind::CableSelfTest);
        // An empty file name must stay empty; joined to the folder it would become a path to no
        // report.
        QVERIFY(cable->htmlPath.isEmpty());
        // Queued for the workshop's server, as a test the bench recorded.
        if (bench)
            QCOMPARE(history::queuedCount(d), 2);
    }

    // The id depends on the line's fields alone: the same on every bench, another for another
    // line.
    void importedIds() {
        const QList<reports::CsvRow> rows =
            reports::parseCsv(csvOf({lineOf("A1"), lineOf("A2"), lineOf("A1")}));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(history::importedId(rows.at(0)), history::importedId(rows.at(2)));
        QVERIFY(history::importedId(rows.at(0)) != history::importedId(rows.at(1)));
        // Sha1 marks a UUID computed from a name, not drawn at random, which is why every bench
        // reaches the same id and a line imported twice is recognised.
        QCOMPARE(QUuid::fromString(history::importedId(rows.at(0))).version(), QUuid::Sha1);
    }
};

int main(int argc, char **argv) {
    // The test's calendar, whatever the machine's.
    qputenv("TZ", "America/Sao_Paulo");
    // Changing the variable does not by itself make the C library read it again; tzset does. Both
    // steps come before the first local time is made, so the samples and the history's days use
    // the same calendar.
    tzset();
    // Qt needs the application object to find and load the database drivers, which are plugins.
    QCoreApplication app(argc, argv);
    TestHistoryQuery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historyquery.moc"
