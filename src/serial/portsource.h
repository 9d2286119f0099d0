#pragma once
// Where the list of serial ports comes from: the registry on Windows, the serial devices the
// kernel lists in sysfs on Linux. Plain C++ so that the Windows source builds without Qt.
#include <functional>
#include <memory>
#include <string>

// One port of the list.
struct ListedPort {
    std::string name;        // what the port box shows, opens and stores
    std::string description; // what the system says about the device (UTF-8); may be empty
};

class PortSource {
public:
    virtual ~PortSource() = default;
    // Calls append once per port, in the source's order (the registry's; by name on Linux),
    // with duplicates and empty names kept. A failure part-way raises ERegistryException after the
    // ports before it have been appended.
    virtual void listPorts(const std::function<void(const ListedPort &)> &append) = 0;
};

// The system's port source.
std::unique_ptr<PortSource> systemPortSource();

// A device's description as the list shows it: the parts the system knows, each once, joined
// by " — " (for a USB adapter its product, maker and serial number).
std::string deviceDescription(const std::string &product, const std::string &manufacturer,
                              const std::string &serialNumber);
