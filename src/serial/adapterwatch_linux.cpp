#include "serial/adapterwatch.h"

#include "serial/portnames.h"
#include "serial/sysfsports_linux.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// The device a path leads to, links followed; empty when there is none.
QString resolved(const QString &path) {
    char *target = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!target)
        return {};
    const QString out = QFile::decodeName(target);
    std::free(target);
    return out;
}

bool isDevice(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The name sysfs lists a path's device under ("ttyUSB0"): the path's own name, or that of the
// device a link leads to.
const SysfsPort *listedAs(const std::vector<SysfsPort> &ports, const QString &path) {
    for (const QString &candidate :
         {QFileInfo(path).fileName(), QFileInfo(resolved(path)).fileName()}) {
        const std::string name = "/dev/" + candidate.toStdString();
        for (const SysfsPort &port : ports)
            if (!candidate.isEmpty() && port.path == name)
                return &port;
    }
    return nullptr;
}

} // namespace

void AdapterWatch::remember(const QString &portName) {
    m_portName = portName;
    m_serial.clear();
    m_vendorId.reset();
    m_productId.reset();
    const std::vector<SysfsPort> ports = sysfsSerialPorts(m_roots.sysfs);
    if (const SysfsPort *port = listedAs(ports, devicePathForPortName(portName))) {
        m_serial = port->serialNumber;
        m_vendorId = port->vendorId;
        m_productId = port->productId;
    }
}

QString AdapterWatch::findAgain() const {
    const QString typed = devicePathForPortName(m_portName);
    if (m_serial.empty())
        return isDevice(typed) ? m_portName : QString();
    const std::vector<SysfsPort> ports = sysfsSerialPorts(m_roots.sysfs);
    for (const SysfsPort &port : ports) {
        if (port.serialNumber != m_serial || port.vendorId != m_vendorId ||
            port.productId != m_productId)
            continue;
        const QString path =
            m_roots.dev + u'/' + QFileInfo(QString::fromStdString(port.path)).fileName();
        // The node comes a moment after the kernel lists the device.
        if (!isDevice(path))
            return {};
        // The name the operator gave, while it leads there (a /dev/serial/by-id link does).
        if (const SysfsPort *now = listedAs(ports, typed); now && now->path == port.path)
            return m_portName;
        return path;
    }
    return {};
}
