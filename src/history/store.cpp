/*
 * Writes tests with their steps and cable rows into a history database, reads them back whole, and
 * keeps the table of ids still waiting to be sent. Both insert calls go through writeAll, which
 * opens a transaction, hands each record to one Writer and commits, or rolls back at the first
 * failure. The column list and the bind order form a contract between Writer and loadTest, which
 * reads the test's values back by position. Driver errors become operator text plus a retry hint
 * on the write path, and text alone on the read and queue paths.
 */
#include "history/store.h"

#include "history/schema.h"
#include "history/sqlerrors.h"

#include <QSqlError>
#include <QSqlQuery>

namespace history {

namespace {

// Shared by the INSERT in Writer and the SELECT in loadTest, so its order fixes both the bind
// order and the value() indexes: id is 0, tentativa 20, arquivo 21 and roteiro_versao 22. A new
// column belongs at the end, with the 23 passed to placeholders, the bound values and loadTest
// changed along with it.
constexpr char kTestColumns[] =
    "id, tipo, serie, modelo, equipamento, roteiro, roteiro_sha256, versao_programa, operador, "
    "bancada, computador, porta, configuracao, adaptador, adaptador_serie, observacoes, inicio, "
    "fim, resultado, interrupcao, tentativa, arquivo, roteiro_versao";

// Joining puts commas only between the marks: 3 gives "?, ?, ?" and 0 gives an empty string.
QString placeholders(int count) {
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// Empty bytes go in as a NULL that still carries the byte array type. loadTest turns that NULL
// back into an empty array through toByteArray, so nothing sent and nothing received read back as
// they were.
QVariant bytesValue(const QByteArray &bytes) {
    return bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
}

// Turns a driver error into the result the caller sees, with ok left false. Retry is decided by
// exclusion: only a corrupt file and an unclassified failure count as final, so Busy or
// Unreachable gives true, and so do Login and ReadOnly.
WriteResult failure(QSqlDatabase &db, const QSqlError &error) {
    WriteResult result;
    result.error = databaseErrorText(db, error);
    const Failure kind = failureOf(db, error);
    result.retry = kind != Failure::Corrupt && kind != Failure::Other;
    return result;
}

// The columns are NOT NULL: a text never typed is empty, not missing.
QVariant text(const QString &value) {
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// The statements of a write, prepared once for every test of a transaction.
class Writer {
public:
    explicit Writer(QSqlDatabase &db)
        : m_dialect(dialectOf(db)), m_count(db), m_test(db), m_step(db), m_row(db), m_enqueue(db) {
        // The record's own id is left out of the count, so sending a test again doesn't count it
        // as an earlier attempt of itself.
        m_count.prepare(QStringLiteral("SELECT COUNT(*) FROM testes WHERE serie = ? AND tipo = ? "
                                       "AND id <> ?"));
        // A repeated id gives zero affected rows instead of an error. That matters inside a batch,
        // because PostgreSQL refuses further statements in a transaction once one of them has
        // failed.
        m_test.prepare(
            QStringLiteral("INSERT INTO testes (%1) VALUES (%2) ON CONFLICT (id) DO NOTHING")
                .arg(QLatin1String(kTestColumns), placeholders(23)));
        // The 11 marks match the 11 columns named here, and write() binds its values in this same
        // order.
        m_step.prepare(QStringLiteral("INSERT INTO passos (teste_id, numero, nome, veredito, "
                                      "inicio, duracao_ms, nota, motivo, enviados, recebidos, "
                                      "detalhes) VALUES (%1)")
                           .arg(placeholders(11)));
        m_row.prepare(QStringLiteral("INSERT INTO linhas_cabo (teste_id, numero, nome, taxa, "
                                     "controle, enviados, recebidos, perdidos, alterados, extras, "
                                     "erros_linha, bytes_por_segundo, teorico, veredito, motivo) "
                                     "VALUES (%1)")
                          .arg(placeholders(15)));
    }

    // Inside the caller's transaction. `existed`: a test of this id was there, nothing written.
    bool write(const TestRecord &record, bool queue, int *attempt, bool *existed,
               QSqlError *error) {
        const guided::Report &report = record.report;
        *existed = false;
        int number = record.attempt;
        // A positive attempt is kept as given. Otherwise the number is one more than the tests of
        // the same serial and kind already stored: with two there, this one is attempt 3. Rows
        // written earlier in the same transaction count too, so two new records of a fresh serial
        // in one batch get 1 and 2.
        if (number <= 0) {
            m_count.addBindValue(report.header.serie);
            m_count.addBindValue(kindName(record.kind));
            m_count.addBindValue(record.id);
            if (!m_count.exec() || !m_count.next())
                return failed(m_count, error);
            number = m_count.value(0).toInt() + 1;
            // Releases the count's result, so that no read stays open while the inserts run and
            // the statement is ready for the next record.
            m_count.finish();
        }

        // Values are bound by position, so this list must follow kTestColumns exactly, with
        // scriptVersion last. Each exec() restarts the positions, which lets the next record bind
        // from the first mark again.
        for (const QVariant &value : {text(record.id),
                                      text(kindName(record.kind)),
                                      text(report.header.serie),
                                      text(report.header.modelo),
                                      text(report.equipment),
                                      text(report.scriptName),
                                      text(record.scriptSha256),
                                      text(report.version),
                                      text(report.header.operador),
                                      text(report.header.bancada),
                                      text(record.computer),
                                      text(report.port),
                                      text(report.settings),
                                      text(report.adapter),
                                      text(record.adapterSerial),
                                      text(report.header.observacoes),
                                      timeValue(m_dialect, report.started),
                                      timeValue(m_dialect, report.ended),
                                      text(guided::resultText(report.result)),
                                      text(report.interruption),
                                      QVariant(number),
                                      text(record.htmlPath),
                                      text(report.scriptVersion)})
            m_test.addBindValue(value);
        if (!m_test.exec())
            return failed(m_test, error);
        if (m_test.numRowsAffected() == 0) {
            // Sent before, and the answer lost: the server has it once already.
            *existed = true;
            // Leaves before the steps, the cable rows and the queue, so a known id adds no child
            // rows and no queue entry. The caller's attempt is not set either.
            return true;
        }

        // Numbers start at 1 and follow the list's order; loadTest sorts by them to rebuild the
        // same order.
        for (int i = 0; i < report.steps.size(); ++i) {
            const guided::StepRecord &s = report.steps.at(i);
            m_step.addBindValue(record.id);
            m_step.addBindValue(i + 1);
            m_step.addBindValue(text(s.name));
            m_step.addBindValue(guided::stepVerdictText(report, s));
            m_step.addBindValue(timeValue(m_dialect, s.started));
            m_step.addBindValue(s.durationMs);
            m_step.addBindValue(text(s.note));
            m_step.addBindValue(text(s.reason));
            m_step.addBindValue(bytesValue(s.sent));
            m_step.addBindValue(bytesValue(s.received));
            // A step without extra lines (most of them) has none, not a missing value.
            m_step.addBindValue(text(s.details.join(u'\n')));
            if (!m_step.exec())
                return failed(m_step, error);
        }

        for (int i = 0; i < record.cableRows.size(); ++i) {
            const CableRow &r = record.cableRows.at(i);
            // Same order as the columns of the m_row statement. The control flag is stored as 1 or
            // 0 and read back as "not zero".
            for (const QVariant &value :
                 {text(record.id), QVariant(i + 1), text(r.name), QVariant(r.rate),
                  QVariant(r.control ? 1 : 0), QVariant(r.sent), QVariant(r.received),
                  QVariant(r.lost), QVariant(r.changed), QVariant(r.extra), QVariant(r.lineErrors),
                  QVariant(r.bytesPerSecond), QVariant(r.theoretical),
                  text(guided::verdictText(r.verdict)), text(r.reason)})
                m_row.addBindValue(value);
            if (!m_row.exec())
                return failed(m_row, error);
        }

        // The queue entry is part of the test's own transaction, so neither can be stored without
        // the other.
        if (queue) {
            // Prepared when first wanted: the server has no queue, and a statement the server
            // refuses ends its transaction.
            if (!m_enqueuePrepared &&
                !m_enqueue.prepare(QStringLiteral("INSERT INTO fila (teste_id) VALUES (?)")))
                return failed(m_enqueue, error);
            m_enqueuePrepared = true;
            m_enqueue.addBindValue(record.id);
            if (!m_enqueue.exec())
                return failed(m_enqueue, error);
        }
        if (attempt)
            *attempt = number;
        return true;
    }

private:
    // Copies the error out of the statement, so it outlives the query. Returning false lets
    // write() report and leave in a single statement.
    static bool failed(const QSqlQuery &query, QSqlError *error) {
        *error = query.lastError();
        return false;
    }

    Dialect m_dialect;
    QSqlQuery m_count;
    QSqlQuery m_test;
    QSqlQuery m_step;
    QSqlQuery m_row;
    QSqlQuery m_enqueue;
    bool m_enqueuePrepared = false;
};

// SQLite: the write lock is taken at the start, so that a second writer waits for it (busy
// time-out) instead of failing half-way when it upgrades from reading.
bool begin(QSqlDatabase &db, QSqlError *error) {
    // The transaction is opened by a plain statement here, while writeAll ends it through
    // db.commit() or db.rollback(). The connection must not be inside a transaction already, since
    // SQLite refuses a nested BEGIN.
    if (dialectOf(db) == Dialect::SQLite) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return true;
        *error = query.lastError();
        return false;
    }
    if (db.transaction())
        return true;
    *error = db.lastError();
    return false;
}

} // namespace

namespace {
// The records in one transaction: all of them or none. `attempts`, when given, gets each
// record's attempt number.
BatchResult writeAll(QSqlDatabase &db, const QList<TestRecord> &records, bool queue,
                     QList<int> *attempts) {
    BatchResult result;
    QSqlError error;
    // Nothing has been opened when this fails, so there is nothing to roll back.
    if (!begin(db, &error)) {
        result.write = failure(db, error);
        return result;
    }
    // Gathered locally and handed over only after the commit, so a failed batch returns an empty
    // list and not flags for rows that were undone.
    QList<bool> existed;
    existed.reserve(records.size());
    {
        // The inner block ends the Writer, and with it the prepared statements, before the commit.
        Writer writer(db);
        for (const TestRecord &record : records) {
            bool there = false;
            int attempt = 0;
            // The first failure ends the whole batch. With three records and an error in the
            // third, the rollback also takes back the first two. The operator's text is built
            // before the rollback, while the connection is still as the failure left it.
            if (!writer.write(record, queue, &attempt, &there, &error)) {
                result.write = failure(db, error);
                db.rollback();
                return result;
            }
            existed << there;
            // An entry is added even for a record that was already there, with the value 0, so
            // positions keep matching the records. The list fills up before the commit, so it
            // means something only when the result is ok.
            if (attempts)
                *attempts << attempt;
        }
    }
    // A commit can fail after every insert has succeeded, for instance when the connection drops.
    // The error is read before the rollback, which could replace it.
    if (!db.commit()) {
        result.write = failure(db, db.lastError());
        db.rollback();
        return result;
    }
    result.write.ok = true;
    result.existed = existed;
    return result;
}
} // namespace

// A batch of one. The caller's attempt is written only when the test was really inserted; on a
// failure or a known id it keeps its former value.
WriteResult insertTest(QSqlDatabase &db, const TestRecord &record, bool queue, int *attempt) {
    QList<int> attempts;
    const BatchResult batch = writeAll(db, {record}, queue, &attempts);
    WriteResult result = batch.write;
    if (result.ok) {
        result.existed = batch.existed.value(0);
        if (attempt && !result.existed)
            *attempt = attempts.value(0);
    }
    return result;
}

// Attempt numbers are stored with the tests but not handed back. An empty list still opens and
// commits a transaction, and gives ok with no flags.
BatchResult insertTests(QSqlDatabase &db, const QList<TestRecord> &records, bool queue) {
    return writeAll(db, records, queue, nullptr);
}

// Three queries by the same id: the test, its steps, its cable rows. A failure in any of them
// drops what was read so far, so a partly filled record is not returned.
std::optional<TestRecord> loadTest(QSqlDatabase &db, const QString &id, QString *error) {
    auto fail = [&](const QSqlError &e) -> std::optional<TestRecord> {
        if (error)
            *error = databaseErrorText(db, e);
        return std::nullopt;
    };
    QSqlQuery test(db);
    test.prepare(
        QStringLiteral("SELECT %1 FROM testes WHERE id = ?").arg(QLatin1String(kTestColumns)));
    test.addBindValue(id);
    if (!test.exec())
        return fail(test.lastError());
    // An unknown id is not a failure, and error stays untouched. A caller that passes in an empty
    // string can tell the two cases apart by whether it is still empty.
    if (!test.next())
        return std::nullopt;
    TestRecord record;
    guided::Report &report = record.report;
    record.id = test.value(0).toString();
    record.kind = kindFromName(test.value(1).toString());
    report.header.serie = test.value(2).toString();
    report.header.modelo = test.value(3).toString();
    report.equipment = test.value(4).toString();
    report.scriptName = test.value(5).toString();
    record.scriptSha256 = test.value(6).toString();
    report.version = test.value(7).toString();
    report.header.operador = test.value(8).toString();
    report.header.bancada = test.value(9).toString();
    record.computer = test.value(10).toString();
    report.port = test.value(11).toString();
    report.settings = test.value(12).toString();
    report.adapter = test.value(13).toString();
    record.adapterSerial = test.value(14).toString();
    report.header.observacoes = test.value(15).toString();
    report.started = timeFrom(test.value(16));
    report.ended = timeFrom(test.value(17));
    report.result = resultFromText(test.value(18).toString());
    report.interruption = test.value(19).toString();
    // Read out of sequence: index 22 is the last name in kTestColumns, after tentativa (20) and
    // arquivo (21).
    report.scriptVersion = test.value(22).toString();
    record.attempt = test.value(20).toInt();
    record.htmlPath = test.value(21).toString();

    QSqlQuery steps(db);
    steps.prepare(QStringLiteral("SELECT nome, veredito, inicio, duracao_ms, nota, motivo, "
                                 "enviados, recebidos, detalhes FROM passos WHERE teste_id = ? "
                                 "ORDER BY numero"));
    steps.addBindValue(id);
    if (!steps.exec())
        return fail(steps.lastError());
    while (steps.next()) {
        guided::StepRecord s;
        s.name = steps.value(0).toString();
        s.verdict = verdictFromText(steps.value(1).toString());
        s.started = timeFrom(steps.value(2));
        s.durationMs = steps.value(3).toLongLong();
        s.note = steps.value(4).toString();
        s.reason = steps.value(5).toString();
        s.sent = steps.value(6).toByteArray();
        s.received = steps.value(7).toByteArray();
        const QString details = steps.value(8).toString();
        // Undoes the join made on writing: "a\nb" becomes two lines. Splitting an empty text would
        // give a list with one empty line, so a step without details keeps its empty list.
        if (!details.isEmpty())
            s.details = details.split(u'\n');
        report.steps << s;
    }

    QSqlQuery rows(db);
    rows.prepare(QStringLiteral("SELECT nome, taxa, controle, enviados, recebidos, perdidos, "
                                "alterados, extras, erros_linha, bytes_por_segundo, teorico, "
                                "veredito, motivo FROM linhas_cabo WHERE teste_id = ? "
                                "ORDER BY numero"));
    rows.addBindValue(id);
    if (!rows.exec())
        return fail(rows.lastError());
    while (rows.next()) {
        CableRow r;
        r.name = rows.value(0).toString();
        r.rate = rows.value(1).toInt();
        r.control = rows.value(2).toInt() != 0;
        r.sent = rows.value(3).toLongLong();
        r.received = rows.value(4).toLongLong();
        r.lost = rows.value(5).toLongLong();
        r.changed = rows.value(6).toLongLong();
        r.extra = rows.value(7).toLongLong();
        r.lineErrors = rows.value(8).toLongLong();
        r.bytesPerSecond = rows.value(9).toDouble();
        r.theoretical = rows.value(10).toDouble();
        r.verdict = verdictFromText(rows.value(11).toString());
        r.reason = rows.value(12).toString();
        record.cableRows << r;
    }
    return record;
}

// The join orders ids by when their test started, not by when they were queued, and passes over an
// id that has no test row. A failure also returns an empty list, so only error tells it from an
// empty queue.
QStringList queuedIds(QSqlDatabase &db, int limit, QString *error) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT fila.teste_id FROM fila JOIN testes ON testes.id = "
                                 "fila.teste_id ORDER BY testes.inicio LIMIT ?"));
    query.addBindValue(limit);
    QStringList ids;
    if (!query.exec()) {
        if (error)
            *error = databaseErrorText(db, query.lastError());
        return ids;
    }
    while (query.next())
        ids << query.value(0).toString();
    return ids;
}

// Returns -1 when the count could not be read, which keeps a failure apart from an empty queue's
// 0.
int queuedCount(QSqlDatabase &db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM fila")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Removes only the queue entry; the test itself stays in the history. An id that is not queued
// deletes no rows and still returns true, so a repeated call does no harm.
bool dequeue(QSqlDatabase &db, const QString &id, QString *error) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM fila WHERE teste_id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        if (error)
            *error = databaseErrorText(db, query.lastError());
        return false;
    }
    return true;
}

} // namespace history
