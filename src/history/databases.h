#pragma once
// Opening the two databases of the history: the bench's SQLite file beside Config.ini, and
// the workshop's PostgreSQL server named in Config.ini. Each connection belongs to the thread
// that opened it, as Qt SQL requires.
#include "history/sqlerrors.h"
#include "settings/settings.h"

#include <QSqlDatabase>
#include <QString>

namespace history {

inline constexpr char kLocalFileName[] = "historico.db";

// historico.db in the folder of Config.ini.
QString localPathBeside(const QString &configPath);

using ServerSettings = WorkshopServer;

// libpq's TLS modes, in the order the window offers them.
QStringList sslModes();

struct Opened {
    bool ok = false;
    QString error; // Portuguese, for the operator
    Failure failure = Failure::Other;
    // The server refused the user or asked for a password: a password typed now may help.
    bool wantsPassword() const {
        return !ok && (failure == Failure::Login || failure == Failure::NeedPassword);
    }
};

// Opens (or makes) the bench's history under the connection name, with write-ahead logging,
// and brings its tables to this version. A file of a newer version is refused unchanged.
Opened openLocal(const QString &connection, const QString &path);

// Connects to the workshop's server and makes or updates its tables when the role may.
// `password` empty: libpq's password file (or none).
Opened openServer(const QString &connection, const ServerSettings &server, const QString &password,
                  int timeoutSeconds = 5);

// Closes and forgets the connection.
void closeConnection(const QString &connection);

} // namespace history
