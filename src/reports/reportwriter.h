#pragma once
// Writing a guided test's report: the HTML and PDF files in the report folder and the line of
// relatorios.csv, the history the benches of a workshop may share on a network folder.
#include "core/guided.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace reports {

inline constexpr char kCsvFileName[] = "relatorios.csv";

struct WriteOutcome {
    bool ok = false;
    QString htmlPath;
    QString pdfPath;
    QString error; // Portuguese, for the operator; empty when ok
};

// Where reports go. The folder chosen with "Pasta dos relatórios…" must be there: one that is
// gone (a network share unmounted) is a failure, never a new folder on the local disk; only the
// default folder is made when missing.
struct Folder {
    QString path;
    bool chosen = false;
};

// Makes the folder when it may, writes "<série>_<aaaa-mm-dd_HHmmss>.html" and ".pdf" (the time of
// the report's start; "-2", "-3" ... after it when a report already has the name) and appends the
// line to relatorios.csv. Each file appears whole or not at all; on any failure nothing of
// this report is left and the error says why.
WriteOutcome writeReport(const Folder &folder, const guided::Report &report);
inline WriteOutcome writeReport(const QString &folder, const guided::Report &report) {
    return writeReport(Folder{folder, false}, report);
}

// "Salvar como...": the HTML at the path chosen (replacing a file there) and the PDF beside it
// with the extension .pdf; no line in relatorios.csv.
WriteOutcome saveReportAs(const QString &htmlPath, const guided::Report &report);

// The report printed as a PDF document.
QByteArray reportPdf(const guided::Report &report);

// Appends the line to the CSV file whole or not at all, under an exclusive lock of the file
// that other programs appending to it (other benches on a shared folder) wait for; a new or
// empty file first gets csvHeader(). False with the system's reason in `error` on failure.
bool appendCsvLine(const QString &csvPath, const QByteArray &line, QString *error);

// Opens a regular file for reading without ever waiting: a FIFO or a device under the name (a
// link to one included) is refused with the reason in `error`.
bool openRegularFile(QFile &file, QString *error);

} // namespace reports
