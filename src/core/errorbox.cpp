/*
 * Adjusts two texts for the window: an error message's final period and a title taken from the
 * executable's path.
 */
#include "core/errorbox.h"

#include <algorithm>

QString errorBoxText(const QString &message) {
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

// Plain searches: a regular expression here cost the start a pattern compilation.
QString applicationTitle(const QString &executablePath) {
    QString name = executablePath;
    qsizetype slash = -1;
    for (const QChar separator : {u'/', u'\\', u':'})
        slash = std::max(slash, name.lastIndexOf(separator));
    if (slash >= 0)
        name = name.mid(slash + 1);
    // Searched after the folder is cut, so its periods do not count: "/opt/app.d/TesteSerial.bin"
    // gives "Testeserial".
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}
