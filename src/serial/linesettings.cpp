/*
 * Turns the stored settings into the path and the numeric rate an open needs, and builds the
 * failure texts. Results depend only on the fields and arguments; no device is touched.
 */
#include "serial/linesettings.h"

#include "serial/portnames.h"

QString writeErrorText(int code) {
    return QStringLiteral("WriteFile function failed (win error code: %1)").arg(code);
}

QString readErrorText(int code) {
    return QStringLiteral("ReadFile function failed (win error code: %1)").arg(code);
}

QString purgeErrorText(int code) {
    return QStringLiteral("PurgeComm function failed (win error code: %1)").arg(code);
}

QString openErrorText(const QString &path, const QString &why) {
    return QStringLiteral("Unable to open %1: %2").arg(path, why);
}

QString LineSettings::devicePath() const {
    return devicePathForPortName(port);
}

// A named rate wins over customBaudRate, which may hold an older number; brCustom leaves the
// switch and returns that field as it is.
qint32 LineSettings::lineRate() const {
    switch (baudRate) {
    case br1200:
        return 1200;
    case br2400:
        return 2400;
    case br4800:
        return 4800;
    case br9600:
        return 9600;
    case br38400:
        return 38400;
    case br57600:
        return 57600;
    case br115200:
        return 115200;
    case brCustom:
        break;
    }
    return customBaudRate;
}
