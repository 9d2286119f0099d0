#include "serial/portsource.h"

#include <QSerialPortInfo>

namespace {
class DevicePortSource : public PortSource {
public:
    void listPorts(const std::function<void(const std::string &)> &append) override {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            append(info.systemLocation().toStdString());
    }
};
} // namespace

std::unique_ptr<PortSource> systemPortSource() {
    return std::make_unique<DevicePortSource>();
}
