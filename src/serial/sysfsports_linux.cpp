#include "serial/sysfsports_linux.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An attribute's text without its trailing newlines; nothing, with errno set, when it cannot
// be read. One read takes a whole attribute: the kernel hands out at most a page.
std::optional<std::string> readAttribute(int folder, const std::string &path) {
    const int fd = ::openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, std::size_t(got));
        if (std::size_t(got) < sizeof buffer)
            break;
    }
    const int readError = errno;
    ::close(fd);
    if (got < 0) {
        errno = readError;
        return std::nullopt;
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::optional<std::uint16_t> hexId(const std::optional<std::string> &text) {
    if (!text || text->empty() || text->size() > 4)
        return std::nullopt;
    std::uint16_t value = 0;
    const char *end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value, 16);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<std::string> resolved(const std::string &path) {
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::nullopt;
    std::string text(real);
    std::free(real);
    return text;
}

// The USB device a port hangs from is the nearest folder above it that has a vendor id: the
// interface (ttyACM0's device) and the port (ttyUSB0's) lie below it. The walk stays inside
// the device tree.
void readUsbDevice(const std::string &device, const std::string &devices, SysfsPort &port) {
    for (std::string folder = device;
         folder.size() > devices.size() + 1 && folder.starts_with(devices + "/");
         folder.erase(folder.rfind('/'))) {
        const auto vendor = readAttribute(AT_FDCWD, folder + "/idVendor");
        if (!vendor)
            continue;
        port.vendorId = hexId(vendor);
        port.productId = hexId(readAttribute(AT_FDCWD, folder + "/idProduct"));
        port.product = readAttribute(AT_FDCWD, folder + "/product").value_or("");
        port.manufacturer = readAttribute(AT_FDCWD, folder + "/manufacturer").value_or("");
        port.serialNumber = readAttribute(AT_FDCWD, folder + "/serial").value_or("");
        return;
    }
}

std::optional<SysfsPort> readPort(int classFolder, const std::string &classPath,
                                  const std::string &name, const std::string &devices) {
    // Virtual consoles, the console, ptmx and the like have no device behind them; a link
    // that leads nowhere fails here as well.
    struct stat info {};
    if (::fstatat(classFolder, (name + "/device").c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    // The serial core keeps an entry for every port it was built for (ttyS0 to ttyS31 on a
    // PC); one with no UART found behind it is of type 0 and cannot be opened.
    if (const auto type = readAttribute(classFolder, name + "/type")) {
        if (*type == "0")
            return std::nullopt;
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    const auto device = resolved(classPath + "/" + name + "/device");
    if (!device)
        return std::nullopt;

    SysfsPort port;
    port.path = "/dev/" + name;
    if (!devices.empty())
        readUsbDevice(*device, devices, port);
    return port;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t digitsEnd(const std::string &text, std::size_t at) {
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at;
}

std::size_t zerosEnd(const std::string &text, std::size_t at, std::size_t end) {
    while (at + 1 < end && text[at] == '0')
        ++at;
    return at;
}
} // namespace

bool naturalLess(const std::string &a, const std::string &b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t aEnd = digitsEnd(a, i);
            const std::size_t bEnd = digitsEnd(b, j);
            const std::size_t aStart = zerosEnd(a, i, aEnd);
            const std::size_t bStart = zerosEnd(b, j, bEnd);
            if (aEnd - aStart != bEnd - bStart)
                return aEnd - aStart < bEnd - bStart;
            if (const int order = a.compare(aStart, aEnd - aStart, b, bStart, bEnd - bStart))
                return order < 0;
            i = aEnd;
            j = bEnd;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (i < a.size() || j < b.size())
        return i == a.size();
    // Equal by value ("ttyS01", "ttyS1"): still one order.
    return a < b;
}

std::vector<SysfsPort> sysfsSerialPorts(const std::string &sysfsRoot) {
    const std::string classPath = sysfsRoot + "/class/tty";
    DIR *folder = ::opendir(classPath.c_str());
    if (!folder)
        return {};
    // Without the device tree the ports are still listed, only with nothing said about them.
    const std::string devices = resolved(sysfsRoot + "/devices").value_or("");
    std::vector<std::pair<std::string, SysfsPort>> found;
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.starts_with('.'))
            continue;
        if (auto port = readPort(::dirfd(folder), classPath, name, devices))
            found.emplace_back(name, std::move(*port));
    }
    ::closedir(folder);

    // The folder's order is the file system's, not one a person reads.
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return naturalLess(a.first, b.first); });
    std::vector<SysfsPort> ports;
    ports.reserve(found.size());
    for (auto &[name, port] : found)
        ports.push_back(std::move(port));
    return ports;
}
