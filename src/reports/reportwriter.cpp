#include "reports/reportwriter.h"

#include "core/reporttext.h"
#include "reports/reportwriter_p.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextDocument>

namespace reports {

namespace {

QString failureText(const QString &folder, const QString &systemText) {
    return QStringLiteral("Não foi possível gravar o relatório em %1: %2. Verifique o espaço em "
                          "disco e a permissão da pasta.")
        .arg(QDir::toNativeSeparators(folder), systemText);
}

enum class Placed { Yes, NameTaken, Failed };

// The bytes under `target`, whole or not at all, never over a file already there: written to
// a temporary file beside it, then renamed, which fails instead of replacing.
Placed placeFile(const QString &target, const QByteArray &bytes, QString *error) {
    const QFileInfo info(target);
    QTemporaryFile temp(info.dir().filePath(QStringLiteral(".relatorio-XXXXXX.tmp")));
    if (!temp.open()) {
        *error = temp.errorString();
        return Placed::Failed;
    }
    // A temporary file is the owner's alone; a report is for whoever shares the folder.
    if (!detail::giveNewFileRights(temp, error))
        return Placed::Failed;
    if (temp.write(bytes) != bytes.size()) {
        *error = temp.errorString();
        return Placed::Failed;
    }
    if (!detail::syncToDisk(temp, error))
        return Placed::Failed;
    // Renamed while still open: QTemporaryFile's own rename, which never copies and never
    // replaces.
    if (!temp.rename(target)) {
        if (QFileInfo::exists(target))
            return Placed::NameTaken;
        *error = temp.errorString();
        return Placed::Failed;
    }
    temp.setAutoRemove(false);
    return Placed::Yes;
}

bool saveFile(QSaveFile &file, const QByteArray &bytes) {
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

QByteArray reportPdf(const guided::Report &report) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("Relatório de teste - ") + report.header.serie);
        writer.setCreator(QStringLiteral("TesteSerial ") + report.version);
        QTextDocument document;
        document.setHtml(reportHtml(report));
        document.print(&writer);
    }
    return pdf;
}

namespace detail {
QString lockedText(const QString &path) {
    return QStringLiteral("%1 está bloqueado por outro programa há mais de %2 s (uma planilha "
                          "aberta?); feche-o e tente de novo")
        .arg(QFileInfo(path).fileName())
        .arg(kLockWaitMs / 1000);
}
} // namespace detail

bool appendCsvLine(const QString &csvPath, const QByteArray &line, QString *error) {
    return detail::appendLocked(csvPath, csvHeader(), line, error);
}

WriteOutcome writeReport(const Folder &where, const guided::Report &report) {
    WriteOutcome outcome;
    const QString folder = where.path;
    const QDir dir(folder);
    if (where.chosen && !QFileInfo(folder).isDir()) {
        outcome.error =
            QStringLiteral("A pasta dos relatórios %1 não está disponível (uma pasta de rede "
                           "desconectada, um disco removido?). Reconecte-a, ou escolha outra em "
                           "\"Pasta dos relatórios…\".")
                .arg(QDir::toNativeSeparators(folder));
        return outcome;
    }
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        const QString system = detail::lastErrorText();
        outcome.error = failureText(folder, system);
        return outcome;
    }
    const QByteArray html = reportHtml(report).toUtf8();
    const QByteArray pdf = reportPdf(report);
    const QDateTime when = report.started.isValid() ? report.started : QDateTime::currentDateTime();
    const QString base = reportFileBase(report.header.serie, when);

    QString error;
    for (int n = 1;; ++n) {
        if (n > 999) {
            outcome.error =
                failureText(folder, QStringLiteral("há relatórios demais com o nome %1").arg(base));
            return outcome;
        }
        const QString name = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        const QString htmlPath = dir.filePath(name + QStringLiteral(".html"));
        const QString pdfPath = dir.filePath(name + QStringLiteral(".pdf"));
        if (QFileInfo::exists(htmlPath) || QFileInfo::exists(pdfPath))
            continue;
        const Placed htmlPlaced = placeFile(htmlPath, html, &error);
        if (htmlPlaced == Placed::NameTaken)
            continue;
        if (htmlPlaced == Placed::Failed)
            break;
        const Placed pdfPlaced = placeFile(pdfPath, pdf, &error);
        if (pdfPlaced != Placed::Yes)
            QFile::remove(htmlPath);
        if (pdfPlaced == Placed::NameTaken)
            continue;
        if (pdfPlaced == Placed::Failed)
            break;
        if (!appendCsvLine(dir.filePath(QString::fromLatin1(kCsvFileName)),
                           csvLine(report, name + QStringLiteral(".html")), &error)) {
            QFile::remove(htmlPath);
            QFile::remove(pdfPath);
            break;
        }
        outcome.ok = true;
        outcome.htmlPath = htmlPath;
        outcome.pdfPath = pdfPath;
        return outcome;
    }
    outcome.error = failureText(folder, error);
    return outcome;
}

WriteOutcome saveReportAs(const QString &htmlPath, const guided::Report &report) {
    WriteOutcome outcome;
    const QFileInfo info(htmlPath);
    const QString pdfPath = info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
    const QString folder = info.absolutePath();
    // Compared as paths: QFileInfo finds two files that do not exist yet equal.
    if (QFileInfo(pdfPath).absoluteFilePath().compare(info.absoluteFilePath(),
                                                      Qt::CaseInsensitive) == 0) {
        outcome.error = failureText(folder, QStringLiteral("o arquivo HTML não pode ter a "
                                                           "extensão .pdf"));
        return outcome;
    }
    QSaveFile htmlFile(htmlPath);
    QSaveFile pdfFile(pdfPath);
    if (!saveFile(htmlFile, reportHtml(report).toUtf8())) {
        outcome.error = failureText(folder, htmlFile.errorString());
        return outcome;
    }
    if (!saveFile(pdfFile, reportPdf(report)) || !pdfFile.commit()) {
        outcome.error = failureText(folder, pdfFile.errorString());
        return outcome; // the HTML's temporary file goes with htmlFile
    }
    if (!htmlFile.commit()) {
        QFile::remove(pdfPath);
        outcome.error = failureText(folder, htmlFile.errorString());
        return outcome;
    }
    outcome.ok = true;
    outcome.htmlPath = htmlPath;
    outcome.pdfPath = pdfPath;
    return outcome;
}

bool openRegularFile(QFile &file, QString *error) {
    return detail::openRegularFile(file, error);
}

} // namespace reports
