/*
 * Shapes two short texts for display, a message and a title; for the title, "C:\Apps\SERIAL.exe"
 * loses its folders, then its extension, then the capitals after its first letter: "Serial".
 */
#include "core/report.h"

#include <QRegularExpression>

QString errorReportText(const QString &message) {
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

QString applicationTitle(const QString &executablePath) {
    QString name = executablePath;
    const qsizetype slash = name.lastIndexOf(QRegularExpression(QStringLiteral("[/\\\\:]")));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}
