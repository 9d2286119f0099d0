#pragma once
// The system tools of the window's menu, one source file per OS. Plain C++ so that the
// Windows source builds without Qt. Each tool returns the message the window shows after it,
// or nothing: Windows brings its own windows up, other systems explain what they found.
#include "core/deviceaccess.h"
#ifndef _WIN32
#include "serial/sysfsports_linux.h"
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ToolMessage {
    std::string text;    // UTF-8
    std::string caption; // UTF-8
};

// Calls endApplication on the UI thread when the system asks the program to end (a shutdown,
// a logout, kill), so that it ends as if the operator had closed the window and the settings
// are stored. Windows sends the window a close request itself: nothing to do there.
void onEndRequest(std::function<void()> endApplication);

// Ends the process with `code` once the program has written and closed everything. On
// Windows the libraries' own detach handlers are not run: one of them (the TLS library's or
// the OpenGL driver's threads) can hold the end of the process for ever after the windows are
// gone, with the port and the files already let go. Elsewhere the process ends as usual.
[[noreturn]] void endProcess(int code);

// The folder of the running executable (Windows: ending in its backslash).
std::string applicationFolder();

// The folder of Config.ini, decided once at start from the executable's folder (UTF-8
// elsewhere than on Windows): that folder when this process may create and replace files in it;
// otherwise, not on Windows, $XDG_CONFIG_HOME/testeserial (~/.config/testeserial when unset),
// made for the user alone when missing.
std::string settingsFolder(const std::string &applicationFolder);

// The folder under which "Relatórios" and "Roteiros" lie by default (UTF-8). An installed copy
// keeps the technician's files where they are looked for: "TesteSerial" in the user's Documents
// (Windows: the copy in the folder the installer recorded; elsewhere: one in a program folder
// of the system, /usr/bin). Any other copy (the build folder, a zip unpacked, a pen drive)
// keeps them beside its settings, in settingsFolder. Config.ini stays where it is either way.
std::string dataFolder(const std::string &applicationFolder, const std::string &settingsFolder);

// The folder that holds a file, as openFileManager takes it (Windows: ending in its backslash).
std::string fileFolder(const std::string &file);

// What the system says about a device this process was refused. Nothing on Windows, where a
// refused port is one that another program holds.
std::optional<DeviceAccess> deviceAccess(const std::string &device);

// Opens the desktop's file manager on folder (UTF-8, any character). A start that fails is not
// reported.
std::optional<ToolMessage> openFileManager(const std::string &folder);

// Windows: the Device Manager, or a message naming what was tried when it cannot be started.
// Elsewhere: the serial devices the system reports.
std::optional<ToolMessage> openDeviceManager();

// Windows: resets the COM port name database (COM1 to COM4 in use, the rest free) and says it
// is done; raises ERegistryException when the write is refused. Elsewhere: says there is no
// such database.
std::optional<ToolMessage> resetComDatabase();

#ifndef _WIN32
// Systems without a device manager of their own: what the system tells about one serial
// device, as sysfs lists it. Fields it does not know stay empty.
using SerialDevice = SysfsPort;

// The device list as the operator reads it, in the order given.
std::string deviceListText(const std::vector<SerialDevice> &devices);
// The serial devices the system reports now, as sysfs mounted at sysfsRoot lists them.
std::vector<SerialDevice> serialDevices(const std::string &sysfsRoot = "/sys");
#endif

} // namespace platform
