// The port list on Linux: the serial devices the kernel lists in sysfs.
#include "serial/portsource.h"

#include "serial/sysfsports_linux.h"

namespace {
// Listing reads a few sysfs attributes per port and opens no device, well under a millisecond:
// it runs when the list is asked for, the first time too.
class SysfsPortSource : public PortSource {
public:
    explicit SysfsPortSource(std::string sysfsRoot) : m_sysfsRoot(std::move(sysfsRoot)) {}
    void listPorts(const std::function<void(const ListedPort &)> &append) override {
        for (const SysfsPort &port : sysfsSerialPorts(m_sysfsRoot))
            append(
                {port.path, deviceDescription(port.product, port.manufacturer, port.serialNumber)});
    }

private:
    std::string m_sysfsRoot;
};
} // namespace

std::unique_ptr<PortSource> sysfsPortSource(const std::string &sysfsRoot) {
    return std::make_unique<SysfsPortSource>(sysfsRoot);
}

std::unique_ptr<PortSource> systemPortSource() {
    return sysfsPortSource("/sys");
}
