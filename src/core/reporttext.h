#pragma once
// The texts of a guided test's report: the HTML page (the PDF is printed from it), the file
// name, and the line of the history relatorios.csv. Everything the operator typed is taken as
// text: it never becomes markup, a path, a formula or a column of its own.
#include "core/guided.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace reports {

// One self-contained printable page, in Portuguese, UTF-8.
QString reportHtml(const guided::Report &report);
// The same page for QTextDocument to print: without its footer, which goes in each page's
// margin (reportFooterText()), and with places to break a long run without spaces.
QString reportPrintHtml(const guided::Report &report);
QString reportFooterText(const guided::Report &report);
// "8 de 12", and what was skipped or never reached said apart: "8 de 12 (4 não testados)", so
// that a count short of the whole beside "Aprovado" is not read as failures.
QString passedStepsText(const QList<guided::StepRecord> &steps);

// A name that stays one plain file name on Linux and Windows whatever was typed: ASCII letters
// and digits, '-' and '_' (accents dropped, every other run of characters one '_'), no name
// Windows reserves, at most kMaxStemLength characters; "sem-serie" when nothing is left.
constexpr int kMaxStemLength = 60;
QString safeFileStem(const QString &text);
// "<stem of the serial number>_<yyyy-MM-dd_HHmmss>", without extension.
QString reportFileBase(const QString &serie, const QDateTime &time);

// The columns of relatorios.csv.
enum CsvColumn {
    ColDateTime,
    ColSerialNumber,
    ColModel,
    ColOperator,
    ColBench,
    ColEquipment,
    ColScript,
    ColPort,
    ColResult,
    ColPassedSteps,
    ColSteps,
    ColFile,
    CsvColumnCount
};

// The start of a new relatorios.csv: the UTF-8 BOM (Excel reads the file as UTF-8 only with
// it) and the column names, CR LF.
QByteArray csvHeader();
// One test: one physical line ending in CR LF; ';' separated, fields quoted when they hold ';'
// or '"', line breaks in a field become spaces, a field that a spreadsheet would run as a
// formula (= + - @ and the like first) gets a leading apostrophe.
QByteArray csvLine(const guided::Report &report, const QString &htmlFileName);

struct CsvRow {
    QStringList fields; // CsvColumnCount or more; the leading apostrophe taken off again
    int line = 0;       // in the file, from 1

    QString field(int column) const { return fields.value(column); }
};
// The tests in the file's order, without the header; tolerant of a missing BOM, LF or CR LF,
// quoted fields with line breaks, short or long rows.
QList<CsvRow> parseCsv(const QByteArray &content);

} // namespace reports
