#pragma once
// Pure path rules of the Unix side, kept apart so that they are tested without touching the
// system.
#include <string>

namespace platform {

// The user's settings folder by the XDG base directories: $XDG_CONFIG_HOME/testeserial when
// that is an absolute path (a relative one is to be ignored), else <home>/.config/testeserial;
// empty when neither is known.
inline std::string userSettingsFolder(const char *xdgConfigHome, const std::string &home) {
    std::string base;
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        base = xdgConfigHome;
    else if (!home.empty())
        base = home + (home.back() == '/' ? "" : "/") + ".config";
    else
        return {};
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + (base == "/" ? "" : "/") + "testeserial";
}

// Folders of installed programs (/usr and, on systems that keep them apart, /bin and /sbin):
// read-only at run time by the file system standard, so never a place for a user's settings,
// not even for the superuser, who could write there.
inline bool installedProgramFolder(const std::string &folder) {
    for (const char *top : {"/usr", "/bin", "/sbin"}) {
        const std::string prefix(top);
        if (folder == prefix || folder.rfind(prefix + "/", 0) == 0)
            return true;
    }
    return false;
}

} // namespace platform
