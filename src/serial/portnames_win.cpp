#include "serial/portnames.h"

QString devicePathForPortName(const QString &name) {
    // The device namespace opens every port name, COM10 and above included; a name already
    // given in it stands as it is.
    if (name.startsWith(QStringLiteral("\\\\.\\")))
        return name;
    return QStringLiteral("\\\\.\\") + name;
}
