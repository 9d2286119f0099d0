/*
 * Maps a port name to a path by its text alone, without checking that the device exists.
 */
#include "serial/portnames.h"

#include <QRegularExpression>

QString devicePathForPortName(const QString &name) {
    // COM3 gives /dev/ttyS2; COM0 does not match and becomes /dev/COM0.
    static const QRegularExpression comName(QStringLiteral("^com([1-9][0-9]{0,8})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const auto match = comName.match(name); match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toLongLong() - 1);
    if (name.contains(u'/'))
        return name;
    return QStringLiteral("/dev/") + name;
}
