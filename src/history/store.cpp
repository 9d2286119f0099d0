#include "history/store.h"

#include "history/schema.h"
#include "history/sqlerrors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace history {

namespace {

constexpr char kTestColumns[] =
    "id, tipo, serie, modelo, equipamento, roteiro, roteiro_sha256, versao_programa, operador, "
    "bancada, computador, porta, configuracao, adaptador, adaptador_serie, observacoes, inicio, "
    "fim, resultado, interrupcao, tentativa, arquivo";

QString placeholders(int count) {
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QVariant bytesValue(const QByteArray &bytes) {
    return bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
}

WriteResult failure(QSqlDatabase &db, const QSqlError &error) {
    WriteResult result;
    result.error = databaseErrorText(db, error);
    const Failure kind = failureOf(db, error);
    result.retry = kind != Failure::Corrupt && kind != Failure::Other;
    return result;
}

bool run(QSqlQuery &query) {
    return query.exec();
}

// The columns are NOT NULL: a text never typed is empty, not missing.
QVariant text(const QString &value) {
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

} // namespace

WriteResult insertTest(QSqlDatabase &db, const TestRecord &record, bool queue, int *attempt) {
    const Dialect dialect = dialectOf(db);
    const guided::Report &report = record.report;
    // SQLite: the write lock is taken at the start, so that a second writer waits for it
    // (busy time-out) instead of failing half-way when it upgrades from reading.
    if (dialect == Dialect::SQLite) {
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failure(db, begin.lastError());
    } else if (!db.transaction()) {
        return failure(db, db.lastError());
    }
    auto rollback = [&db](const QSqlError &error) {
        WriteResult result = failure(db, error);
        db.rollback();
        return result;
    };

    int number = record.attempt;
    if (number <= 0) {
        QSqlQuery count(db);
        count.prepare(QStringLiteral("SELECT COUNT(*) FROM testes WHERE serie = ? AND tipo = ? "
                                     "AND id <> ?"));
        count.addBindValue(report.header.serie);
        count.addBindValue(kindName(record.kind));
        count.addBindValue(record.id);
        if (!run(count) || !count.next())
            return rollback(count.lastError());
        number = count.value(0).toInt() + 1;
    }

    QSqlQuery test(db);
    test.prepare(QStringLiteral("INSERT INTO testes (%1) VALUES (%2) ON CONFLICT (id) DO NOTHING")
                     .arg(QLatin1String(kTestColumns), placeholders(22)));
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
                                  timeValue(dialect, report.started),
                                  timeValue(dialect, report.ended),
                                  text(guided::resultText(report.result)),
                                  text(report.interruption),
                                  QVariant(number),
                                  text(record.htmlPath)})
        test.addBindValue(value);
    if (!run(test))
        return rollback(test.lastError());
    if (test.numRowsAffected() == 0) {
        // Sent before, and the answer lost: the server has it once already.
        if (!db.commit())
            return rollback(db.lastError());
        WriteResult result;
        result.ok = true;
        result.existed = true;
        return result;
    }

    QSqlQuery step(db);
    step.prepare(QStringLiteral("INSERT INTO passos (teste_id, numero, nome, veredito, inicio, "
                                "duracao_ms, nota, motivo, enviados, recebidos, detalhes) "
                                "VALUES (%1)")
                     .arg(placeholders(11)));
    for (int i = 0; i < report.steps.size(); ++i) {
        const guided::StepRecord &s = report.steps.at(i);
        step.addBindValue(record.id);
        step.addBindValue(i + 1);
        step.addBindValue(s.name);
        step.addBindValue(guided::verdictText(s.verdict));
        step.addBindValue(timeValue(dialect, s.started));
        step.addBindValue(s.durationMs);
        step.addBindValue(text(s.note));
        step.addBindValue(text(s.reason));
        step.addBindValue(bytesValue(s.sent));
        step.addBindValue(bytesValue(s.received));
        step.addBindValue(text(s.details.join(u'\n')));
        if (!run(step))
            return rollback(step.lastError());
    }

    QSqlQuery row(db);
    row.prepare(QStringLiteral("INSERT INTO linhas_cabo (teste_id, numero, nome, taxa, controle, "
                               "enviados, recebidos, perdidos, alterados, extras, erros_linha, "
                               "bytes_por_segundo, teorico, veredito, motivo) VALUES (%1)")
                    .arg(placeholders(15)));
    for (int i = 0; i < record.cableRows.size(); ++i) {
        const CableRow &r = record.cableRows.at(i);
        for (const QVariant &value :
             {text(record.id), QVariant(i + 1), text(r.name), QVariant(r.rate),
              QVariant(r.control ? 1 : 0), QVariant(r.sent), QVariant(r.received), QVariant(r.lost),
              QVariant(r.changed), QVariant(r.extra), QVariant(r.lineErrors),
              QVariant(r.bytesPerSecond), QVariant(r.theoretical),
              text(guided::verdictText(r.verdict)), text(r.reason)})
            row.addBindValue(value);
        if (!run(row))
            return rollback(row.lastError());
    }

    if (queue) {
        QSqlQuery enqueue(db);
        enqueue.prepare(QStringLiteral("INSERT INTO fila (teste_id) VALUES (?)"));
        enqueue.addBindValue(record.id);
        if (!run(enqueue))
            return rollback(enqueue.lastError());
    }
    if (!db.commit())
        return rollback(db.lastError());
    if (attempt)
        *attempt = number;
    WriteResult result;
    result.ok = true;
    return result;
}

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

int queuedCount(QSqlDatabase &db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM fila")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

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
