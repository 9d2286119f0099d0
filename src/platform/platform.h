#pragma once
// The system tools of the window's menu, one source file per OS. Plain C++ so that the
// Windows source builds without Qt. Each tool returns the message the window shows after it,
// or nothing: Windows brings its own windows up, other systems explain what they found.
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

// The folder of the running executable (Windows: ending in its backslash).
std::string applicationFolder();

// Opens the desktop's file manager on folder. A start that fails is not reported.
std::optional<ToolMessage> openFileManager(const std::string &folder);

// Windows: the Device Manager. Elsewhere: the serial devices the system reports.
std::optional<ToolMessage> openDeviceManager();

// Windows: resets the COM port name database (COM1 to COM4 in use, the rest free); raises
// ERegistryException when the write is refused. Elsewhere: says there is no such database.
std::optional<ToolMessage> resetComDatabase();

// Systems without a device manager of their own (not built on Windows): what the system
// tells about one serial device. Fields it does not know stay empty.
struct SerialDevice {
    std::string path;
    std::string description;
    std::string manufacturer;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::string serialNumber;
};

// The device list as the operator reads it, in the order given.
std::string deviceListText(const std::vector<SerialDevice> &devices);
// The serial devices the system reports now.
std::vector<SerialDevice> serialDevices();

} // namespace platform
