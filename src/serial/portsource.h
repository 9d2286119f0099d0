#pragma once
// Where the list of serial ports comes from: the registry on Windows, the devices the system
// reports elsewhere. Plain C++ so that the Windows source builds without Qt.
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
    // Calls append once per port, in the order the system reports them, unsorted and with
    // duplicates and empty names kept. A failure part-way raises ERegistryException after the
    // ports before it have been appended.
    virtual void listPorts(const std::function<void(const ListedPort &)> &append) = 0;
};

// The system's port source. Where listing takes a while, the first listing starts at once on
// a thread of its own, so that it overlaps the window's construction.
std::unique_ptr<PortSource> systemPortSource();

// A device's description as the list shows it: the parts the system knows, each once, joined
// by " — " (for a USB adapter its product, maker and serial number).
std::string deviceDescription(const std::string &product, const std::string &manufacturer,
                              const std::string &serialNumber);
