// The test history's database drivers as the delivered folder gives them on Windows. Run from a
// copy of that folder (run_qtest.py --in-deploy-folder, nothing of the build on the path), so a
// driver, libpq or OpenSSL DLL the package leaves out makes these fail. The PostgreSQL driver
// talks to the harness's TLS server (run_qtest.py --pg-tls-server), which ends each session
// at the start-up message with a report of what it saw: that report coming back proves the
// TLS handshake and libpq's protocol ran in this process.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Declared before the connection's QSqlDatabase, so that it ends after it, also on a failure.
struct ConnectionName {
    QString name;
    ~ConnectionName() { QSqlDatabase::removeDatabase(name); }
};

const QString sqliteConnection = QStringLiteral("historico-sqlite");
const QString psqlConnection = QStringLiteral("historico-psql");

// host:port of the harness's server, and the folder of its certificates (root.crt, the one
// that signed it; outro.crt, one that did not), in forward slashes as libpq takes paths.
QString tlsServer() {
    return qEnvironmentVariable("TESTESERIAL_PG_TLS_SERVER");
}
QString tlsCertificates() {
    return qEnvironmentVariable("TESTESERIAL_PG_TLS_CERTS");
}

// Opens a connection to the harness's server with the given options; returns libpq's report.
QString connectToServer(const QString &options) {
    const ConnectionName name{psqlConnection};
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), psqlConnection);
    const QStringList hostPort = tlsServer().split(u':');
    db.setHostName(hostPort.value(0));
    db.setPort(hostPort.value(1).toInt());
    db.setDatabaseName(QStringLiteral("historico"));
    db.setUserName(QStringLiteral("bancada"));
    // A bound on a broken handshake, not a timing: a session ends long before.
    db.setConnectOptions(options + QStringLiteral(";connect_timeout=60"));
    if (db.open()) {
        db.close();
        return QStringLiteral("(opened)");
    }
    return db.lastError().databaseText();
}
} // namespace

class TstSqlDriversWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/testeserial.exe")));
        QVERIFY2(!tlsServer().isEmpty() && !tlsCertificates().isEmpty(),
                 "run through run_qtest.py --pg-tls-server");
    }

    void bothDriversAreDelivered() {
        const QStringList drivers = QSqlDatabase::drivers();
        QVERIFY2(drivers.contains(QStringLiteral("QSQLITE")), qPrintable(drivers.join(u' ')));
        QVERIFY2(drivers.contains(QStringLiteral("QPSQL")), qPrintable(drivers.join(u' ')));
        QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")));
        QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")));
        for (const QString &plugin :
             {QStringLiteral("qsqlite.dll"), QStringLiteral("qsqlpsql.dll")})
            QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/sqldrivers/") + plugin),
                     qPrintable(plugin));
    }

    // What one session writes, another session reads back from the file.
    void sqliteKeepsARowInAFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("historico.db"));
        const QString serial = QStringLiteral("Nº 0042-ção");
        {
            const ConnectionName name{sqliteConnection};
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sqliteConnection);
            db.setDatabaseName(path);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery query(db);
            QVERIFY2(query.exec(QStringLiteral(
                         "CREATE TABLE testes (serie TEXT NOT NULL, passos INTEGER NOT NULL)")),
                     qPrintable(query.lastError().text()));
            QVERIFY(query.prepare(QStringLiteral("INSERT INTO testes VALUES (?, ?)")));
            query.addBindValue(serial);
            query.addBindValue(7);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
        QVERIFY(QFileInfo(path).size() > 0);

        {
            const ConnectionName name{sqliteConnection};
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sqliteConnection);
            db.setDatabaseName(path);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery query(db);
            QVERIFY2(query.exec(QStringLiteral("SELECT serie, passos FROM testes")),
                     qPrintable(query.lastError().text()));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toString(), serial);
            QCOMPARE(query.value(1).toInt(), 7);
            QVERIFY(!query.next());
        }
    }

    // The plugin loads only when libpq and the OpenSSL DLLs it imports load with it.
    void psqlDriverLoads() {
        const ConnectionName name{psqlConnection};
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), psqlConnection);
        QVERIFY2(db.isValid(), "qsqlpsql.dll, libpq.dll or an OpenSSL DLL did not load");
    }

    void psqlSpeaksTls() {
        const QString text = connectToServer(QStringLiteral("sslmode=require"));
        QVERIFY2(text.contains(QStringLiteral("servidor de teste: TLS TLSv1.")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("usuario bancada, banco historico")),
                 qPrintable(text));
    }

    // The server tells a session without TLS apart, so the report above is TLS's alone.
    void psqlWithoutTlsIsToldApart() {
        const QString text = connectToServer(QStringLiteral("sslmode=disable"));
        QVERIFY2(text.contains(QStringLiteral("servidor de teste: sem TLS")), qPrintable(text));
    }

    // A workshop's server is checked against the root certificate it was given: the right one
    // lets the session through, another one stops it before anything is sent.
    void psqlVerifiesTheServerCertificate() {
        const QString verified =
            connectToServer(QStringLiteral("sslmode=verify-full;sslrootcert=") + tlsCertificates() +
                            QStringLiteral("/root.crt"));
        QVERIFY2(verified.contains(QStringLiteral("servidor de teste: TLS TLSv1.")),
                 qPrintable(verified));

        const QString refused = connectToServer(QStringLiteral("sslmode=verify-full;sslrootcert=") +
                                                tlsCertificates() + QStringLiteral("/outro.crt"));
        QVERIFY2(refused.contains(QStringLiteral("certificate verify failed")),
                 qPrintable(refused));
        QVERIFY2(!refused.contains(QStringLiteral("servidor de teste")), qPrintable(refused));
    }
};

QTEST_GUILESS_MAIN(TstSqlDriversWin)
#include "tst_sqldrivers_win.moc"
