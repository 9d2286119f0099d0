/*
 * Brings the lines of a report CSV into the test database. importCsv() turns each line into a
 * record with recordFromCsv(), leaves out those the database already holds, and hands the rest to
 * insertTests() in one call. A line that can't be read is noted and the others go on; a database
 * error ends the import.
 */
#include "history/csvimport.h"

#include "history/schema.h"
#include "history/sqlerrors.h"
#include "history/store.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace history {

namespace {

// Fixed for ever: the ids of lines already imported depend on it.
const QUuid kImportNamespace(QStringLiteral("{9793d834-5a63-4b8d-8a7f-4872fc8574d0}"));

// No test has more steps than this; a larger count is a damaged line.
constexpr int kMaxSteps = 100000;

// Compared as it stands with the line's equipment column to choose the record's kind, so a change
// here would turn cable tests into guided ones.
const QString kCableEquipment = QStringLiteral("Autoteste do Cabo");

// Zero is a valid count; text that isn't a whole number, a negative or anything over kMaxSteps
// gives nothing. The limit also bounds the steps recordFromCsv() makes.
std::optional<int> count(const QString &text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > kMaxSteps)
        return std::nullopt;
    return value;
}

// The text must match exactly, case and blanks included; anything else is unknown and the line is
// refused.
std::optional<guided::Result> result(const QString &text) {
    for (guided::Result r : {guided::Result::Aprovado, guided::Result::Reprovado,
                             guided::Result::Incompleto, guided::Result::Interrompido})
        if (guided::resultText(r) == text)
            return r;
    return std::nullopt;
}

// The test the program recorded itself when it wrote this line: the same unit and report file,
// begun within the line's second.
bool recordedAlready(QSqlQuery &query, Dialect dialect, const TestRecord &record, bool *found) {
    // The values are bound in the order of the placeholders in the query importCsv() prepared. The
    // CSV keeps whole seconds only, so a line of 10:15:30 matches starts from 10:15:30 up to, but
    // not including, 10:15:31.
    const guided::Report &report = record.report;
    query.addBindValue(report.header.serie);
    query.addBindValue(report.equipment);
    query.addBindValue(guided::resultText(report.result));
    query.addBindValue(timeValue(dialect, report.started));
    query.addBindValue(timeValue(dialect, report.started.addSecs(1)));
    if (!query.exec())
        return false;
    const QString file = reportFileName(record.htmlPath);
    *found = false;
    while (query.next() && !*found)
        *found = reportFileName(query.value(0).toString()) == file;
    // Frees the result, which may not have been read to its end, so the same prepared query can
    // serve the next line.
    query.finish();
    return true;
}

} // namespace

// The same namespace and text give the same id, so a line imported twice gets the id it had
// before. The separator keeps fields apart: "ab" and "c" don't join into the same text as "a" and
// "bc".
QString importedId(const reports::CsvRow &row) {
    return QUuid::createUuidV5(kImportNamespace, row.fields.join(QChar(0x1f)))
        .toString(QUuid::WithoutBraces);
}

std::optional<TestRecord> recordFromCsv(const reports::CsvRow &row, const QString &folder,
                                        QString *why) {
    const auto fail = [why](const QString &reason) -> std::optional<TestRecord> {
        *why = reason;
        return std::nullopt;
    };
    const QString when = row.field(reports::ColDateTime).trimmed();
    const QDateTime started = QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!started.isValid())
        return fail(QStringLiteral("data e hora inválida (\"%1\")").arg(when));
    const QString serie = row.field(reports::ColSerialNumber);
    if (serie.trimmed().isEmpty())
        return fail(QStringLiteral("sem nº de série"));
    const std::optional<guided::Result> outcome = result(row.field(reports::ColResult));
    if (!outcome)
        return fail(
            QStringLiteral("resultado desconhecido (\"%1\")").arg(row.field(reports::ColResult)));
    const std::optional<int> passed = count(row.field(reports::ColPassedSteps));
    const std::optional<int> steps = count(row.field(reports::ColSteps));
    // More steps passed than there are is refused: 3 of 5 is taken, 6 of 5 is not.
    if (!passed || !steps || *passed > *steps)
        return fail(QStringLiteral("contagem de passos inválida (\"%1\" de \"%2\")")
                        .arg(row.field(reports::ColPassedSteps), row.field(reports::ColSteps)));

    TestRecord record;
    record.id = importedId(row);
    guided::Report &report = record.report;
    report.header.serie = serie;
    report.header.modelo = row.field(reports::ColModel);
    report.header.operador = row.field(reports::ColOperator);
    report.header.bancada = row.field(reports::ColBench);
    report.equipment = row.field(reports::ColEquipment);
    report.scriptName = row.field(reports::ColScript);
    report.port = row.field(reports::ColPort);
    report.started = started;
    report.ended = started; // the line has no end
    report.result = *outcome;
    record.kind = report.equipment == kCableEquipment ? Kind::CableSelfTest : Kind::Guided;
    // Only a file name is taken: a line written by hand points nowhere but the CSV's folder.
    const QString file = reportFileName(row.field(reports::ColFile));
    if (!file.isEmpty())
        record.htmlPath = QDir(folder).filePath(file);
    // The steps are made up from the two counts: 3 of 5 gives "Passo 1" to "Passo 3" passed, and 4
    // and 5 pending rather than failed, since the line doesn't say what became of them.
    for (int i = 0; i < *steps; ++i) {
        guided::StepRecord step;
        step.name = QStringLiteral("Passo %1").arg(i + 1);
        step.verdict = i < *passed ? guided::Verdict::Passed : guided::Verdict::Pending;
        step.reason = QStringLiteral("Importado de relatorios.csv, que registra só quantos "
                                     "passos passaram.");
        report.steps << step;
    }
    return record;
}

ImportOutcome importCsv(QSqlDatabase &db, const QByteArray &content, const QString &folder,
                        bool queue) {
    ImportOutcome outcome;
    const Dialect dialect = dialectOf(db);
    QSqlQuery recorded(db);
    recorded.setForwardOnly(true);
    if (!recorded.prepare(QStringLiteral("SELECT arquivo FROM testes WHERE serie = ? AND "
                                         "equipamento = ? AND resultado = ? AND inicio >= ? AND "
                                         "inicio < ?"))) {
        outcome.error = databaseErrorText(db, recorded.lastError());
        return outcome;
    }
    QList<TestRecord> records;
    for (const reports::CsvRow &row : reports::parseCsv(content)) {
        QString why;
        std::optional<TestRecord> record = recordFromCsv(row, folder, &why);
        if (!record) {
            outcome.unreadable << QStringLiteral("Linha %1: %2.").arg(row.line).arg(why);
            continue;
        }
        bool found = false;
        if (!recordedAlready(recorded, dialect, *record, &found)) {
            outcome.error = databaseErrorText(db, recorded.lastError());
            return outcome;
        }
        if (found)
            ++outcome.skipped;
        else
            records << *record;
    }
    // Nothing has been inserted up to here, so an error in the loop above leaves the database as
    // it was. Two equal lines in the CSV both get this far, with the same id.
    const BatchResult written = insertTests(db, records, queue);
    if (!written.write.ok) {
        outcome.error = written.write.error;
        return outcome;
    }
    // Tests found by recordedAlready() and those insertTests() reports as existing share one
    // count: of 10 lines, 1 unreadable, 2 recorded and 3 existing leave 5 skipped and 4 taken.
    for (bool existed : written.existed)
        ++(existed ? outcome.skipped : outcome.taken);
    outcome.ok = true;
    return outcome;
}

} // namespace history
