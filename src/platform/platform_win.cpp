// The system tools on Windows: the Explorer on the application's folder, the Device Manager,
// and the reset of the COM port name database.
#include "platform/platform.h"

#include "core/errors.h"
#include "core/failuretexts.h"
#include "platform/windows_paths.h"

#include "sys/winapi.h"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

namespace platform {

namespace {
// explorer.exe of the Windows folder, so that no program of that name elsewhere is started.
std::string explorerProgram() {
    char windows[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    if (length == 0 || length > MAX_PATH)
        return "explorer.exe";
    std::string program(windows, length);
    if (program.back() != '\\')
        program += '\\';
    return program + "explorer.exe";
}
std::wstring wide(const std::string &utf8) {
    if (utf8.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::string utf8(const std::wstring &text) {
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

// A folder as the installer writes it: backslashes, none at the end.
std::wstring plainFolder(std::wstring folder) {
    for (wchar_t &c : folder) {
        if (c == L'/')
            c = L'\\';
    }
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

// The folder the installer put the program in, as its entry among the installed programs
// records it; empty when this user has not installed it.
std::wstring installedFolder() {
    std::wstring folder(32768, L'\0');
    DWORD size = static_cast<DWORD>((folder.size() - 1) * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER,
                     L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TesteSerial",
                     L"InstallLocation", RRF_RT_REG_SZ, nullptr, folder.data(),
                     &size) != ERROR_SUCCESS)
        return {};
    folder.resize(wcslen(folder.c_str()));
    return folder;
}
} // namespace

void onEndRequest(std::function<void()>) {}

std::string applicationFolder() {
    std::vector<char> path(MAX_PATH + 1);
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size() || path.size() >= 32768)
            break;
        path.resize(path.size() * 2); // cut short: ask again with room for it
    }
    return moduleFolder(std::string(path.data(), length));
}

// Windows keeps the settings beside the executable, as it always has.
std::string settingsFolder(const std::string &applicationFolder) {
    return applicationFolder;
}

std::string dataFolder(const std::string &applicationFolder, const std::string &settingsFolder) {
    const std::wstring installed = plainFolder(installedFolder());
    const std::wstring running = plainFolder(wide(applicationFolder));
    if (installed.empty() ||
        CompareStringOrdinal(installed.data(), static_cast<int>(installed.size()), running.data(),
                             static_cast<int>(running.size()), TRUE) != CSTR_EQUAL)
        return settingsFolder;
    PWSTR documents = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &documents) == S_OK)
        folder = utf8(documents) + "\\TesteSerial";
    CoTaskMemFree(documents);
    return folder.empty() ? settingsFolder : folder;
}

std::string fileFolder(const std::string &file) {
    return moduleFolder(file);
}

std::optional<DeviceAccess> deviceAccess(const std::string &) {
    return std::nullopt;
}

std::optional<ToolMessage> openFileManager(const std::string &folder) {
    const std::string program = explorerProgram();
    std::string commandLine = explorerCommandLine(folder);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // A start that fails is not reported; the started Explorer runs on its own.
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return std::nullopt;
}

std::optional<ToolMessage> openDeviceManager() {
    ShellExecuteA(nullptr, nullptr, "devmgmt.msc", nullptr, nullptr, SW_HIDE);
    return std::nullopt;
}

std::optional<ToolMessage> resetComDatabase() {
    // One bit per COM number, COM1 first: COM1 to COM4 in use, COM5 to COM256 free.
    BYTE database[32] = {0x0F};
    HKEY key = nullptr;
    // Without administrator rights the key does not open with full access; that ends in the
    // same refused write.
    LONG result =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter\\",
                      0, KEY_ALL_ACCESS, &key);
    if (result == ERROR_SUCCESS) {
        winapi::KeyCloser closer(key);
        result = RegSetValueExA(key, "ComDB", 0, REG_BINARY, database, sizeof database);
    }
    // The database belongs to the machine: only an administrator may write it.
    if (result == ERROR_ACCESS_DENIED)
        throw ERegistryException(failure::comDatabaseRefused("Failed to set data for 'ComDB'"));
    if (result != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for 'ComDB'");
    return std::nullopt;
}

} // namespace platform
