/*
 * Maps settings to keys in three sections of one INI file: port and line parameters under Geral,
 * reconnection and custom rate under Conexao, the server under Oficina. Each reader loads the file
 * anew and takes a default for a missing key. Each writer loads it, changes its own keys in memory
 * and replaces the file with a single updateFile(), which throws when it cannot write; keys of
 * other sections survive.
 */
#include "settings/settings.h"

#include "settings/inifile.h"

namespace {
const QString kSection = QStringLiteral("Geral");
const QString kTipo = QStringLiteral("Tipo");
const QString kPorta = QStringLiteral("Porta");
const QString kBaud = QStringLiteral("Baud");
const QString kParidade = QStringLiteral("Paridade");
const QString kNBits = QStringLiteral("NBits");
const QString kControle = QStringLiteral("Controle");
const QString kConexao = QStringLiteral("Conexao");
const QString kReconectar = QStringLiteral("Reconectar");
const QString kBaudCustomizado = QStringLiteral("BaudCustomizado");
} // namespace

qint32 readCustomRate(const QString &path) {
    // 0 stands for no rate: a missing key, text that is no integer and a stored 0 all give it.
    return IniFile(path).readInteger(kConexao, kBaudCustomizado, 0);
}

void writeCustomRate(const QString &path, qint32 rate) {
    IniFile ini(path);
    ini.writeInteger(kConexao, kBaudCustomizado, rate);
    ini.updateFile();
}

StoredSettings readSettings(const QString &path) {
    const IniFile ini(path);
    // A default-made object supplies the fallbacks, so the default values are kept in the struct
    // alone.
    const StoredSettings defaults;
    StoredSettings settings;
    settings.tipo = ini.readInteger(kSection, kTipo, defaults.tipo);
    settings.porta = ini.readString(kSection, kPorta, defaults.porta);
    settings.baud = ini.readInteger(kSection, kBaud, defaults.baud);
    settings.paridade = ini.readInteger(kSection, kParidade, defaults.paridade);
    settings.nbits = ini.readString(kSection, kNBits, defaults.nbits);
    settings.controle = ini.readInteger(kSection, kControle, defaults.controle);
    return settings;
}

void writeSettings(const QString &path, const StoredSettings &settings) {
    IniFile ini(path);
    // This order gives a new file its line order.
    ini.writeInteger(kSection, kTipo, settings.tipo);
    // The port name is completed only on writing; readSettings() returns the text as the file has
    // it.
    ini.writeString(kSection, kPorta, storedPortName(settings.porta));
    ini.writeInteger(kSection, kBaud, settings.baud);
    ini.writeInteger(kSection, kParidade, settings.paridade);
    ini.writeString(kSection, kNBits, settings.nbits);
    ini.writeInteger(kSection, kControle, settings.controle);
    ini.updateFile();
}

// "7" becomes "COM7", while "ttyUSB0" and "/dev/ttyS0" stay as they are. Applying it twice changes
// nothing more, because the result then starts with COM.
QString storedPortName(const QString &text) {
    const bool devicePath = text.contains(u'/');
    const bool ttyName = text.size() > 3 && text.startsWith(QStringLiteral("tty"));
    // A COM name in any letter case ("com6") is one already; the system opens it as COM6.
    const bool comName = text.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive);
    // The last test heeds letter case: "xCOM3" is kept, "xcom3" becomes "COMxcom3".
    if (devicePath || ttyName || comName || text.contains(QStringLiteral("COM")))
        return text;
    return QStringLiteral("COM") + text;
}

bool readAutoReconnect(const QString &path) {
    // Only 1 means on; 2, a missing key or text that is no integer means off.
    return IniFile(path).readInteger(kConexao, kReconectar, 0) == 1;
}

void writeAutoReconnect(const QString &path, bool on) {
    IniFile ini(path);
    ini.writeInteger(kConexao, kReconectar, on ? 1 : 0);
    ini.updateFile();
}

namespace {
const QString kOficina = QStringLiteral("Oficina");
const QString kServidor = QStringLiteral("Servidor");
// Same spelling as kPorta, but read under Oficina, so the two values do not collide.
const QString kPortaServidor = QStringLiteral("Porta");
const QString kBanco = QStringLiteral("Banco");
const QString kUsuario = QStringLiteral("Usuario");
const QString kTls = QStringLiteral("TLS");
} // namespace

WorkshopServer readWorkshopServer(const QString &path) {
    const IniFile ini(path);
    const WorkshopServer defaults;
    WorkshopServer server;
    // The INI reader strips blanks outside quotes only; this trim also removes those inside them.
    server.host = ini.readString(kOficina, kServidor, defaults.host).trimmed();
    server.port = ini.readInteger(kOficina, kPortaServidor, defaults.port);
    // Beyond the TCP range, such as 0 or 70000, the default port is used.
    if (server.port <= 0 || server.port > 65535)
        server.port = defaults.port;
    server.database = ini.readString(kOficina, kBanco, defaults.database);
    server.user = ini.readString(kOficina, kUsuario, defaults.user);
    server.sslMode = ini.readString(kOficina, kTls, defaults.sslMode);
    return server;
}

void writeWorkshopServer(const QString &path, const WorkshopServer &server) {
    IniFile ini(path);
    ini.writeString(kOficina, kServidor, server.host.trimmed());
    ini.writeInteger(kOficina, kPortaServidor, server.port);
    ini.writeString(kOficina, kBanco, server.database);
    ini.writeString(kOficina, kUsuario, server.user);
    ini.writeString(kOficina, kTls, server.sslMode);
    ini.updateFile();
}
