#pragma once
// A sysfs of our own in a temporary folder, laid out as the kernel lays out its terminal
// devices: class/tty/<name> a relative link into devices/, a `device` link from there to the
// hardware the terminal belongs to, the serial core's `type`, and USB devices with their
// strings and identifiers above their interfaces.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

// What a USB device says about itself; an empty field is a file the device has not.
struct UsbStrings {
    QByteArray vendorId;
    QByteArray productId;
    QByteArray product;
    QByteArray manufacturer;
    QByteArray serial;
};

class FakeSysfs {
public:
    FakeSysfs() {
        folder("class/tty");
        // The root hub is a USB device too: a walk that goes too far up reads it.
        usbDevice("", {"1d6b", "0002", "xHCI Host Controller", "Linux 6.1.0-18-amd64 xhci-hcd",
                       "0000:00:14.0"});
    }
    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }

    // A terminal entry: class/tty/<name> leads to devices/<ttyFolder>, whose `device` leads to
    // devices/<deviceFolder> (none for the kernel's own terminals).
    void tty(const QString &name, const QString &ttyFolder, const QString &deviceFolder = {}) {
        folder("devices/" + ttyFolder);
        link("class/tty/" + name, "devices/" + ttyFolder);
        if (!deviceFolder.isEmpty()) {
            folder("devices/" + deviceFolder);
            link("devices/" + ttyFolder + "/device", "devices/" + deviceFolder);
        }
    }

    // A virtual console, the console, ptmx: no hardware behind them.
    void kernelTerminal(const QString &name) { tty(name, "virtual/tty/" + name); }

    // A port of the serial core with the UART type it found (0: none).
    void uart(const QString &name, int type, const QString &deviceFolder) {
        tty(name, deviceFolder + "/tty/" + name, deviceFolder);
        file("devices/" + deviceFolder + "/tty/" + name + "/type", QByteArray::number(type));
        driver(deviceFolder, "bus/platform/drivers/serial8250");
    }

    // A USB device at a port of the root hub ("1-1", a hub's "1-1/1-1.4"; "" is the hub).
    void usbDevice(const QString &port, const UsbStrings &strings) {
        const QString device = usbFolder(port);
        folder("devices/" + device);
        const std::pair<const char *, QByteArray> attributes[] = {
            {"idVendor", strings.vendorId},
            {"idProduct", strings.productId},
            {"product", strings.product},
            {"manufacturer", strings.manufacturer},
            {"serial", strings.serial}};
        for (const auto &[attribute, value] : attributes)
            if (!value.isEmpty())
                file("devices/" + device + "/" + attribute, value);
    }

    // A USB-serial converter's port (FTDI, CH340...): interface, port device, then the tty.
    void usbSerial(const QString &name, const QString &port) {
        const QString device = usbFolder(port) + "/" + interface(port) + "/" + name;
        tty(name, device + "/tty/" + name, device);
        driver(device, "bus/usb-serial/drivers/ftdi_sio");
    }

    // A CDC ACM device: the tty hangs straight from the interface.
    void acm(const QString &name, const QString &port) {
        const QString device = usbFolder(port) + "/" + interface(port);
        tty(name, device + "/tty/" + name, device);
        driver(device, "bus/usb/drivers/cdc_acm");
    }

    // A link below the root to a place below the root, relative as the kernel writes them: up
    // to the target's parent at least, then down ("../../../ttyUSB0", never "../..").
    void link(const QString &path, const QString &target) {
        folder(QFileInfo(path).path());
        const QStringList from = QFileInfo(path).path().split('/');
        const QStringList to = target.split('/');
        qsizetype common = 0;
        while (common < from.size() && common + 1 < to.size() && from[common] == to[common])
            ++common;
        QStringList steps;
        for (qsizetype i = common; i < from.size(); ++i)
            steps << "..";
        steps << to.mid(common);
        const QString linkPath = root() + "/" + path;
        if (::symlink(QFile::encodeName(steps.join('/')).constData(),
                      QFile::encodeName(linkPath).constData()) != 0)
            qFatal("cannot link %s", qPrintable(linkPath));
    }

    // An attribute, ending in a newline as the kernel writes them.
    void file(const QString &path, const QByteArray &text) {
        folder(QFileInfo(path).path());
        QFile out(root() + "/" + path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text + '\n') != text.size() + 1)
            qFatal("cannot write %s", qPrintable(out.fileName()));
    }

    void folder(const QString &path) {
        if (!QDir(root()).mkpath(path))
            qFatal("cannot make %s", qPrintable(path));
    }

    void remove(const QString &path) {
        if (!QDir(root() + "/" + path).removeRecursively())
            qFatal("cannot remove %s", qPrintable(path));
    }

private:
    static QString usbFolder(const QString &port) {
        const QString bus = "pci0000:00/0000:00:14.0/usb1";
        return port.isEmpty() ? bus : bus + "/" + port;
    }
    static QString interface(const QString &port) { return port.section('/', -1) + ":1.0"; }
    void driver(const QString &deviceFolder, const QString &driverFolder) {
        folder(driverFolder);
        // Ports of one device share its driver link.
        if (!QFileInfo(root() + "/devices/" + deviceFolder + "/driver").isSymLink())
            link("devices/" + deviceFolder + "/driver", driverFolder);
    }

    QTemporaryDir m_dir;
};
