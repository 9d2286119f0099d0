/*
 * Loads and stores the traffic recording choice as three keys of one section. read() falls back to
 * defaults for missing values, and write() gathers its changes in the IniFile, which a single
 * updateFile() then puts on disk.
 */
#include "settings/trafficsettings.h"

#include "settings/inifile.h"

namespace trafficsettings {

namespace {
constexpr qint64 kDefaultLimitMb = 10;
constexpr qint64 kMaxLimitMb = 4096;
} // namespace

TrafficFile read(const QString &configPath) {
    const IniFile ini(configPath);
    TrafficFile choice;
    choice.on = ini.readInteger(kSection, kGravar, 0) == 1;
    choice.folder = ini.readString(kSection, kPasta, QString());
    const qint32 limit = ini.readInteger(kSection, kLimiteMB, qint32(kDefaultLimitMb));
    // A limit of 0 or 5000 becomes 10, not the nearest bound.
    choice.limitMb = limit >= 1 && limit <= kMaxLimitMb ? limit : kDefaultLimitMb;
    return choice;
}

void write(const QString &configPath, const TrafficFile &choice) {
    IniFile ini(configPath);
    ini.writeInteger(kSection, kGravar, choice.on ? 1 : 0);
    ini.writeString(kSection, kPasta, choice.folder);
    ini.writeInteger(kSection, kLimiteMB, qint32(choice.limitMb));
    ini.updateFile();
}

} // namespace trafficsettings
