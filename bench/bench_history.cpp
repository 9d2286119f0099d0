// History benchmark, two parts.
// 1. Recording one 50-step guided test into the bench's SQLite, as the program does it
//    (history::insertTest on a file opened by history::openLocal), beside a minimal C program
//    with libsqlite3 writing the same rows in one transaction with the same settings. The two
//    take turns round by round on files of their own in one folder, so both see the same load
//    of the machine and the same disk.
// 2. The history window's filter on 100 000 tests (a part of a serial number: its first page
//    and its count, as the window asks them), beside the same two statements in the sqlite3
//    shell on the same file, in turns: the shell's time is that of a run with the statements
//    less that of the same run without them, so its start is not counted.
//
//   bench_history <history_floor program> [tests per round, default 100] [rounds, default 5]
//
// Prints the median of each side, its fastest and slowest round, and the ratio of the medians.
#include "history/databases.h"
#include "history/query.h"
#include "history/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

history::TestRecord benchRecord(int n, int steps) {
    guided::Report report;
    report.header = {QStringLiteral("BENCH-%1").arg(n), QStringLiteral("DT-200"),
                     QStringLiteral("Ana"), QStringLiteral("Bancada 1"), QString()};
    report.scriptName = QStringLiteral("Roteiro DT");
    report.equipment = QStringLiteral("Display Torre");
    report.version = QStringLiteral("1.0.0.3");
    report.port = QStringLiteral("/dev/ttyUSB0");
    report.settings = QStringLiteral("9600 8N1, sem controle de fluxo");
    report.adapter = QStringLiteral("FT232R USB UART");
    report.started = QDateTime::currentDateTime();
    report.ended = report.started.addSecs(42);
    report.result = guided::Result::Aprovado;
    for (int i = 0; i < steps; ++i) {
        guided::StepRecord step;
        step.name = QStringLiteral("Passo %1").arg(i + 1);
        step.verdict = guided::Verdict::Passed;
        step.started = report.started;
        step.durationMs = 1000;
        step.sent = QByteArray(64, '\x1b');
        step.received = QByteArray(64, 'O');
        report.steps << step;
    }
    history::TestRecord record = history::newRecord(history::Kind::Guided, report);
    record.scriptSha256 = QStringLiteral("ab").repeated(32);
    record.adapterSerial = QStringLiteral("A50285BI");
    record.htmlPath = QStringLiteral("/tmp/relatorio.html");
    return record;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The two sides' lines and their ratio: the median of every sample, the fastest and slowest
// round's median.
void printComparison(const char *ours, const std::vector<double> &oursAll,
                     const std::vector<double> &oursRounds, const char *floor,
                     const std::vector<double> &floorAll, const std::vector<double> &floorRounds,
                     const char *unit, int decimals) {
    const auto line = [&](const char *label, const std::vector<double> &all,
                          const std::vector<double> &rounds) {
        std::printf("  %-34s median %8.*f %s  rounds %.*f..%.*f %s\n", label, decimals, median(all),
                    unit, decimals, *std::min_element(rounds.begin(), rounds.end()), decimals,
                    *std::max_element(rounds.begin(), rounds.end()), unit);
    };
    line(ours, oursAll, oursRounds);
    line(floor, floorAll, floorRounds);
    const double a = median(oursAll);
    std::printf("  ratio floor/TesteSerial: %.2f\n", a > 0 ? median(floorAll) / a : 0);
}

// Seconds a run of the sqlite3 shell takes with `script` on its standard input.
double shellSeconds(const QString &database, const QByteArray &script) {
    QProcess shell;
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("sqlite3"), {database});
    shell.write(script);
    shell.closeWriteChannel();
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

bool filterBench(const QTemporaryDir &dir, int rounds) {
    constexpr int kTests = 100000;
    constexpr int kRepeats = 50;
    const QString path = dir.filePath(QStringLiteral("filtro.db"));
    const QString name = QStringLiteral("bench-filtro");
    if (!history::openLocal(name, path).ok)
        return false;
    {
        QSqlDatabase db = QSqlDatabase::database(name);
        QList<history::TestRecord> batch;
        for (int i = 0; i < kTests; ++i) {
            history::TestRecord record = benchRecord(i, 3);
            record.report.header.serie = QStringLiteral("TS-%1").arg(i, 6, 10, QLatin1Char('0'));
            record.report.started = QDateTime::currentDateTime().addSecs(-i * 60);
            record.attempt = 1;
            batch << record;
            if (batch.size() == 5000 || i == kTests - 1) {
                if (!history::insertTests(db, batch).write.ok)
                    return false;
                batch.clear();
            }
        }
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    history::Filter filter;
    filter.serie = QStringLiteral("TS-0123"); // 100 units of the 100 000
    // The same statements as the window's, the typed text in its place.
    const QByteArray statements =
        "SELECT t.id, t.tipo, t.inicio, t.serie, t.modelo, t.equipamento, t.operador, "
        "t.bancada, t.resultado, t.tentativa, t.arquivo FROM testes t WHERE 1 = 1 AND t.serie "
        "LIKE '%TS-0123%' ESCAPE '!' ORDER BY t.inicio DESC, t.id DESC LIMIT 201;\n"
        "SELECT COUNT(*) FROM testes t WHERE 1 = 1 AND t.serie LIKE '%TS-0123%' ESCAPE '!';\n";
    const QByteArray quiet = ".output /dev/null\n";
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        QSqlDatabase db = QSqlDatabase::database(name);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kRepeats; ++i) {
            const history::Page page = history::listTests(db, filter, std::nullopt, 200);
            if (!page.ok || page.rows.size() != 100 || history::countTests(db, filter) != 100)
                return false;
        }
        ours.push_back(clock.nsecsElapsed() / 1e6 / kRepeats);
        const double with = shellSeconds(path, quiet + statements.repeated(kRepeats));
        const double without = shellSeconds(path, quiet);
        if (with < 0 || without < 0)
            return false;
        theirs.push_back(qMax(0.0, with - without) * 1000 / kRepeats);
    }
    history::closeConnection(name);
    std::printf("The history's filter on %d tests (a part of the serial number: first page and "
                "count), %d x %d rounds\n",
                kTests, kRepeats, rounds);
    printComparison("TesteSerial (history)", ours, ours, "sqlite3 shell (floor)", theirs, theirs,
                    "ms", 2);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_history <history_floor> [tests] [rounds]\n");
        return 64;
    }
    const QString floor = QString::fromLocal8Bit(argv[1]);
    const int tests = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    constexpr int kSteps = 50;
    QTemporaryDir dir;
    std::vector<double> ours, theirs; // microseconds per test, every test of every round
    std::vector<double> oursRounds, theirsRounds;
    for (int round = 0; round < rounds; ++round) {
        // Ours.
        const QString ourPath = dir.filePath(QStringLiteral("nosso-%1.db").arg(round));
        const QString name = QStringLiteral("bench-%1").arg(round);
        if (!history::openLocal(name, ourPath).ok)
            return 1;
        {
            QSqlDatabase db = QSqlDatabase::database(name);
            std::vector<history::TestRecord> records;
            for (int i = 0; i < tests; ++i)
                records.push_back(benchRecord(i, kSteps));
            std::vector<double> times;
            for (const history::TestRecord &record : records) {
                QElapsedTimer clock;
                clock.start();
                if (!history::insertTest(db, record).ok)
                    return 1;
                times.push_back(clock.nsecsElapsed() / 1000.0);
            }
            ours.insert(ours.end(), times.begin(), times.end());
            oursRounds.push_back(median(times));
        }
        history::closeConnection(name);

        // The floor, on a file with the same tables made by the program.
        const QString floorPath = dir.filePath(QStringLiteral("piso-%1.db").arg(round));
        if (!history::openLocal(name, floorPath).ok)
            return 1;
        history::closeConnection(name);
        QProcess process;
        process.start(floor, {floorPath, QString::number(tests), QString::number(kSteps)});
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            std::fprintf(stderr, "history_floor failed: %s\n",
                         process.readAllStandardError().constData());
            return 1;
        }
        std::vector<double> times;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                times.push_back(line.toDouble());
        if (int(times.size()) != tests)
            return 1;
        theirs.insert(theirs.end(), times.begin(), times.end());
        theirsRounds.push_back(median(times));
    }
    std::printf("Recording a %d-step test into SQLite (WAL, synchronous=FULL), %d tests x %d "
                "rounds each\n",
                kSteps, tests, rounds);
    printComparison("TesteSerial (history)", ours, oursRounds, "C with libsqlite3 (floor)", theirs,
                    theirsRounds, "us", 0);
    return filterBench(dir, rounds) ? 0 : 1;
}
