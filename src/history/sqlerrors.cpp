/*
 * Sorts a database error into a Failure and words it in Portuguese for the operator. failureOf
 * picks the reader by dialect: SQLite errors are told apart mainly by result code, PostgreSQL ones
 * by SQLSTATE and then by message text. databaseErrorText builds a sentence from that kind and the
 * connection's names, then appends the system's own text, so the details survive even when the
 * kind is Other.
 */
#include "history/sqlerrors.h"

#include "history/schema.h"

namespace history {

namespace {

Failure sqliteFailure(const QSqlError &error) {
    bool ok = false;
    // Extended result codes keep the primary code in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) &
    // 0xff is 5, so it counts as busy.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    // toInt gives 0 for a code that is empty or not a number, so ok has to decide here, not the
    // value.
    if (!ok)
        return Failure::Other;
    switch (code) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return Failure::Busy;
    case 8: // SQLITE_READONLY
        return Failure::ReadOnly;
    case 13: // SQLITE_FULL
        return Failure::Full;
    case 11: // SQLITE_CORRUPT
    // schemaVersion's first query can meet this on a file that is no database; the operator gets
    // the same advice as for a damaged one.
    case 26: // SQLITE_NOTADB
        return Failure::Corrupt;
    case 14: // SQLITE_CANTOPEN
        return Failure::CantOpen;
    case 10: { // SQLITE_IOERR: a full disk shows here too on some systems
        // The primary code alone does not tell a full disk from other I/O errors, so the message
        // text decides.
        const QString text = error.databaseText();
        if (text.contains(QLatin1String("full"), Qt::CaseInsensitive))
            return Failure::Full;
        return Failure::Other;
    }
    default:
        return Failure::Other;
    }
}

// The SQLSTATE is tried first because it does not depend on the language of the messages, while
// the texts looked for are English. The first match wins, so the order of the tests matters.
Failure serverFailure(const QSqlError &error) {
    const QString state = error.nativeErrorCode();
    // Both texts are searched as one; the space keeps the last word of one from joining the first
    // word of the other.
    const QString text = error.databaseText() + u' ' + error.driverText();
    if (state == QLatin1String("28P01"))
        return Failure::Login;
    if (state == QLatin1String("28000"))
        return Failure::Login;
    if (state == QLatin1String("3D000"))
        return Failure::NoDatabase;
    if (state == QLatin1String("42501"))
        return Failure::NoRight;
    if (state.startsWith(QLatin1String("53")))
        return Failure::Full;
    // Prefixes cover whole groups: 08006 (connection failure) matches "08" and 57P01 (admin
    // shutdown) matches "57P", while 57014 (query canceled) matches neither.
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        return Failure::Unreachable;
    // libpq's own texts when no SQLSTATE came back (the connection itself failed).
    if (text.contains(QLatin1String("no password supplied")))
        return Failure::NeedPassword;
    // The pg_hba.conf message can mention SSL as well, so this test has to stay ahead of the TLS
    // one.
    if (text.contains(QLatin1String("password authentication failed")) ||
        text.contains(QLatin1String("no pg_hba.conf entry")))
        return Failure::Login;
    // PostgreSQL also says "does not exist" of roles and tables, so the word "database" must be
    // there too.
    if (text.contains(QLatin1String("does not exist")) && text.contains(QLatin1String("database")))
        return Failure::NoDatabase;
    if (text.contains(QLatin1String("permission denied")))
        return Failure::NoRight;
    // "SSL SYSCALL" tells of a connection that broke under TLS, not of TLS being refused, so it is
    // left for the Unreachable test that follows.
    if (text.contains(QLatin1String("SSL")) && !text.contains(QLatin1String("SSL SYSCALL")))
        return Failure::Tls;
    if (text.contains(QLatin1String("could not connect")) ||
        text.contains(QLatin1String("Connection refused")) ||
        text.contains(QLatin1String("server closed the connection")) ||
        text.contains(QLatin1String("no connection to the server")) ||
        text.contains(QLatin1String("could not translate host name")) ||
        text.contains(QLatin1String("timeout expired")) ||
        text.contains(QLatin1String("terminating connection")) ||
        text.contains(QLatin1String("Unable to connect")) ||
        text.contains(QLatin1String("could not send data")) ||
        text.contains(QLatin1String("could not receive data")) ||
        text.contains(QLatin1String("SSL SYSCALL")))
        return Failure::Unreachable;
    return Failure::Other;
}

// Falls back to the driver's text when the database gave none; with both blank the result is
// empty.
QString systemText(const QSqlError &error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text;
}

} // namespace

// db serves here for its driver alone, which decides whether the native code is read as a number
// or as an SQLSTATE.
Failure failureOf(const QSqlDatabase &db, const QSqlError &error) {
    return dialectOf(db) == Dialect::SQLite ? sqliteFailure(error) : serverFailure(error);
}

QString databaseErrorText(const QSqlDatabase &db, const QSqlError &error) {
    const bool local = dialectOf(db) == Dialect::SQLite;
    // For SQLite the database name is the file's path, so the operator sees which file is meant.
    const QString where = local
                              ? QStringLiteral("O histórico da bancada (%1)").arg(db.databaseName())
                              : QStringLiteral("O banco de dados da oficina (%1 em %2)")
                                    .arg(db.databaseName(), db.hostName());
    // Each case sets this. A new Failure needs a case of its own, or the message would lack its
    // first sentence.
    QString first;
    switch (failureOf(db, error)) {
    case Failure::Busy:
        first = where + QStringLiteral(" está em uso por outro programa. Feche-o e tente de novo.");
        break;
    case Failure::ReadOnly:
        first = where + QStringLiteral(" não pode ser gravado: o arquivo ou a pasta é somente "
                                       "leitura. Dê permissão de escrita ao arquivo e à pasta.");
        break;
    case Failure::Full:
        // Both readers can return Full, but the remedy differs: the operator can free space on the
        // bench, while the server's disk is for its administrator.
        first = local ? where + QStringLiteral(" não pôde ser gravado: o disco está cheio. Libere "
                                               "espaço no disco.")
                      : where + QStringLiteral(" não pôde gravar: o disco do servidor está cheio. "
                                               "Avise o administrador do servidor.");
        break;
    case Failure::Corrupt:
        first = where + QStringLiteral(" está danificado ou não é um banco de dados. Renomeie o "
                                       "arquivo (um novo será criado) ou restaure uma cópia.");
        break;
    case Failure::CantOpen:
        first = where + QStringLiteral(" não pôde ser aberto nem criado. Verifique se a pasta "
                                       "existe e se pode ser gravada.");
        break;
    // serverFailure alone returns this kind and the five after it, so their texts speak of the
    // server without asking local.
    case Failure::Unreachable:
        first = QStringLiteral("O servidor da oficina (%1) não respondeu ou a conexão caiu. "
                               "Verifique a rede e se o servidor está ligado.")
                    .arg(db.hostName());
        break;
    case Failure::Login:
        first = QStringLiteral("O servidor da oficina recusou o usuário \"%1\" ou a senha. "
                               "Confira o usuário e a senha (e o pg_hba.conf do servidor).")
                    .arg(db.userName());
        break;
    case Failure::NeedPassword:
        first = QStringLiteral("O servidor da oficina pede uma senha para o usuário \"%1\", e "
                               "nenhuma foi dada.")
                    .arg(db.userName());
        break;
    case Failure::NoDatabase:
        first = QStringLiteral("O servidor da oficina não tem o banco de dados \"%1\". Confira o "
                               "nome ou peça ao administrador que o crie.")
                    .arg(db.databaseName());
        break;
    case Failure::NoRight:
        first = QStringLiteral("O usuário \"%1\" não tem permissão para isso no banco \"%2\" "
                               "(criar tabelas exige o direito CREATE no esquema public; gravar, "
                               "INSERT e SELECT nas tabelas). O README traz o SQL para o "
                               "administrador.")
                    .arg(db.userName(), db.databaseName());
        break;
    case Failure::Tls:
        first = QStringLiteral("A conexão segura (TLS) com o servidor da oficina falhou: o "
                               "servidor não a oferece ou o certificado não foi aceito. Confira o "
                               "modo TLS escolhido com o administrador.");
        break;
    case Failure::Other:
        first = where + QStringLiteral(" falhou.");
        break;
    }
    // The system's text follows untranslated on a line of its own; when there is none, no line
    // break is left at the end.
    const QString system = systemText(error);
    return system.isEmpty() ? first : first + QStringLiteral("\r\n") + system;
}

} // namespace history
