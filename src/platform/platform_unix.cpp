// The system tools on Linux and other Unix desktops: the file manager through xdg-open, the
// serial devices as the system reports them, and no COM port database to reset.
#include "platform/platform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <sys/socket.h>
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

int endRequestPipe[2] = {-1, -1};

// A signal handler may only write to a descriptor; the UI thread reads the other end.
void signalEnd(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(endRequestPipe[1], &byte, 1);
}
} // namespace

void onEndRequest(std::function<void()> endApplication) {
    if (endRequestPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, endRequestPipe) != 0)
        return;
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
        addLine(text, "Descrição", device.description);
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

std::vector<SerialDevice> serialDevices() {
    std::vector<SerialDevice> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialDevice device;
        device.path = info.systemLocation().toStdString();
        device.description = info.description().toStdString();
        device.manufacturer = info.manufacturer().toStdString();
        if (info.hasVendorIdentifier())
            device.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            device.productId = info.productIdentifier();
        device.serialNumber = info.serialNumber().toStdString();
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace platform
