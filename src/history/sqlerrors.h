#pragma once
// A database's failure told to the operator: what failed and what to do, in Portuguese, then
// the system's own words.
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace history {

enum class Failure {
    Other,
    Busy,         // another program holds the file's lock
    ReadOnly,     // the file or its folder may not be written
    Full,         // the disk (or the server's) is full
    Corrupt,      // the file is no database or is damaged
    CantOpen,     // the file cannot be made or opened
    Unreachable,  // no answer from the server, or the connection dropped
    Login,        // the server refused the user or the password
    NeedPassword, // the server asks for a password and none was given
    NoDatabase,   // the server has no such database
    NoRight,      // the role may not do this
    Tls,          // TLS asked for and the server has none, or its certificate fails
};

Failure failureOf(const QSqlDatabase &db, const QSqlError &error);

// "O histórico está em uso por outro programa…\r\n<the driver's text>".
QString databaseErrorText(const QSqlDatabase &db, const QSqlError &error);

} // namespace history
