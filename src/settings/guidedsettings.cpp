/*
 * Reads and writes single INI keys and works out the default folders under a data folder. Nothing
 * is cached: each call loads the file again, so a read sees what an earlier write stored.
 */
#include "settings/guidedsettings.h"

#include "settings/inifile.h"

#include <QFileInfo>

namespace guidedsettings {

QString read(const QString &configPath, const QString &section, const QString &key) {
    return IniFile(configPath).readString(section, key, QString());
}

void write(const QString &configPath, const QString &section, const QString &key,
           const QString &value) {
    IniFile ini(configPath);
    ini.writeString(section, key, value);
    ini.updateFile();
}

QString chosenReportsFolder(const QString &configPath) {
    return read(configPath, kReportSection, kPasta);
}

QString reportsFolder(const QString &configPath, const QString &dataFolder) {
    const QString chosen = chosenReportsFolder(configPath);
    // A key present with an empty value counts as not chosen too, since read() gives empty text
    // for both.
    if (!chosen.isEmpty())
        return chosen;
    return dataFolder + QStringLiteral("/Relatórios");
}

QString scriptsFolder(const QString &dataFolder) {
    return dataFolder + QStringLiteral("/Roteiros");
}

} // namespace guidedsettings
