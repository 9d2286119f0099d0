/*
 * Turns a guided::Report into an HTML page, a variant of that page for print, a file name and a
 * CSV line, and reads such CSV lines back. buildHtml() makes both pages and escapes the report's
 * free text before joining it to the markup. csvLine() sends its fields through csvField();
 * parseCsv() undoes that with its quote handling and unneutralised(), so the two sides must change
 * together. The column order is shared by columnNames(), csvLine() and the CsvColumn enum.
 */
#include "core/reporttext.h"

#include <QStringDecoder>

namespace reports {

namespace {

// Operator text as HTML text: markup escaped, control characters (a pasted NUL or ESC) gone,
// line breaks kept as breaks.
QString html(const QString &text) {
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\t' || !(c.category() == QChar::Other_Control))
            clean += c;
    }
    // Escaping comes before the line breaks are replaced: the other way round, the inserted break
    // tags would be escaped too and shown as text.
    return clean.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

// For print, where a word is never cut at a line's end: a run without spaces too long to be a
// word (a pasted hash, a path) gets places it may break at, so it cannot push its column off
// the page.
QString breakableRuns(const QString &text) {
    // A run of 30 characters stays whole; one of 45 is cut into 20, 20 and 5, with a zero-width
    // space between the pieces.
    constexpr qsizetype kLongestWord = 30;
    constexpr qsizetype kPiece = 20;
    QString out;
    out.reserve(text.size());
    QString run;
    const auto endRun = [&] {
        if (run.size() <= kLongestWord) {
            out += run;
        } else {
            for (qsizetype at = 0; at < run.size(); at += kPiece) {
                if (at > 0)
                    out += QChar(0x200B); // zero-width space
                out += run.mid(at, kPiece);
            }
        }
        run.clear();
    };
    for (const QChar c : text) {
        if (c.isSpace()) {
            endRun();
            out += c;
        } else {
            run += c;
        }
    }
    // The last run has no space after it to end it; without this call the text's last word would
    // be lost.
    endRun();
    return out;
}

// On paper the port's settings break only after a comma: "115200 baud" and "8N1" stay whole.
QString settingsHtml(const QString &settings) {
    // Splitting and joining use the same comma and space, so only the spaces inside a part become
    // unbreakable. The replacement follows html(), which would otherwise escape the ampersand of
    // the entity.
    QStringList parts = settings.split(QStringLiteral(", "));
    for (QString &part : parts)
        part = html(part).replace(u' ', QStringLiteral("&nbsp;"));
    return parts.join(QStringLiteral(", "));
}

QString brDateTime(const QDateTime &time) {
    return time.isValid() ? time.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                          : QStringLiteral("-");
}

// Rounds to the unit it shows: tenths below a minute, whole seconds from there on. 1234 ms gives
// 12 tenths, "1,2 s"; 59949 ms gives "59,9 s"; 59950 ms rounds to 600 tenths and so falls through
// to "1 min 0 s" instead of "60,0 s".
QString duration(qint64 ms) {
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    const qint64 tenths = (ms + 50) / 100;
    if (tenths < 600)
        return QStringLiteral("%1,%2 s").arg(tenths / 10).arg(tenths % 10);
    const qint64 seconds = (ms + 500) / 1000;
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

// The returned names are classes in kStyle, so a rename has to be made in both places. The switch
// has no default, which lets a compiler warn about a Result value added later; until it is handled
// it counts as "aviso".
QString resultClass(guided::Result result) {
    switch (result) {
    case guided::Result::Aprovado:
        return QStringLiteral("ok");
    case guided::Result::Reprovado:
        return QStringLiteral("falha");
    case guided::Result::Incompleto:
    case guided::Result::Interrompido:
        break;
    }
    return QStringLiteral("aviso");
}

// Uses the same kStyle classes as resultClass(); a step with neither a pass nor a failure gets the
// warning colour.
QString verdictClass(guided::Verdict verdict) {
    switch (verdict) {
    case guided::Verdict::Passed:
        return QStringLiteral("ok");
    case guided::Verdict::Failed:
        return QStringLiteral("falha");
    case guided::Verdict::Pending:
    case guided::Verdict::Skipped:
        break;
    }
    return QStringLiteral("aviso");
}

// Both arguments go in as they stand, so valueHtml must already be escaped. One arg() call fills
// both places in a single pass: a "%1" typed in the value stays text.
QString headerRowHtml(const QString &label, const QString &valueHtml) {
    return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(label, valueHtml);
}

// Goes into the page as an argument of arg(), not as its format, so the percent signs in it are
// left alone. buildHtml() reads it with fromLatin1(), so it must hold no character outside
// Latin-1.
const char *const kStyle = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #000; margin: 1.5em; }
h1 { font-size: 16pt; margin: 0 0 0.4em 0; }
h2 { font-size: 12pt; margin: 1.2em 0 0.4em 0; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #888; padding: 3px 6px; text-align: left; vertical-align: top; }
table.cabecalho th { width: 28%; background: #eee; }
table.passos th { background: #eee; white-space: nowrap; }
table.passos td.curto { white-space: nowrap; }
.resultado { font-size: 14pt; font-weight: bold; padding: 6px; border: 2px solid #000; }
.ok { color: #006400; }
.falha { color: #b00000; }
.aviso { color: #8a5a00; }
.bytes { font-family: "DejaVu Sans Mono", "Courier New", monospace; font-size: 8pt; white-space: pre-wrap; word-break: break-all; }
.rodape { margin-top: 1.5em; font-size: 8pt; color: #444; }
@media print { body { margin: 0; } tr { page-break-inside: avoid; } }
)";

// A field that stays one field and never runs as a spreadsheet formula.
QString csvField(QString text) {
    // Line breaks and tabs are control characters as well; turning them into spaces keeps the
    // record on one physical line.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    // The apostrophe is in the set too: a text that already begins with one gets a second, so that
    // unneutralised() can take off exactly one. "=1+1" is written as "'=1+1", and "'x" as "''x".
    static const QString formulaStart = QStringLiteral("=+-@'");
    if (!text.isEmpty() && formulaStart.contains(text.front()))
        text.prepend(u'\'');
    // Quoting comes last, so that an added apostrophe lands inside the quotes. The text a;"b" is
    // written as "a;""b""".
    if (text.contains(u';') || text.contains(u'"'))
        text = u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return text;
}

// Takes the apostrophe off only where csvField() would have put one, before a character of the
// same set; "'abc" from a file written by hand is kept. The two sets must stay equal, or texts
// would not come back as they were typed.
QString unneutralised(const QString &field) {
    static const QString formulaStart = QStringLiteral("=+-@'");
    if (field.size() >= 2 && field.front() == u'\'' && formulaStart.contains(field.at(1)))
        return field.mid(1);
    return field;
}

// In the order of CsvColumn. The first name is also what parseCsv() knows the header row by.
const QStringList &columnNames() {
    static const QStringList names = {
        QStringLiteral("Data/hora"), QStringLiteral("Nº de série"),
        QStringLiteral("Modelo"),    QStringLiteral("Operador"),
        QStringLiteral("Bancada"),   QStringLiteral("Equipamento"),
        QStringLiteral("Roteiro"),   QStringLiteral("Porta"),
        QStringLiteral("Resultado"), QStringLiteral("Passos aprovados"),
        QStringLiteral("Passos"),    QStringLiteral("Arquivo"),
    };
    return names;
}

} // namespace

namespace {

QString footerText(const guided::Report &report) {
    return QStringLiteral("TesteSerial %1 - relatório gerado em %2")
        .arg(report.version, brDateTime(report.ended));
}

QString buildHtml(const guided::Report &report, bool print) {
    // Hides reports::html() for the rest of the function, so that texts escaped here get their
    // break places in print. The break places go in before the escaping, so none can land in the
    // middle of an entity.
    const auto html = [print](const QString &text) {
        return reports::html(print ? breakableRuns(text) : text);
    };
    const auto headerRow = [&html](const QString &label, const QString &value) {
        return headerRowHtml(label, html(value));
    };
    const guided::Header &h = report.header;
    QString out;
    // Both values are given to one arg() call: with two calls, a "%2" in the serial number would
    // be filled with the style sheet.
    out +=
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Relatório de teste - %1</title>\n<style>%2</style>\n</head>\n"
                       "<body>\n")
            .arg(html(h.serie), QString::fromLatin1(kStyle));
    out += QStringLiteral("<h1>Relatório de teste</h1>\n");
    out += QStringLiteral("<p class=\"resultado %1\">Resultado: %2</p>\n")
               .arg(resultClass(report.result), html(guided::resultText(report.result)));
    if (!report.interruption.isEmpty())
        out += QStringLiteral("<p class=\"aviso\">Interrompido: %1</p>\n")
                   .arg(html(report.interruption));

    out += QStringLiteral(
        "<h2>Equipamento</h2>\n<table class=\"cabecalho\" width=\"100%\" cellspacing=\"0\">\n");
    out += headerRow(QStringLiteral("Nº de série"), h.serie);
    out += headerRow(QStringLiteral("Modelo"), h.modelo);
    out += headerRow(QStringLiteral("Tipo de equipamento"), report.equipment);
    out += headerRow(
        QStringLiteral("Roteiro"),
        report.scriptVersion.isEmpty()
            ? report.scriptName
            : QStringLiteral("%1 (versão %2)").arg(report.scriptName, report.scriptVersion));
    out += headerRow(QStringLiteral("Operador"), h.operador);
    out += headerRow(QStringLiteral("Bancada"), h.bancada);
    out += headerRow(QStringLiteral("Observações"), h.observacoes);
    out += QStringLiteral("</table>\n");

    out += QStringLiteral(
        "<h2>Teste</h2>\n<table class=\"cabecalho\" width=\"100%\" cellspacing=\"0\">\n");
    out += headerRow(QStringLiteral("Início"), brDateTime(report.started));
    out += headerRow(QStringLiteral("Fim"), brDateTime(report.ended));
    // With an invalid time msecsTo() returns 0, which would read as a test of "0 ms", so the row
    // is left out.
    if (report.started.isValid() && report.ended.isValid())
        out += headerRow(QStringLiteral("Duração"), duration(report.started.msecsTo(report.ended)));
    out += headerRow(QStringLiteral("Porta"), report.port);
    // The value is HTML already, so it goes straight to headerRowHtml(); headerRow() would escape
    // it a second time.
    out += headerRowHtml(QStringLiteral("Configuração da porta"),
                         print ? settingsHtml(report.settings) : html(report.settings));
    if (!report.adapter.isEmpty())
        out += headerRow(QStringLiteral("Adaptador"), report.adapter);
    out += headerRow(QStringLiteral("Versão do programa"), report.version);
    out += headerRow(QStringLiteral("Passos aprovados"), passedStepsText(report.steps));
    out += QStringLiteral("</table>\n");

    out += QStringLiteral(
        "<h2>Passos</h2>\n<table class=\"passos\" width=\"100%\" "
        "cellspacing=\"0\">\n<thead><tr><th width=\"5%\">#</th><th width=\"28%\">Passo</th>"
        "<th width=\"15%\">Resultado</th><th width=\"13%\">Início</th>"
        "<th width=\"13%\">Duração</th><th width=\"26%\">Observação</th></tr>"
        "</thead>\n<tbody>\n");
    for (qsizetype i = 0; i < report.steps.size(); ++i) {
        const guided::StepRecord &step = report.steps.at(i);
        // Each note is escaped by itself and the break tags are added when they are joined, so the
        // tags stay markup.
        QStringList notes;
        if (!step.reason.isEmpty())
            notes << html(step.reason);
        if (!step.note.isEmpty())
            notes << html(step.note);
        for (const QString &detail : step.details)
            notes << html(detail);
        // The step under way when the test ended early is interrupted, as the window says,
        // with the time it ran; the steps never started are pending.
        const bool cutShort = guided::cutShort(report, step);
        // Short columns never wrap: a word broken in two reads as two.
        out += QStringLiteral("<tr><td class=\"curto\">%1</td><td>%2</td>"
                              "<td class=\"%3 curto\"><b>%4</b></td><td class=\"curto\">%5</td>"
                              "<td class=\"curto\">%6</td><td>%7</td></tr>\n")
                   .arg(i + 1)
                   .arg(html(step.name), verdictClass(step.verdict),
                        html(guided::stepVerdictText(report, step)),
                        step.started.isValid() ? step.started.toString(QStringLiteral("HH:mm:ss"))
                                               : QStringLiteral("-"),
                        step.verdict == guided::Verdict::Pending && !cutShort
                            ? QStringLiteral("-")
                            : duration(step.durationMs),
                        notes.join(QStringLiteral("<br>")));
        // The bytes get a table row of their own: an empty cell under the number, then one cell
        // across the other five columns. A step without traffic has no such row.
        if (!step.sent.isEmpty() || !step.received.isEmpty()) {
            QString bytes;
            if (!step.sent.isEmpty())
                bytes += QStringLiteral("Enviado: ") + html(guided::bytesText(step.sent));
            if (!step.received.isEmpty()) {
                if (!bytes.isEmpty())
                    bytes += QStringLiteral("<br>");
                bytes += QStringLiteral("Recebido: ") + html(guided::bytesText(step.received));
            }
            out += QStringLiteral("<tr><td></td><td colspan=\"5\" class=\"bytes\">%1</td></tr>\n")
                       .arg(bytes);
        }
    }
    out += QStringLiteral("</tbody>\n</table>\n");
    // On paper the footer is in each page's margin.
    if (!print)
        out += QStringLiteral("<p class=\"rodape\">%1</p>\n").arg(html(footerText(report)));
    out += QStringLiteral("</body>\n</html>\n");
    return out;
}

} // namespace

QString reportHtml(const guided::Report &report) {
    return buildHtml(report, false);
}

QString reportPrintHtml(const guided::Report &report) {
    return buildHtml(report, true);
}

QString reportFooterText(const guided::Report &report) {
    return footerText(report);
}

// A failed step counts in the total but not among the untested. Of 12 steps with 8 passed, 1
// failed and 3 skipped the text is "8 de 12 (3 não testados)".
QString passedStepsText(const QList<guided::StepRecord> &steps) {
    qsizetype passed = 0;
    qsizetype untested = 0;
    for (const guided::StepRecord &step : steps) {
        passed += step.verdict == guided::Verdict::Passed ? 1 : 0;
        untested +=
            step.verdict == guided::Verdict::Skipped || step.verdict == guided::Verdict::Pending
                ? 1
                : 0;
    }
    QString text = QStringLiteral("%1 de %2").arg(passed).arg(steps.size());
    if (untested > 0)
        text += QStringLiteral(" (%1 %2)")
                    .arg(untested)
                    .arg(untested == 1 ? QStringLiteral("não testado")
                                       : QStringLiteral("não testados"));
    return text;
}

QString safeFileStem(const QString &text) {
    // Form D parts an accented letter into the letter and its mark, and the loop drops the mark:
    // "É" becomes "E". A letter that has no such parts is replaced like any other foreign
    // character.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stem;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        // No underscore is added after another, so a run of other characters gives one: "A / B"
        // becomes "A_B".
        if (safe)
            stem += c;
        else if (!stem.endsWith(u'_'))
            stem += u'_';
    }
    // A leading '-' reads as an option on a command line.
    const auto trim = [](QString &s) {
        while (!s.isEmpty() && (s.front() == u'_' || s.front() == u'-'))
            s.remove(0, 1);
        while (!s.isEmpty() && s.back() == u'_')
            s.chop(1);
    };
    trim(stem);
    // The cut can leave an underscore at the end, hence the second trim.
    if (stem.size() > kMaxStemLength) {
        stem.truncate(kMaxStemLength);
        trim(stem);
    }
    if (stem.isEmpty())
        return QStringLiteral("sem-serie");
    static const QStringList reserved = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                         QStringLiteral("AUX"), QStringLiteral("NUL")};
    // Windows reserves these names in any letter case, so the capitals are compared: "com1"
    // becomes "_com1". The length of 4 leaves "COM10" alone and makes at(3) valid. Reserved names
    // are short, so the added underscore cannot exceed kMaxStemLength.
    const QString upper = stem.toUpper();
    const bool device =
        reserved.contains(upper) ||
        (upper.size() == 4 &&
         (upper.startsWith(QStringLiteral("COM")) || upper.startsWith(QStringLiteral("LPT"))) &&
         upper.at(3).isDigit());
    return device ? u'_' + stem : stem;
}

// The time is written without colons, which Windows does not allow in a file name.
QString reportFileBase(const QString &serie, const QDateTime &time) {
    return safeFileStem(serie) + u'_' + time.toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
}

// The names hold no separator or quote, so they are joined without csvField(); a new name with one
// would need it.
QByteArray csvHeader() {
    return QByteArray("\xEF\xBB\xBF") + columnNames().join(u';').toUtf8() + "\r\n";
}

// The fields must match CsvColumn in number and order, since rows are read back by position. A
// start time that is not valid gives an empty first field.
QByteArray csvLine(const guided::Report &report, const QString &htmlFileName) {
    int passed = 0;
    for (const guided::StepRecord &step : report.steps)
        passed += step.verdict == guided::Verdict::Passed ? 1 : 0;
    const QStringList fields = {
        report.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        report.header.serie,
        report.header.modelo,
        report.header.operador,
        report.header.bancada,
        report.equipment,
        report.scriptName,
        report.port,
        guided::resultText(report.result),
        QString::number(passed),
        QString::number(report.steps.size()),
        htmlFileName,
    };
    QStringList out;
    for (const QString &field : fields)
        out << csvField(field);
    return out.join(u';').toUtf8() + "\r\n";
}

QList<CsvRow> parseCsv(const QByteArray &content) {
    QByteArrayView bytes(content);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    const QString text = QStringDecoder(QStringDecoder::Utf8).decode(bytes);

    QList<CsvRow> rows;
    CsvRow row;
    QString field;
    // Inside quotes, separators and line breaks are data. fieldStarted tells an opening quote from
    // one in the middle of a field, which is kept as a character.
    bool quoted = false;
    bool fieldStarted = false;
    int line = 1;
    row.line = 1;
    const auto endField = [&] {
        row.fields << unneutralised(field);
        field.clear();
        fieldStarted = false;
    };
    const auto endRow = [&] {
        endField();
        const bool blank = row.fields.size() == 1 && row.fields.first().isEmpty();
        const bool header =
            rows.isEmpty() && row.line == 1 && row.fields.first() == columnNames().first();
        if (!blank && !header) {
            while (row.fields.size() < CsvColumnCount)
                row.fields << QString();
            rows << row;
        }
        row = CsvRow{};
        row.line = line;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one, and ++i skips the second: "a""b"
                // is read as a"b. A single quote mark ends the quoted part.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == u';') {
            endField();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            continue; // the LF ends the row
        } else if (c == u'\n') {
            // Counted before endRow(), which takes this number as the line the next row starts on.
            ++line;
            endRow();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // A last line without a line break still makes a row, and so does a quoted field that is never
    // closed, which then reaches to the end of the file.
    if (fieldStarted || !field.isEmpty() || !row.fields.isEmpty())
        endRow();
    return rows;
}

} // namespace reports
