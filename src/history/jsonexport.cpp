/*
 * Turns a test record into a JSON object and leaves it as one indented file in a folder that must
 * already exist. toJson builds the step and cable arrays first and then the object around them,
 * with small helpers giving times, lists and absent texts their form. exportJson checks the
 * folder, derives the file name from the record, and only then serialises and writes. Nothing is
 * kept between calls, and a failure comes back as text in the outcome.
 */
#include "history/jsonexport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace history {

namespace {

// A local QDateTime prints in ISO form without its zone, so it is first turned into one with a
// fixed offset: 14:05:09.250 at three hours behind UTC ends in "14:05:09.250-03:00". An invalid
// time gives an empty string, which optionalText can turn into null.
QString timeText(const QDateTime &time) {
    return time.isValid() ? time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs)
                          : QString();
}

// Null tells a reader that there is no value. Fields not passed through here, such as "nota" or
// "motivo", stay as empty strings instead.
QJsonValue optionalText(const QString &text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonArray lines(const QStringList &texts) {
    QJsonArray out;
    for (const QString &text : texts)
        out.append(text);
    return out;
}

// A file name from what the operator typed: letters, digits, '.', '-' and '_' kept.
QString fileSafe(const QString &text) {
    // Each character outside the kept set becomes one '_', so "AB/12 3" gives "AB_12_3" and a
    // typed slash cannot lead into another folder. Accented letters count as letters and stay. Two
    // serial numbers may end up alike; the id in the file name tells them apart.
    QString out;
    for (const QChar c : text)
        out += c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' ? c : u'_';
    return out.isEmpty() ? QStringLiteral("sem-serie") : out;
}

} // namespace

QJsonObject toJson(const TestRecord &record) {
    const guided::Report &r = record.report;
    QJsonArray steps;
    for (const guided::StepRecord &step : r.steps) {
        // JSON has no type for raw bytes, so the traffic goes out as two hex digits a byte without
        // separators: the bytes 02 and 41 become "0241".
        steps.append(QJsonObject{
            {QStringLiteral("nome"), step.name},
            {QStringLiteral("veredito"), guided::stepVerdictText(r, step)},
            {QStringLiteral("inicio"), optionalText(timeText(step.started))},
            {QStringLiteral("duracaoMs"), step.durationMs},
            {QStringLiteral("nota"), step.note},
            {QStringLiteral("motivo"), step.reason},
            {QStringLiteral("enviadoHex"), QString::fromLatin1(step.sent.toHex())},
            {QStringLiteral("recebidoHex"), QString::fromLatin1(step.received.toHex())},
            {QStringLiteral("detalhes"), lines(step.details)},
        });
    }
    QJsonArray cable;
    for (const CableRow &row : record.cableRows) {
        cable.append(QJsonObject{
            {QStringLiteral("nome"), row.name},
            {QStringLiteral("taxa"), row.rate},
            {QStringLiteral("controle"), row.control},
            {QStringLiteral("enviados"), row.sent},
            {QStringLiteral("recebidos"), row.received},
            {QStringLiteral("perdidos"), row.lost},
            {QStringLiteral("alterados"), row.changed},
            {QStringLiteral("extras"), row.extra},
            {QStringLiteral("errosDeLinha"), row.lineErrors},
            {QStringLiteral("bytesPorSegundo"), row.bytesPerSecond},
            {QStringLiteral("teorico"), row.theoretical},
            {QStringLiteral("veredito"), guided::verdictText(row.verdict)},
            {QStringLiteral("motivo"), row.reason},
        });
    }
    return QJsonObject{
        {QStringLiteral("esquema"), QString::fromLatin1(kJsonSchemaId)},
        {QStringLiteral("id"), record.id},
        {QStringLiteral("tipo"), kindName(record.kind)},
        {QStringLiteral("serie"), r.header.serie},
        {QStringLiteral("modelo"), r.header.modelo},
        {QStringLiteral("operador"), r.header.operador},
        {QStringLiteral("bancada"), r.header.bancada},
        {QStringLiteral("observacoes"), r.header.observacoes},
        {QStringLiteral("roteiro"), r.scriptName},
        {QStringLiteral("roteiroVersao"), optionalText(r.scriptVersion)},
        {QStringLiteral("roteiroSha256"), optionalText(record.scriptSha256)},
        {QStringLiteral("equipamento"), r.equipment},
        {QStringLiteral("versaoPrograma"), r.version},
        {QStringLiteral("computador"), record.computer},
        {QStringLiteral("porta"), r.port},
        {QStringLiteral("configuracao"), r.settings},
        {QStringLiteral("adaptador"), r.adapter},
        {QStringLiteral("adaptadorSerie"), optionalText(record.adapterSerial)},
        {QStringLiteral("inicio"), timeText(r.started)},
        {QStringLiteral("fim"), optionalText(timeText(r.ended))},
        {QStringLiteral("resultado"), guided::resultText(r.result)},
        {QStringLiteral("interrupcao"), r.interruption},
        {QStringLiteral("tentativa"), record.attempt},
        {QStringLiteral("relatorio"), optionalText(record.htmlPath)},
        {QStringLiteral("passos"), steps},
        {QStringLiteral("linhasCabo"), cable},
    };
}

ExportOutcome exportJson(const QString &folder, const TestRecord &record) {
    ExportOutcome out;
    const QFileInfo info(folder);
    // The empty name is refused by itself because QDir takes an empty path as the program's
    // current directory.
    if (folder.isEmpty() || !info.isDir()) {
        out.error = QStringLiteral("A pasta de exportação \"%1\" não existe ou não está "
                                   "acessível (uma pasta de rede desconectada?).")
                        .arg(QDir::toNativeSeparators(folder));
        return out;
    }
    // The time has no colons, which Windows does not allow in file names. The same record gives
    // the same name again, so a repeated export replaces its earlier file.
    const QString name =
        QStringLiteral("%1_%2_%3.json")
            .arg(fileSafe(record.report.header.serie),
                 record.report.started.toString(QStringLiteral("yyyy-MM-dd_HHmmss")),
                 record.id.left(8));
    out.path = QDir(folder).filePath(name);
    // Written under a name ending in neither ".json" nor the final name, synced, then renamed:
    // whole or not at all.
    QSaveFile file(out.path);
    const QByteArray bytes = QJsonDocument(toJson(record)).toJson(QJsonDocument::Indented);
    // The order matters: commit, which does the renaming, is reached only when every byte was
    // accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        out.error = QStringLiteral("Não foi possível gravar \"%1\" na pasta de exportação: %2")
                        .arg(QDir::toNativeSeparators(out.path), file.errorString());
        // Drops the temporary file after a short write; the error text has been read by then. The
        // path is cleared too, so that a failed outcome names no file.
        file.cancelWriting();
        out.path.clear();
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace history
