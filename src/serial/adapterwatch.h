#pragma once
// The device of a connection, found again after it went away, so that the window can connect
// to it once more by itself. On Linux the same adapter is the same USB device (its serial
// number and identifiers, as sysfs lists them) under whatever name it comes back, else the same
// path; on Windows the same COM name. Looking is cheap (sysfs and stat, nothing opened), made
// for a poll a few times a second. One source file per OS.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class AdapterWatch {
public:
    // Where the system's lists live; tests put their own in place.
    struct Roots {
        std::string sysfs = "/sys";
        QString dev = QStringLiteral("/dev"); // where the names sysfs lists have their nodes
    };

    AdapterWatch() = default;
    explicit AdapterWatch(Roots roots) : m_roots(std::move(roots)) {}

    // Notes what identifies the device the port name opens now, while it is connected.
    void remember(const QString &portName);
    // The port name to open now if the device is back: the one remembered while it still leads
    // to the same device, or the device's new path; empty while it is not back.
    QString findAgain() const;
    const Roots &roots() const { return m_roots; }
    // The USB serial number of the device remembered; empty when it has none.
    QString serialNumber() const { return QString::fromStdString(m_serial); }

private:
    Roots m_roots;
    QString m_portName;
    std::string m_serial; // empty: not a USB device with a serial number
    std::optional<std::uint16_t> m_vendorId;
    std::optional<std::uint16_t> m_productId;
};
