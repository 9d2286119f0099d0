#pragma once
// The six settings of the last run in Config.ini, section "Geral". Values are as the controls
// hold them; ranges are the controls' business.
#include <QString>

struct StoredSettings {
    qint32 tipo = 0; // equipment type, -1 for none
    QString porta = QStringLiteral("COM1");
    qint32 baud = 3;     // item of the baud list, -1 for none
    qint32 paridade = 0; // item of the parity list, -1 for none
    QString nbits = QStringLiteral("8");
    qint32 controle = 0; // flow control, -1 for none
};

// Reads the six keys; each one missing (or a file that cannot be read) takes the default above,
// and so does an integer key that holds no integer.
StoredSettings readSettings(const QString &path);

// Writes the six keys in one replacement of the file, every other line kept. The port name is
// stored by storedPortName(). Raises EIniFileException when the file cannot be written.
void writeSettings(const QString &path, const StoredSettings &settings);

// The port name as it is stored: "COM" is put in front of a name that neither holds "COM" nor
// starts with it in any letter case, so "3" is stored as "COM3" and "com6" stays "com6" (the
// system opens it as COM6). A device path ("/dev/ttyUSB0") or a tty name
// ("ttyUSB0") stands as it is, since with the prefix it would name a port that never opens.
QString storedPortName(const QString &text);

// "Reconectar automaticamente" of the menu, in a section of its own ([Conexao] Reconectar=1),
// so that the six keys above stay as they are. Off when missing or anything but 1.
bool readAutoReconnect(const QString &path);
// Writes the one key, every other line kept. Raises EIniFileException as writeSettings does.
void writeAutoReconnect(const QString &path, bool on);

// The custom baud rate typed for "Customizado", beside "Reconectar" ([Conexao]
// BaudCustomizado=31250), so that a stored Baud=7 opens at the same rate next time; 0 when
// missing or not a number.
qint32 readCustomRate(const QString &path);
void writeCustomRate(const QString &path, qint32 rate);

// The workshop's database server, in a section of its own ([Oficina]). Never a password: that
// comes from libpq's own password file, or is asked once per run and kept only in memory.
struct WorkshopServer {
    QString host; // empty: no server, the bench's own history only
    qint32 port = 5432;
    QString database = QStringLiteral("testeserial");
    QString user;
    QString sslMode = QStringLiteral("prefer"); // libpq's sslmode
    bool configured() const { return !host.trimmed().isEmpty(); }
    bool operator==(const WorkshopServer &) const = default;
};
WorkshopServer readWorkshopServer(const QString &path);
// Writes the section's keys in one replacement of the file, every other line kept. Raises
// EIniFileException as writeSettings does.
void writeWorkshopServer(const QString &path, const WorkshopServer &server);
