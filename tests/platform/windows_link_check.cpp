// Links the Windows-only sources into a program, so that every tool the window calls has its
// Windows definition. Built by the cross compiler, never run here.
#include "platform/platform.h"
#include "serial/portsource.h"

int main() {
    const std::string folder = platform::applicationFolder();
    platform::openFileManager(folder);
    platform::openDeviceManager();
    platform::resetComDatabase();
    systemPortSource()->listPorts([](const std::string &) {});
    return 0;
}
