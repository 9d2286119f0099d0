// History benchmark: recording one 50-step guided test into the bench's SQLite, as the program
// does it (history::insertTest on a file opened by history::openLocal), beside a minimal C
// program with libsqlite3 writing the same rows in one transaction with the same settings.
//
//   bench_history <history_floor program> [tests per round, default 100] [rounds, default 5]
//
// The two take turns round by round on files of their own in one folder, so both see the same
// load of the machine and the same disk. Prints the median time per test of each side, its
// fastest and slowest round, and the ratio of the medians.
#include "history/databases.h"
#include "history/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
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
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("Recording a %d-step test into SQLite (WAL, synchronous=FULL), %d tests x %d "
                "rounds each\n",
                kSteps, tests, rounds);
    std::printf("  %-34s median %8.0f us  rounds %.0f..%.0f us\n", "TesteSerial (history)", a,
                *std::min_element(oursRounds.begin(), oursRounds.end()),
                *std::max_element(oursRounds.begin(), oursRounds.end()));
    std::printf("  %-34s median %8.0f us  rounds %.0f..%.0f us\n", "C with libsqlite3 (floor)", b,
                *std::min_element(theirsRounds.begin(), theirsRounds.end()),
                *std::max_element(theirsRounds.begin(), theirsRounds.end()));
    std::printf("  ratio floor/TesteSerial: %.2f\n", a > 0 ? b / a : 0);
    return 0;
}
