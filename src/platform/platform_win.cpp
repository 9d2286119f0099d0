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

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {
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
// A program of the Windows folder (explorer.exe) or of its System32 (mmc.exe), so that no
// program of that name elsewhere is started.
std::wstring windowsProgram(const wchar_t *subfolder, const wchar_t *name) {
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length > MAX_PATH)
        return name;
    std::wstring program(windows, length);
    if (program.back() != L'\\')
        program += L'\\';
    return program + subfolder + name;
}

// The system's text for an error code, in the system's language.
std::string systemText(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    std::string out = utf8(message);
    const std::string code_ = " (código " + std::to_string(code) + ")";
    return out.empty() ? "Erro" + code_ : out + code_;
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
    // Wide throughout: a folder's name may hold any character, not only the code page's.
    const std::wstring program = windowsProgram(L"", L"explorer.exe");
    std::wstring commandLine = wide(explorerCommandLine(folder));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // A start that fails is not reported; the started Explorer runs on its own.
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return std::nullopt;
}

std::optional<ToolMessage> openDeviceManager() {
    // The console file through its association, then the console program of System32 with it.
    const auto started = [](const wchar_t *file, const wchar_t *parameters) {
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpFile = file;
        info.lpParameters = parameters;
        info.nShow = SW_SHOWNORMAL;
        return ShellExecuteExW(&info) ? DWORD(ERROR_SUCCESS) : GetLastError();
    };
    if (started(L"devmgmt.msc", nullptr) == ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring mmc = windowsProgram(L"System32\\", L"mmc.exe");
    const DWORD error = started(mmc.c_str(), L"devmgmt.msc");
    if (error == ERROR_SUCCESS)
        return std::nullopt;
    return ToolMessage{"Não foi possível abrir o Gerenciador de Dispositivos: o Windows não "
                       "iniciou devmgmt.msc nem " +
                           utf8(mmc) +
                           " devmgmt.msc. Abra-o pelo menu Iniciar (\"Gerenciador de "
                           "Dispositivos\").\n" +
                           systemText(error),
                       "Gerenciador Dispositivo"};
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
        throw ERegistryException("Não foi possível limpar a lista de portas COM: " +
                                 systemText(DWORD(result)) + ".\nFailed to set data for 'ComDB'");
    return ToolMessage{"A lista de portas COM foi limpa: COM1 a COM4 continuam reservadas e os "
                       "demais números estão livres. O próximo adaptador conectado recebe um "
                       "número baixo; os adaptadores já instalados mantêm os seus.",
                       "Limpa Lista COM"};
}

void endProcess(int code) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    std::exit(code); // not reached
}

} // namespace platform
