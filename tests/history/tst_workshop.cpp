// The workshop's server: a real PostgreSQL started by the test. Benches write at once, a
// server away keeps the results queued, and each test arrives exactly once.
#include "history/databases.h"
#include "history/recorder.h"
#include "history/schema.h"
#include "history/store.h"
#include "historyfixture.h"
#include "pgserver.h"

#include <QSignalSpy>
#include <QtTest>

#include <signal.h>

namespace {

// The bench program is looked for beside the test's own executable, so both have to be built into
// the same folder.
QString benchProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/historico-bancada");
}

} // namespace

// One server runs for the whole class, and its tables are dropped before each test and data row.
// Some tests write through a Recorder in this process, others through bench programs run as
// separate processes, each with a folder and local history of its own; the results are then
// counted on the server itself. A test that stops the server has to start it again, because the
// next `init` needs it.
class TestWorkshop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
                 "Qt's PostgreSQL driver (Debian libqt6sql6-psql) is not installed");
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        // The password comes from libpq's own password file, as on a bench.
        m_pgpass = m_home.filePath(QStringLiteral("pgpass"));
        // A line of the file is host:port:database:user:password. The `*` matches any database
        // name, which lets the login test reach the "no such database" answer without giving a
        // password.
        QFile file(m_pgpass);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n")
                       .arg(m_server.port())
                       .arg(QLatin1String(PgServer::kUser), QLatin1String(PgServer::kPassword))
                       .toUtf8());
        // Closed here so that the line is written out before libpq reads the file.
        file.close();
        // libpq ignores a password file that group or others can access, and the logins would then
        // fail for lack of a password.
        QFile::setPermissions(m_pgpass, QFile::ReadOwner | QFile::WriteOwner);
        // The variable is set in this process and inherited by the benches it starts, so neither
        // needs the password in its settings or arguments.
        qputenv("PGPASSFILE", m_pgpass.toLocal8Bit());
    }
    // `esquema` goes with the other tables, so every test also starts with a server on which the
    // tables have yet to be made. IF EXISTS covers the first test, which finds none.
    void init() {
        QVERIFY(m_server.admin({QStringLiteral("DROP TABLE IF EXISTS linhas_cabo, passos, testes, "
                                               "esquema CASCADE")},
                               QLatin1String(PgServer::kDatabase)));
    }

    void loginFailuresAreTold_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sslMode");
        QTest::addColumn<QString>("expected");
        // A password given explicitly wins over the password file, so the correct one stored there
        // doesn't rescue this login.
        QTest::newRow("wrong password") << "bancada"
                                        << "testeserial"
                                        << "errada"
                                        << "prefer"
                                        << "recusou o usuário \"bancada\" ou a senha";
        // The empty password sends libpq to the password file, which has no line for this user,
        // and the server's request for a password goes unanswered.
        QTest::newRow("no password") << "leitor"
                                     << "testeserial"
                                     << ""
                                     << "prefer"
                                     << "pede uma senha";
        QTest::newRow("no such database") << "bancada"
                                          << "nao_existe"
                                          << ""
                                          << "prefer"
                                          << "não tem o banco de dados \"nao_existe\"";
        // The login itself works here; the refusal comes afterwards, when the tables are to be
        // made. `openServer` has to report that as a failure too.
        QTest::newRow("no right to make tables") << "leitor"
                                                 << "vazio"
                                                 << "leitor"
                                                 << "prefer"
                                                 << "não tem permissão";
        // With "prefer" libpq falls back to a plain connection when the server has no TLS, but
        // "require" has to fail.
        QTest::newRow("TLS asked, server has none") << "bancada"
                                                    << "testeserial"
                                                    << ""
                                                    << "require"
                                                    << "TLS";
    }
    void loginFailuresAreTold() {
        QFETCH(QString, user);
        QFETCH(QString, database);
        QFETCH(QString, password);
        QFETCH(QString, sslMode);
        QFETCH(QString, expected);
        const history::Opened opened =
            history::openServer(QStringLiteral("t"), server(user, database, sslMode), password);
        // Closed before the checks, since a failing one returns at once and would leave the name
        // "t" in use for the next row. The error text is kept in `opened`.
        history::closeConnection(QStringLiteral("t"));
        QVERIFY(!opened.ok);
        QVERIFY2(opened.error.contains(expected), qPrintable(opened.error));
    }

    void tablesAreMadeOnceByBenchesStartingTogether() {
        // Both processes are started before either is waited for, so that they meet while the
        // tables are still missing.
        QList<QProcess *> benches;
        for (int i = 0; i < 2; ++i)
            benches << startBench(QStringLiteral("b%1").arg(i),
                                  {QStringLiteral("record"), QStringLiteral("1"),
                                   QStringLiteral("UM%1").arg(i), QStringLiteral("2")});
        for (QProcess *bench : std::as_const(benches))
            QVERIFY2(finished(bench), bench->readAllStandardError().constData());
        qDeleteAll(benches);
        QCOMPARE(m_server.number(QStringLiteral("SELECT versao FROM esquema")),
                 qint64(history::kSchemaVersion));
        // Two benches that both believed they had made the tables would leave two version rows,
        // which reading the version alone wouldn't show.
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM esquema")), 1);
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM testes")), 2);
    }

    void twoBenchesWriteAtOnce() {
        QList<QProcess *> benches;
        for (int i = 0; i < 2; ++i)
            benches << startBench(QStringLiteral("dupla%1").arg(i),
                                  {QStringLiteral("record"), QStringLiteral("200"),
                                   QStringLiteral("B%1").arg(i), QStringLiteral("5")});
        for (QProcess *bench : std::as_const(benches))
            QVERIFY2(finished(bench), bench->readAllStandardError().constData());
        qDeleteAll(benches);
        // Two benches with 200 tests of 5 steps each give 400 tests and 2000 steps; the distinct
        // serial numbers show that none stands in for another.
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM testes")), 400);
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(DISTINCT serie) FROM testes")), 400);
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM passos")), 2000);
        // The totals alone would also fit a test with 4 steps and another with 6, so each test's
        // own steps are counted as well.
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM testes t WHERE (SELECT "
                                                "COUNT(*) FROM passos p WHERE p.teste_id = t.id) "
                                                "<> 5")),
                 0);
    }

    void serverAwayKeepsResultsQueued() {
        const QString config = configIn(QStringLiteral("fora"));
        history::Recorder recorder(history::localPathBeside(config));
        // The empty password leaves it to the password file, as for a bench.
        recorder.setServer(readWorkshopServer(config), QString());
        recorder.setRetryInterval(100);
        QSignalSpy pending(&recorder, &history::Recorder::pendingChanged);
        QSignalSpy problems(&recorder, &history::Recorder::serverProblem);
        for (int i = 0; i < 3; ++i)
            recorder.record(sampleRecord(QStringLiteral("ANTES-%1").arg(i)));
        // The list is checked for being empty first, since `last()` on an empty list isn't
        // allowed. QTRY runs the event loop in which the recorder sends its queue.
        QTRY_VERIFY(!pending.isEmpty() && pending.last().at(0).toInt() == 0);
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM testes")), 3);

        // The connection the recorder keeps is cut, then the whole server goes.
        QVERIFY(m_server.admin({QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                               "pg_stat_activity WHERE application_name = "
                                               "'TesteSerial'")}));
        m_server.stop();
        // The signals so far end with 0 pending. Clearing them makes the wait below depend on what
        // is reported after the server has gone.
        pending.clear();
        for (int i = 0; i < 10; ++i)
            recorder.record(sampleRecord(QStringLiteral("FORA-%1").arg(i)));
        QTRY_VERIFY(!pending.isEmpty() && pending.last().at(0).toInt() == 10);
        QVERIFY(!problems.isEmpty());
        QVERIFY2(problems.last().at(0).toString().contains(QStringLiteral("não respondeu")),
                 qPrintable(problems.last().at(0).toString()));
        QCOMPARE(history::Service::pendingText(10),
                 QStringLiteral("10 resultados aguardando o servidor"));

        QVERIFY2(m_server.startServer(), qPrintable(m_server.error()));
        // Nothing is recorded after the restart, so the queue has to empty through the recorder's
        // own retries. The 3 earlier tests and the 10 queued ones make 13, with 3 steps each, 39.
        QTRY_VERIFY_WITH_TIMEOUT(pending.last().at(0).toInt() == 0, 30000);
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM testes")), 13);
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM passos")), 39);
    }

    void killedWhileSendingSendsNothingTwice() {
        // Queued while the server is away...
        m_server.stop();
        // The "local" argument makes the bench fill its own history without the server. The later
        // runs use the same name, "morta", and so find the same folder and queue.
        QProcess *bench =
            startBench(QStringLiteral("morta"),
                       {QStringLiteral("record"), QStringLiteral("1500"), QStringLiteral("K"),
                        QStringLiteral("20"), QStringLiteral("local")});
        QVERIFY2(finished(bench), bench->readAllStandardError().constData());
        delete bench;
        QVERIFY2(m_server.startServer(), qPrintable(m_server.error()));
        // ...then killed part-way through sending them.
        bench = startBench(QStringLiteral("morta"), {QStringLiteral("send")});
        qint64 arrived = 0;
        // The condition stores each count in `arrived`, so after the wait it holds the number seen
        // just before the kill.
        QTRY_VERIFY_WITH_TIMEOUT(
            (arrived = m_server.number(QStringLiteral("SELECT COUNT(*) FROM testes"))) > 0, 60000);
        ::kill(bench->processId(), SIGKILL);
        // SIGKILL gives the bench no chance to tidy up. Waiting for its end makes sure it no
        // longer holds the local file when the next run opens it.
        bench->waitForFinished();
        delete bench;
        // If all 1500 had arrived there would be nothing left to resend, and the counts below
        // would pass without having tested an interruption.
        QVERIFY2(arrived < 1500, "the bench sent everything before it could be killed");
        bench = startBench(QStringLiteral("morta"), {QStringLiteral("send")});
        QVERIFY2(finished(bench), bench->readAllStandardError().constData());
        delete bench;
        // A lost test would lower the first count, one sent twice under the same id would separate
        // the first two, and one cut off half-way would leave fewer than 1500 × 20 = 30000 steps.
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM testes")), 1500);
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(DISTINCT id) FROM testes")), 1500);
        QCOMPARE(m_server.number(QStringLiteral("SELECT COUNT(*) FROM passos")), 1500 * 20);
    }

private:
    // TLS is off by default here. The settings carry no password; it is given separately or comes
    // from the password file.
    WorkshopServer server(const QString &user = QLatin1String(PgServer::kUser),
                          const QString &database = QLatin1String(PgServer::kDatabase),
                          const QString &sslMode = QStringLiteral("disable")) const {
        WorkshopServer s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_server.port();
        s.database = database;
        s.user = user;
        s.sslMode = sslMode;
        return s;
    }

    // A bench's folder with its Config.ini naming the server.
    QString configIn(const QString &name) {
        // The same name gives the same folder, and `mkpath` accepts one that exists: a second call
        // rewrites Config.ini and leaves the history beside it alone.
        const QString folder = m_home.filePath(name);
        QDir().mkpath(folder);
        const QString config = folder + QStringLiteral("/Config.ini");
        writeWorkshopServer(config, server());
        return config;
    }

    // The caller owns the process and deletes it. The bench gets its folder, not the path of
    // Config.ini, as its first argument, followed by the command and its values.
    QProcess *startBench(const QString &name, const QStringList &arguments) {
        auto *process = new QProcess;
        process->setProgram(benchProgram());
        process->setArguments(QStringList{QFileInfo(configIn(name)).path()} + arguments);
        process->start();
        return process;
    }

    static bool finished(QProcess *process) {
        // Waits up to 300000 ms, five minutes. The exit status is checked before the code, since
        // the exit code of a crashed process means nothing.
        return process->waitForFinished(300000) && process->exitStatus() == QProcess::NormalExit &&
               process->exitCode() == 0;
    }

    PgServer m_server;
    // Holds the password file and the benches' folders, so it has to live as long as any test that
    // connects.
    QTemporaryDir m_home;
    QString m_pgpass;
};

QTEST_GUILESS_MAIN(TestWorkshop)
#include "tst_workshop.moc"
