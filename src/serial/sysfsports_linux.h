#pragma once
// The serial ports as the kernel lists them in sysfs: its terminal devices that have hardware
// behind them, each with what its USB device (if any) says about itself. Nothing in /dev is
// opened, so listing needs no right to the ports and stays cheap (the kernel has dozens of
// virtual consoles, and the serial core keeps entries for UARTs that are not there).
#include "serial/portsource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SysfsPort {
    std::string path; // /dev/ttyUSB0
    // A USB device's own strings (UTF-8) and identifiers; empty or absent when it has none,
    // and for ports that are not on USB.
    std::string product;
    std::string manufacturer;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::string serialNumber;
};

// The ports of the sysfs mounted at sysfsRoot, ordered by name with numbers in it compared as
// numbers (ttyS2 before ttyS10). An entry that cannot be read is left out, the rest listed.
std::vector<SysfsPort> sysfsSerialPorts(const std::string &sysfsRoot = "/sys");

// The order of sysfsSerialPorts: runs of digits compared by value, the rest byte by byte.
bool naturalLess(const std::string &a, const std::string &b);

// A port source over sysfsSerialPorts(sysfsRoot), listing each time it is asked.
std::unique_ptr<PortSource> sysfsPortSource(const std::string &sysfsRoot);
