// A bench's history of many tests, written by the program's own code (its schema, its writes):
//   gerar_historico HISTORICO.db QUANTIDADE
// The tests end now and go back a year, about one unit in seven tested again; the same count
// gives the same serial numbers, models, results and steps. The report files the tests name
// are not there, so the window makes each report again from the database.
#include "history/databases.h"
#include "history/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>
#include <random>

namespace {

// Step order carries meaning in main: the last step is the likeliest to fail and the one left
// pending by an interruption, and the first is the one skipped.
struct Model {
    const char *name;
    const char *equipment;
    QStringList steps;
};

// The table is built on the first call and lives until the program ends, so references into it
// stay good. A serial number picks its model by hash modulo the table's size, so adding, removing
// or reordering entries gives units other models.
const QList<Model> &models() {
    static const QList<Model> all = {
        {"DT-200", "Display Torre", {"Limpa Display", "Envia Mensagem", "Apaga", "Acende"}},
        {"DT-300", "Display Torre", {"Limpa Display", "Envia Mensagem", "Apaga", "Acende"}},
        {"ML-40", "Display Multilinhas", {"Limpa Display", "Modo 0", "Modo 1", "Modo 2"}},
        {"ML-80", "Display Multilinhas", {"Limpa Display", "Modo 0", "Modo 1", "Modo 3"}},
        {"TR-1", "Terminal RS-232", {"Limpa Display", "Imprime na Serial", "Teclado"}},
        {"TR-2", "Terminal RS-232", {"Imprime na Paralela", "Imprime na Serial", "Teclado"}},
        {"VG-10", "Conversor VGA", {"Fundo Preto - Fonte Branca", "Fundo Azul - Fonte Branca"}},
        {"VG-20", "Conversor VGA", {"Fundo Branco - Fonte Azul", "Fundo Preto - Fonte Verde"}},
    };
    return all;
}

const QStringList kOperators = {QStringLiteral("Ana Souza"), QStringLiteral("Bruno Lima"),
                                QStringLiteral("Carla Dias"), QStringLiteral("Diego Reis")};

// Test ids are version 5 UUIDs, computed from this value and the test's index. Test 0 therefore
// has the same id on each run, and a new value here would change them all.
const QUuid kNamespace(QStringLiteral("{3b0f6f0e-8d51-4c62-9d0e-5a7d3f1c2b94}"));

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    // A missing argument reads as an empty string, which toInt refuses, so the count can be read
    // before the number of arguments is checked.
    const int count = args.value(2).toInt(&ok);
    if (args.size() != 3 || !ok || count <= 0) {
        std::fprintf(stderr, "uso: gerar_historico HISTORICO.db QUANTIDADE\n");
        return 2;
    }
    const QString path = QFileInfo(args.at(1)).absoluteFilePath();
    const QString name = QStringLiteral("gerador");
    const history::Opened opened = history::openLocal(name, path);
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    // The false takes the connection as openLocal left it, without trying to open it again.
    QSqlDatabase db = QSqlDatabase::database(name, false);
    // A file made to be thrown away: no wait for the disk, the indexes kept in memory meanwhile.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    // A negative size is in KiB: 262144 KiB is 256 MiB.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -262144"));
    const QString reports = QFileInfo(path).absoluteDir().filePath(QStringLiteral("Relatórios"));

    // The fixed seed makes runs repeatable. Draws are taken in sequence, so one draw more or less
    // in the loop shifts all the random choices after it.
    std::mt19937 random(20261217);
    const auto chance = [&random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    const QDateTime now = QDateTime::currentDateTime();
    // The product is 31,536,000,000 ms, too large for a 32-bit int, so the first factor is widened
    // before multiplying.
    const qint64 span = qint64(365) * 24 * 3600 * 1000;
    QHash<QString, int> attempts;
    QStringList failed; // units that failed, waiting for their retest
    int nextUnit = 1;
    constexpr int kBatch = 10000;
    QList<history::TestRecord> batch;
    for (int i = 0; i < count; ++i) {
        QString serie;
        // Units wait first in, first out. With nobody waiting, the short circuit takes no draw;
        // otherwise a retest comes up 60 % of the time.
        if (!failed.isEmpty() && chance(60)) {
            serie = failed.takeFirst();
        } else {
            serie = QStringLiteral("TS-%1").arg(nextUnit++, 6, 10, QLatin1Char('0'));
        }
        // The explicit seed keeps Qt's per-process hash seed out of it, and hashing the serial
        // number gives a retested unit the same model as before.
        const Model &model = models().at(int(qHash(serie, 7) % models().size()));
        history::TestRecord record;
        record.id =
            QUuid::createUuidV5(kNamespace, QString::number(i)).toString(QUuid::WithoutBraces);
        record.kind = history::Kind::Guided;
        // A serial number not seen yet starts from 0 in the hash, so its first test is attempt 1.
        record.attempt = ++attempts[serie];
        record.computer = QStringLiteral("bancada-%1").arg(i % 4 + 1);
        guided::Report &r = record.report;
        r.header.serie = serie;
        r.header.modelo = QLatin1String(model.name);
        r.header.operador = kOperators.at(std::uniform_int_distribution<int>(0, 3)(random));
        r.header.bancada = QStringLiteral("Bancada %1").arg(i % 4 + 1);
        r.equipment = QLatin1String(model.equipment);
        r.scriptName = QStringLiteral("Padrão: ") + r.equipment;
        r.version = QStringLiteral("1.0.0.3");
        r.port = QStringLiteral("/dev/ttyUSB0");
        r.settings = QStringLiteral("9600 baud, 8N1, sem controle de fluxo");
        // Starts are spread evenly and rise with i, so a retest is later than the failure it
        // follows. The last test has i + 1 == count and starts 60 s before now, which puts its end
        // 15 s before now.
        r.started = now.addMSecs(-span + span * (i + 1) / count - 60000);
        r.ended = r.started.addSecs(45);
        const bool fails = chance(record.attempt == 1 ? 14 : 5);
        // The last step (the backlight, a mode, the keyboard) fails most.
        const int failing = fails ? (chance(60) ? int(model.steps.size()) - 1
                                                : std::uniform_int_distribution<int>(
                                                      0, int(model.steps.size()) - 1)(random))
                                  : -1;
        // The outcomes exclude each other: a failed test is not interrupted, and a skip is drawn
        // only for a test that neither failed nor was interrupted.
        const bool interrupted = !fails && chance(1);
        const bool skipped = !fails && !interrupted && chance(2);
        for (int s = 0; s < model.steps.size(); ++s) {
            guided::StepRecord step;
            step.name = model.steps.at(s);
            // Steps start 10 s apart and last 8 s, so the fourth ends at 38 s, inside the test's
            // 45 s.
            step.started = r.started.addSecs(10 * s);
            step.durationMs = 8000;
            // A test that does not fail has failing at -1, which matches no step.
            step.verdict = s == failing ? guided::Verdict::Failed : guided::Verdict::Passed;
            if (interrupted && s == model.steps.size() - 1)
                step.verdict = guided::Verdict::Pending;
            if (skipped && s == 0)
                step.verdict = guided::Verdict::Skipped;
            r.steps << step;
        }
        r.result = guided::overallResult(r.steps, interrupted);
        if (interrupted)
            r.interruption = QStringLiteral("Interrompido pelo operador.");
        // A retest that fails again goes to the back of the queue, with its attempt count kept.
        if (fails)
            failed << serie;
        record.htmlPath = QDir(reports).filePath(
            QStringLiteral("%1_%2.html")
                .arg(serie, r.started.toString(QStringLiteral("yyyy-MM-dd_HHmmss"))));
        batch << record;
        // The second condition writes the remainder: 25000 tests go out as 10000, 10000 and 5000.
        if (batch.size() == kBatch || i == count - 1) {
            const history::BatchResult written = history::insertTests(db, batch);
            if (!written.write.ok) {
                std::fprintf(stderr, "%s\n", qPrintable(written.write.error));
                return 1;
            }
            batch.clear();
        }
    }
    // Qt counts a connection as in use while a handle to it exists, so this one is let go before
    // the connection is closed by name.
    db = QSqlDatabase();
    history::closeConnection(name);
    std::printf("%d testes gravados em %s\n", count, qPrintable(path));
    return 0;
}
