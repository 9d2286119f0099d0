#pragma once
// Where the list of serial ports comes from: the registry on Windows, the devices the system
// reports elsewhere. Plain C++ so that the Windows source builds without Qt.
#include <functional>
#include <memory>
#include <string>

class PortSource {
public:
    virtual ~PortSource() = default;
    // Calls append once per port name, in the order the system reports them, unsorted and
    // with duplicates and empty names kept. A failure part-way raises ERegistryException
    // after the names before it have been appended.
    virtual void listPorts(const std::function<void(const std::string &)> &append) = 0;
};

std::unique_ptr<PortSource> systemPortSource();
