// Links the Windows-only sources into a program, so that every tool the window calls has its
// Windows definition. Built by the cross compiler, never run here.
#include "platform/platform.h"
#include "serial/portsource.h"

int main() {
    const std::string folder = platform::applicationFolder();
    platform::openFileManager(platform::fileFolder(platform::settingsFolder(folder)));
    platform::deviceAccess("COM1");
    platform::openDeviceManager();
    platform::resetComDatabase();
    systemPortSource()->listPorts([](const ListedPort &) {});
    return 0;
}
