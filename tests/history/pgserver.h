/*
 * Sets up a throwaway database cluster and controls its server process for as long as the object
 * lives. start() must come first, since it picks the tools, the port and the user that later calls
 * rely on; after that, stop() and startServer() can take the server down and bring it back with
 * the same data and port. Administrator connections are opened on demand, kept under names with a
 * common prefix and dropped before the server is stopped. Steps that fail store their reason
 * through fail() and return false.
 */
#pragma once
// A real PostgreSQL server of the test's own: made with initdb in a temporary folder, run by
// an unprivileged user on a private port of 127.0.0.1, ended by its PID.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

class PgServer {
public:
    // The role the benches log in as, with its password, and its database.
    static constexpr char kUser[] = "bancada";
    // These constants are pasted unescaped into the SQL of start(), so the password must hold no
    // quote and the names must be plain lower-case identifiers.
    static constexpr char kPassword[] = "senha-da-bancada";
    static constexpr char kDatabase[] = "testeserial";

    PgServer() { m_dir.setAutoRemove(true); }
    // The server is stopped here, before the members are destroyed and the temporary folder is
    // deleted from under it.
    ~PgServer() { stop(); }

    // initdb, start, roles and databases; false with the reason in error() on failure.
    bool start() {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        m_bin = binFolder();
        if (m_bin.isEmpty())
            return fail(QStringLiteral("no PostgreSQL server found under /usr/lib/postgresql"));
        m_data = m_dir.filePath(QStringLiteral("data"));
        m_port = freePort();
        if (geteuid() == 0) {
            // initdb refuses the administrator: the server runs as nobody, as a service would.
            const passwd *user = getpwnam("nobody");
            if (!user)
                return fail(QStringLiteral("no user nobody"));
            // run() puts this prefix ahead of the tools it starts. It stays empty when the tests
            // do not run as root.
            m_asUser = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user->pw_uid),
                        QStringLiteral("--regid=%1").arg(user->pw_gid),
                        QStringLiteral("--clear-groups"), QStringLiteral("--")};
            // The temporary folder is open to its owner alone, so it changes hands before initdb
            // has to write in it.
            if (chown(qPrintable(m_dir.path()), user->pw_uid, user->pw_gid) != 0)
                return fail(QStringLiteral("chown failed"));
        }
        QFile pwfile(m_dir.filePath(QStringLiteral("pw")));
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C")}))
            return false;
        // The server reads this file as it starts, so the rules are replaced before startServer().
        QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("pg_hba.conf"));
        // The first matching line decides. The postgres line must stay on top: below the general
        // one, the administrator would be asked for a password that was never set. Other roles
        // must give theirs.
        hba.write("host all postgres 127.0.0.1/32 trust\n"
                  "host all all 127.0.0.1/32 scram-sha-256\n");
        hba.close();
        if (!startServer())
            return false;
        // The role comes before the database it owns.
        return admin({QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'")
                          .arg(QLatin1String(kUser), QLatin1String(kPassword)),
                      QStringLiteral("CREATE DATABASE %1 OWNER %2")
                          .arg(QLatin1String(kDatabase), QLatin1String(kUser)),
                      QStringLiteral("CREATE ROLE leitor LOGIN PASSWORD 'leitor'"),
                      QStringLiteral("CREATE DATABASE vazio")});
    }

    // pg_ctl waits up to 60 s for the server to accept connections, so callers can connect as soon
    // as this returns true. The empty -k turns Unix sockets off, leaving TCP on the loopback
    // address.
    bool startServer() {
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), m_data, QStringLiteral("-l"),
                  m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                  QStringLiteral("-p %1 -k '' -c listen_addresses=127.0.0.1 -c fsync=off")
                      .arg(m_port),
                  QStringLiteral("start")}))
            return false;
        QFile pidFile(m_data + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("no postmaster.pid"));
        // The first line of postmaster.pid is the server's process number.
        m_pid = pidFile.readLine().trimmed().toInt();
        return m_pid > 0;
    }

    // Ends the server by its PID: the fast way, open connections cut.
    void stop() {
        // Makes a second call, or one with no server started, do nothing.
        if (m_pid <= 0)
            return;
        // A kept connection still marked open would be handed out again by adminDb() after a
        // restart, though its server had gone.
        closeAdmin();
        ::kill(m_pid, SIGINT);
        // Signal 0 only asks whether the process exists. The wait lasts at most about 600 × 50 ms,
        // or 30 s, and qWait keeps events running meanwhile.
        for (int i = 0; i < 600 && ::kill(m_pid, 0) == 0; ++i)
            QTest::qWait(50);
        m_pid = 0;
    }

    int port() const { return m_port; }
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }

    // Statements as the server's administrator, on the bench's database unless named.
    bool admin(const QStringList &statements,
               const QString &database = QStringLiteral("postgres")) {
        // The default is the postgres database, which initdb creates, so start() can come here
        // before the bench's database exists.
        QSqlDatabase db = adminDb(database);
        if (!db.isOpen())
            return fail(db.lastError().text());
        // Statements run one by one with no transaction around them, which CREATE DATABASE
        // requires. The first failure ends the list, and what ran before it stays done.
        for (const QString &sql : statements) {
            QSqlQuery query(db);
            if (!query.exec(sql))
                return fail(sql + QStringLiteral(": ") + query.lastError().text());
        }
        return true;
    }
    // One number the administrator reads from the bench's database; -1 on failure.
    qint64 number(const QString &sql) {
        QSqlDatabase db = adminDb(QLatin1String(kDatabase));
        QSqlQuery query(db);
        // A connection that did not open fails here too. error() is not set, and an SQL NULL reads
        // as 0.
        if (!query.exec(sql) || !query.next())
            return -1;
        return query.value(0).toLongLong();
    }
    void closeAdmin() {
        for (const QString &name : QSqlDatabase::connectionNames())
            if (name.startsWith(QStringLiteral("pg-admin-"))) {
                // The temporary handle is gone by the end of this statement, as removeDatabase
                // needs.
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
    }

private:
    // Keeps one connection per database and opens it again if it was closed. The result may not be
    // open, so callers must check or let their query fail.
    QSqlDatabase adminDb(const QString &database) {
        const QString name = QStringLiteral("pg-admin-") + database;
        QSqlDatabase db = QSqlDatabase::contains(name)
                              ? QSqlDatabase::database(name, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isOpen()) {
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_port);
            db.setDatabaseName(database);
            db.setUserName(QStringLiteral("postgres"));
            if (db.open())
                QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
        }
        return db;
    }

    static QString binFolder() {
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        // Versions compare as numbers, so 16 comes before 9, which a text sort would reverse.
        // Names that are not whole numbers count as 0 and go last.
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &version : versions) {
            const QString bin = root.filePath(version + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        return {};
    }

public:
    // A port of 127.0.0.1 nothing listens on: bound, read and let go.
    static int freePort() {
        // Port 0 in the address lets the system choose, and getsockname tells which it took. The
        // result is 0 on failure. Nothing holds the port after the return, so another process
        // could still take it.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(fd);
        return port;
    }

private:
    bool run(const QString &tool, const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList command = m_asUser;
        command << m_bin + u'/' + tool << arguments;
        // start() takes the list by reference, so it sees it with the program name already
        // removed, whichever argument is evaluated first.
        process.start(command.takeFirst(), command);
        // A tool that cannot be started, runs past two minutes or exits non-zero counts as failed,
        // and its merged output becomes the reason.
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            return fail(tool + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()));
        return true;
    }

    // Returns false so that callers can report and leave in one statement. A later success does
    // not clear the text.
    bool fail(const QString &why) {
        m_error = why;
        return false;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_data;
    QStringList m_asUser;
    int m_port = 0;
    // 0 means there is no server to stop.
    qint64 m_pid = 0;
    QString m_error;
};
