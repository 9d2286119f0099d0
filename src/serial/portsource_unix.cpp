#include "serial/portsource.h"

#include <QSerialPortInfo>

#include <future>
#include <vector>

namespace {
std::vector<ListedPort> listNow() {
    std::vector<ListedPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.push_back(
            {info.systemLocation().toStdString(),
             deviceDescription(info.description().toStdString(), info.manufacturer().toStdString(),
                               info.serialNumber().toStdString())});
    return ports;
}

// Listing walks every terminal device the kernel knows (dozens of virtual consoles among
// them), which takes milliseconds: the first listing runs while the window is being built.
class DevicePortSource : public PortSource {
public:
    DevicePortSource() : m_first(std::async(std::launch::async, listNow)) {}
    void listPorts(const std::function<void(const ListedPort &)> &append) override {
        const std::vector<ListedPort> ports = m_first.valid() ? m_first.get() : listNow();
        for (const ListedPort &port : ports)
            append(port);
    }

private:
    std::future<std::vector<ListedPort>> m_first;
};
} // namespace

std::unique_ptr<PortSource> systemPortSource() {
    return std::make_unique<DevicePortSource>();
}
