// The system tools on Linux and other Unix desktops: the file manager through xdg-open, the
// serial devices as the system reports them, and no COM port database to reset.
#include "platform/platform.h"

#include "platform/unix_paths.h"
#include "serial/serialline.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::string hex4(std::uint16_t id) {
    static const char digits[] = "0123456789abcdef";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, id >>= 4)
        text[i] = digits[id & 0xF];
    return text;
}

void addLine(std::string &text, const char *label, const std::string &value) {
    if (!value.empty())
        text += std::string("    ") + label + ": " + value + "\n";
}

// The user database entry of this process's user; nothing when the system has none.
struct UserEntry {
    std::string name;
    std::string home;
    gid_t group = 0;
};
std::optional<UserEntry> currentUser() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return UserEntry{found->pw_name, found->pw_dir, found->pw_gid};
}

std::string groupName(gid_t group) {
    std::vector<char> buffer(16384);
    ::group entry{};
    ::group *found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->gr_name;
}

bool sessionHasGroup(gid_t group) {
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::max(count, 0));
    const int got = ::getgroups(int(groups.size()), groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.end();
}

bool userInGroup(const UserEntry &user, gid_t group) {
    int count = 64;
    std::vector<gid_t> groups(count);
    if (::getgrouplist(user.name.c_str(), user.group, groups.data(), &count) < 0) {
        // Too small: count now says how many there are.
        groups.resize(count);
        if (::getgrouplist(user.name.c_str(), user.group, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(count);
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Makes folder and the folders above it that are missing, each for its owner alone.
void makeFolders(const std::string &folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at)
        if (at == folder.size() || folder[at] == '/')
            ::mkdir(folder.substr(0, at).c_str(), 0700);
}

int endRequestPipe[2] = {-1, -1};

// A signal handler may only write to a descriptor; the UI thread reads the other end.
void signalEnd(int) {
    // A wait for the line in progress ends at once, and none begins from now on.
    endLineWaits();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(endRequestPipe[1], &byte, 1);
}
} // namespace

void onEndRequest(std::function<void()> endApplication) {
    if (endRequestPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, endRequestPipe) != 0)
        return;
    prepareEndOfLineWaits();
    auto *notifier =
        new QSocketNotifier(endRequestPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [endApplication = std::move(endApplication)] {
                         char byte;
                         [[maybe_unused]] const ssize_t n = ::read(endRequestPipe[0], &byte, 1);
                         endApplication();
                     });
    struct sigaction action {};
    action.sa_handler = signalEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

std::string applicationFolder() {
    return QCoreApplication::applicationDirPath().toStdString();
}

std::string settingsFolder(const std::string &applicationFolder) {
    if (!installedProgramFolder(applicationFolder) &&
        ::faccessat(AT_FDCWD, applicationFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return applicationFolder;
    const char *home = ::getenv("HOME");
    std::string homeFolder = home && home[0] == '/' ? home : "";
    if (homeFolder.empty())
        if (const auto user = currentUser())
            homeFolder = user->home;
    const std::string folder = userSettingsFolder(::getenv("XDG_CONFIG_HOME"), homeFolder);
    // Nowhere else to go: the write at exit reports the folder it could not use.
    if (folder.empty())
        return applicationFolder;
    makeFolders(folder);
    return folder;
}

std::string dataFolder(const std::string &applicationFolder, const std::string &settingsFolder) {
    if (!installedProgramFolder(applicationFolder))
        return settingsFolder;
    // $XDG_DOCUMENTS_DIR of user-dirs.dirs, in the user's language (~/Documentos).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return settingsFolder;
    return (documents + QStringLiteral("/TesteSerial")).toStdString();
}

std::string fileFolder(const std::string &file) {
    const std::size_t cut = file.find_last_of('/');
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? "/" : file.substr(0, cut);
}

std::optional<DeviceAccess> deviceAccess(const std::string &device) {
    DeviceAccess access;
    const auto user = currentUser();
    if (user)
        access.user = user->name;
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0)
        return access;
    access.group = groupName(info.st_gid);
    // The superuser's group is never one to join.
    access.groupMayOpen = info.st_gid != 0 && !access.group.empty() &&
                          (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    access.sessionHasGroup = sessionHasGroup(info.st_gid);
    access.userInGroup = user && userInGroup(*user, info.st_gid);
    return access;
}

std::optional<ToolMessage> openFileManager(const std::string &folder) {
    // The folder goes as one argument, never through a shell. Without xdg-open there is no
    // desktop to open it on, and the window carries on as after any failed start.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(folder)});
    return std::nullopt;
}

std::optional<ToolMessage> openDeviceManager() {
    return ToolMessage{deviceListText(serialDevices()), "Gerenciador Dispositivo"};
}

std::optional<ToolMessage> resetComDatabase() {
    return ToolMessage{"Este sistema não mantém um banco de dados de portas COM: "
                       "não há nada a limpar.\n\n"
                       "As portas seriais recebem o nome do dispositivo (/dev/ttyS0, "
                       "/dev/ttyUSB0, ...) e o nome fica livre quando o dispositivo é "
                       "desconectado.",
                       "Limpa Lista COM"};
}

std::string deviceListText(const std::vector<SerialDevice> &devices) {
    if (devices.empty())
        return "Nenhum dispositivo serial foi encontrado.";
    std::string text = "Dispositivos seriais encontrados: " + std::to_string(devices.size()) + "\n";
    for (const SerialDevice &device : devices) {
        text += "\n" + device.path + "\n";
        addLine(text, "Descrição", device.product);
        addLine(text, "Fabricante", device.manufacturer);
        if (device.vendorId)
            addLine(text, "Fornecedor USB (VID)", hex4(*device.vendorId));
        if (device.productId)
            addLine(text, "Produto USB (PID)", hex4(*device.productId));
        addLine(text, "Número de série", device.serialNumber);
    }
    text.pop_back(); // the box needs no blank line at its end
    return text;
}

std::vector<SerialDevice> serialDevices(const std::string &sysfsRoot) {
    return sysfsSerialPorts(sysfsRoot);
}

void endProcess(int code) {
    std::exit(code);
}

} // namespace platform
