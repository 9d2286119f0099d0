// The port list on Windows: the port names that Windows and its serial drivers publish in the
// registry, one value per device present.
#include "serial/portsource.h"

#include "core/errors.h"

#include "sys/winapi.h"

#include <algorithm>
#include <vector>

namespace {
// Value names in enumeration order; none when the key cannot be sized up.
std::vector<std::string> valueNames(HKEY key) {
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longest, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> names;
    std::vector<char> name(longest + 1);
    for (DWORD index = 0; index < count; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        LONG result =
            RegEnumValueA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        // A device that came or went since the key was sized up.
        while (result == ERROR_MORE_DATA && name.size() < 32768) {
            name.resize(name.size() * 2);
            length = static_cast<DWORD>(name.size());
            result =
                RegEnumValueA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        }
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result == ERROR_SUCCESS)
            names.emplace_back(name.data(), length);
    }
    return names;
}

// A text value up to its first zero byte; taken as stored, nothing expanded.
std::string readText(HKEY key, const std::string &name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size == 0)
        return {};
    std::vector<char> data(size);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data.data()),
                         &size) != ERROR_SUCCESS)
        throw ERegistryException("Failed to get data for '" + name + "'");
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + name + "'");
    const auto end = data.begin() + std::min<std::size_t>(size, data.size());
    return std::string(data.begin(), std::find(data.begin(), end, '\0'));
}

class RegistryPortSource : public PortSource {
public:
    void listPorts(const std::function<void(const ListedPort &)> &append) override {
        HKEY key = nullptr;
        // No serial port known to Windows: the key is absent and the list stays empty.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return;
        winapi::KeyCloser closer(key);
        for (const std::string &name : valueNames(key))
            append({readText(key, name), {}}); // the registry names the ports only
    }
};
} // namespace

std::unique_ptr<PortSource> systemPortSource() {
    return std::make_unique<RegistryPortSource>();
}
