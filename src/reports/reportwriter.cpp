#include "reports/reportwriter.h"

#include "core/reporttext.h"
#include "reports/reportwriter_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>

namespace reports {

namespace {

// A failure as the operator reads it: what it means in Portuguese on the first line, the
// system's own text below.
struct Failure {
    QString reason; // empty: the system's text says all that is known
    QString system;
};

// The failure of the system call that just failed. Qt's text of a failed write may be "Unknown
// error" on a full disk: for an error the reason knows, the system's own text of its code.
Failure systemFailure(const QString &qtText) {
    const QString reason = detail::lastErrorReason();
    return {reason, reason.isEmpty() ? qtText : detail::lastErrorText()};
}

QString failureText(const QString &folder, const Failure &failure) {
    const QString reason =
        failure.reason.isEmpty()
            ? QStringLiteral("verifique o espaço em disco e a permissão da pasta")
            : failure.reason;
    QString text = QStringLiteral("Não foi possível gravar o relatório em %1: %2.")
                       .arg(QDir::toNativeSeparators(folder), reason);
    if (!failure.system.isEmpty())
        text += u'\n' + failure.system;
    return text;
}

enum class Placed { Yes, NameTaken, Failed };

// The bytes under `target`, whole or not at all, never over a file already there: written to
// a temporary file beside it, then renamed, which fails instead of replacing.
Placed placeFile(const QString &target, const QByteArray &bytes, Failure *error) {
    const QFileInfo info(target);
    QTemporaryFile temp(info.dir().filePath(QStringLiteral(".relatorio-XXXXXX.tmp")));
    if (!temp.open()) {
        *error = systemFailure(temp.errorString());
        return Placed::Failed;
    }
    QString system;
    // A temporary file is the owner's alone; a report is for whoever shares the folder.
    if (!detail::giveNewFileRights(temp, &system)) {
        *error = systemFailure(system);
        return Placed::Failed;
    }
    // Flushed here, so that a disk that fills up at the end of the file is this write's
    // failure, with its reason, not an unknown one of the close.
    if (temp.write(bytes) != bytes.size() || !temp.flush()) {
        *error = systemFailure(temp.errorString());
        return Placed::Failed;
    }
    if (!detail::syncToDisk(temp, &system)) {
        *error = systemFailure(system);
        return Placed::Failed;
    }
    // Renamed while still open: QTemporaryFile's own rename, which never copies and never
    // replaces.
    if (!temp.rename(target)) {
        const Failure failure = systemFailure(temp.errorString());
        if (QFileInfo::exists(target))
            return Placed::NameTaken;
        *error = failure;
        return Placed::Failed;
    }
    temp.setAutoRemove(false);
    return Placed::Yes;
}

bool saveFile(QSaveFile &file, const QByteArray &bytes) {
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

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
        Failure failure = systemFailure(detail::lastErrorText());
        // A file where a folder of the path should be: the same words on every system.
        for (QString path = QFileInfo(folder).absoluteFilePath();;) {
            const QFileInfo up(path);
            if (up.exists()) {
                if (!up.isDir())
                    failure.reason = QStringLiteral("um arquivo ocupa o nome de uma pasta do "
                                                    "caminho");
                break;
            }
            if (up.absolutePath() == path)
                break;
            path = up.absolutePath();
        }
        outcome.error = failureText(folder, failure);
        return outcome;
    }
    const QByteArray html = reportHtml(report).toUtf8();
    const QByteArray pdf = reportPdf(report);
    const QDateTime when = report.started.isValid() ? report.started : QDateTime::currentDateTime();
    const QString base = reportFileBase(report.header.serie, when);

    Failure error;
    for (int n = 1;; ++n) {
        if (n > 999) {
            outcome.error =
                failureText(folder, {QStringLiteral("há relatórios demais com o nome %1").arg(base),
                                     QString()});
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
        QString csvError;
        if (!appendCsvLine(dir.filePath(QString::fromLatin1(kCsvFileName)),
                           csvLine(report, name + QStringLiteral(".html")), &csvError)) {
            error = systemFailure(csvError);
            // A lock held too long is said in Portuguese already.
            if (error.reason.isEmpty())
                error = {csvError, QString()};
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
        outcome.error = failureText(
            folder, {QStringLiteral("o arquivo HTML não pode ter a extensão .pdf"), QString()});
        return outcome;
    }
    QSaveFile htmlFile(htmlPath);
    QSaveFile pdfFile(pdfPath);
    if (!saveFile(htmlFile, reportHtml(report).toUtf8())) {
        outcome.error = failureText(folder, systemFailure(htmlFile.errorString()));
        return outcome;
    }
    if (!saveFile(pdfFile, reportPdf(report)) || !pdfFile.commit()) {
        outcome.error = failureText(folder, systemFailure(pdfFile.errorString()));
        return outcome; // the HTML's temporary file goes with htmlFile
    }
    if (!htmlFile.commit()) {
        const Failure failure = systemFailure(htmlFile.errorString());
        QFile::remove(pdfPath);
        outcome.error = failureText(folder, failure);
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
