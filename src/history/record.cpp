/*
 * Turns a test's kind into its stored text and back, reads verdicts and results from theirs,
 * starts new records and cuts file names out of report paths.
 */
#include "history/record.h"

#include <QSysInfo>
#include <QUuid>

namespace history {

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::CableSelfTest:
        return QStringLiteral("cabo");
    case Kind::LongLineTest:
        return QStringLiteral("prolongado");
    case Kind::Guided:
        break;
    }
    return QStringLiteral("guiado");
}

Kind kindFromName(const QString &name) {
    if (name == QLatin1String("cabo"))
        return Kind::CableSelfTest;
    if (name == QLatin1String("prolongado"))
        return Kind::LongLineTest;
    // Any other name, even an empty one, reads as Guided.
    return Kind::Guided;
}

TestRecord newRecord(Kind kind, const guided::Report &report) {
    TestRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.kind = kind;
    record.report = report;
    record.computer = QSysInfo::machineHostName();
    return record;
}

guided::Verdict verdictFromText(const QString &text) {
    // Compares with guided::verdictText itself, so the wording lives in one place. Pending is left
    // out because it is the fallback.
    for (guided::Verdict verdict :
         {guided::Verdict::Passed, guided::Verdict::Failed, guided::Verdict::Skipped})
        if (guided::verdictText(verdict) == text)
            return verdict;
    return guided::Verdict::Pending;
}

guided::Result resultFromText(const QString &text) {
    for (guided::Result result :
         {guided::Result::Aprovado, guided::Result::Reprovado, guided::Result::Interrompido})
        if (guided::resultText(result) == text)
            return result;
    return guided::Result::Incompleto;
}

QString reportFileName(const QString &path) {
    // The last separator of either kind counts: in "C:\r\a.html" it is at 4, so the name starts at
    // 5. With none, -1 + 1 keeps the whole path.
    const qsizetype slash = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

} // namespace history
