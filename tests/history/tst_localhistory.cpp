// The bench's own history: what goes into historico.db comes back whole, older files are
// brought up to date, and a file that cannot take the record says why and loses nothing.
#include "history/databases.h"
#include "history/recorder.h"
#include "history/schema.h"
#include "history/store.h"
#include "historyfixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

// A file that can't be opened gives an empty array, while even an empty file gives 32 bytes, so a
// comparison with a digest taken earlier fails if the file has vanished since.
QByteArray digest(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A failed open is just a warning here; the caller learns of it from `isOpen()` or from its first
// query. The `false` keeps QSqlDatabase from opening the connection by itself, which would hide
// that `openLocal` had refused the file.
QSqlDatabase opened(const QString &name, const QString &path) {
    const history::Opened result = history::openLocal(name, path);
    if (!result.ok)
        qWarning("%s", qPrintable(result.error));
    return QSqlDatabase::database(name, false);
}

// Returns the first column of the first row. A query that fails or has no row gives -1, which no
// COUNT(*) can give, so a missing table isn't taken for an empty one.
int count(QSqlDatabase &db, const QString &sql) {
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Runs `check` in a child process (a mount of its own, another user) and returns its exit
// code; what it writes to `message` comes back through a pipe.
int inChild(const std::function<int(QString *message)> &check, QString *message) {
    // The pipe has to exist before the fork, so that both processes hold its two ends; each then
    // closes the end it doesn't use.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        QString text;
        const int code = check(&text);
        const QByteArray bytes = text.toUtf8();
        // An empty text writes 0 bytes and isn't an error. 99 lies outside the codes 0 to 8 that
        // the checks in this class return, so a broken pipe can be told from a failed check.
        if (write(fds[1], bytes.constData(), size_t(bytes.size())) < 0)
            _exit(99);
        // `_exit` skips the exit handlers and the stdio buffers copied from the parent, so output
        // waiting there isn't printed a second time. The code has to fit in 8 bits to reach the
        // parent unchanged.
        _exit(code);
    }
    // As long as the parent holds a write end of its own, `read` below would wait for more data
    // and not report the end when the child exits.
    close(fds[1]);
    QByteArray bytes;
    char buffer[4096];
    // The pipe is emptied before `waitpid`: a child with a message larger than the pipe's buffer
    // would block in `write`, and a parent already waiting for its exit would block too.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *message = QString::fromUtf8(bytes);
    // A child ended by a signal has no exit code and gives -1, so a crash inside `check` isn't
    // mistaken for one of its results.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A mount namespace of the child's own, so a small or read-only file system can be made
// without touching the machine's.
bool ownMounts() {
    // Root needs no user namespace. The recursive MS_PRIVATE matters on both paths: where the
    // mounts are shared, as on many systems, a mount made in the child would otherwise spread back
    // to the machine's own namespace.
    if (geteuid() == 0)
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // Both ids are read before `unshare`, because inside a new user namespace without a mapping
    // the kernel reports the overflow id in their place.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // The file is closed, and so flushed, when the lambda returns; each setting has reached the
    // kernel before the next is written.
    auto put = [](const char *path, const QByteArray &text) {
        QFile file(QString::fromLatin1(path));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // The kernel lets an unprivileged process write gid_map once setgroups is denied, so this line
    // has to come before the maps.
    put("/proc/self/setgroups", "deny");
    // Each map is "inside outside length": user 1000 writes "1000 1000 1", one id mapped to
    // itself. Files made before the fork thus keep the same owner as seen by the child.
    return put("/proc/self/uid_map",
               QByteArray::number(uid) + " " + QByteArray::number(uid) + " 1\n") &&
           put("/proc/self/gid_map",
               QByteArray::number(gid) + " " + QByteArray::number(gid) + " 1\n") &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

// Each test works on one path, `m_path`, in a folder shared by the whole class, and Qt Test runs
// `init` and `cleanup` around every test and every data row. The connection names are fixed: "t"
// for the file under test, "u" for a second or preparing connection, and "c" inside a child
// process, where it ends with the child. A new name has to be added to `cleanup`.
class TestLocalHistory : public QObject {
    Q_OBJECT
private slots:
    // Just the name is set, and no file is made: some tests need the path free for a fixture, a
    // damaged file or a FIFO.
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("historico.db"));
    }
    // Runs after a failed test too, since QVERIFY and QCOMPARE return from the test function. The
    // connections are closed before their files go, and the -wal and -shm files go with the
    // database, so that the next test's new file doesn't meet a log from the one before.
    void cleanup() {
        history::closeConnection(QStringLiteral("t"));
        history::closeConnection(QStringLiteral("u"));
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
    }

    void newFileIsMadeWithWriteAheadLog() {
        QSqlDatabase db = opened(QStringLiteral("t"), m_path);
        QVERIFY(db.isOpen());
        QSqlQuery mode(db);
        QVERIFY(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
        QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
        QCOMPARE(history::schemaVersion(db), history::kSchemaVersion);
    }

    void recordComesBackWhole_data() {
        QTest::addColumn<QString>("serie");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("lost"); // the device lost in the second step
        QTest::newRow("plain") << QStringLiteral("SN-0001") << 3 << false;
        // If the serial number were pasted into the SQL, this one would end the statement and drop
        // the table; the row count after the insert and the text read back show that it stayed
        // data.
        QTest::newRow("quote and SQL")
            << QStringLiteral("x'); DROP TABLE testes; --") << 2 << false;
        // With no steps the loop over them compares nothing, so this row is about the header, the
        // non-ASCII text and an empty step list.
        QTest::newRow("no steps") << QStringLiteral("ç ã ñ 漢字") << 0 << false;
        QTest::newRow("many steps") << QStringLiteral("SN-0002") << 300 << false;
        QTest::newRow("device lost") << QStringLiteral("SN-0003") << 3 << true;
    }
    void recordComesBackWhole() {
        QFETCH(QString, serie);
        QFETCH(int, steps);
        QFETCH(bool, lost);
        QSqlDatabase db = opened(QStringLiteral("t"), m_path);
        // The fixed offset and the milliseconds are deliberate. QDateTime compares instants, so
        // 10:11:12.345 at -03:00 equals 13:11:12.345 UTC whatever zone the loaded value is in, but
        // a value cut to whole seconds would fail.
        const QDateTime started = QDateTime::fromString(
            QStringLiteral("2026-12-17T10:11:12.345-03:00"), Qt::ISODateWithMs);
        history::TestRecord record = sampleRecord(serie, steps, started);
        if (lost) {
            // Both steps are Pending in the record and differ in their start time: step 1 keeps
            // its own, step 2 has none. That difference is what makes the stored rows read
            // Interrompido and Pendente. The row needs at least three steps for these indexes.
            record.report.steps[1].verdict = guided::Verdict::Pending;
            record.report.steps[2].verdict = guided::Verdict::Pending;
            record.report.steps[2].started = {};
            record.report.interruption = QStringLiteral("Dispositivo perdido");
            record.report.result = guided::Result::Interrompido;
        }
        // The values go in by position, so they depend on the order in which CableRow declares its
        // fields. 24 is 1024 less 1000, and it is the `lost` value checked after loading.
        record.cableRows << history::CableRow{QStringLiteral("Dados a 9600 baud"),
                                              9600,
                                              false,
                                              1024,
                                              1000,
                                              24,
                                              3,
                                              0,
                                              2,
                                              950.5,
                                              960,
                                              guided::Verdict::Failed,
                                              QStringLiteral("24 perdidos")};
        int attempt = 0;
        // `insertTest` works out the attempt number itself and hands it back through the pointer;
        // the first test of a serial number in a new file gets 1.
        const history::WriteResult written = history::insertTest(db, record, false, &attempt);
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(attempt, 1);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM testes")), 1);

        const auto back = history::loadTest(db, record.id);
        // The result may be empty when the id isn't found, so it is checked before it is
        // dereferenced.
        QVERIFY(back);
        const guided::Report &a = record.report;
        const guided::Report &b = back->report;
        QCOMPARE(b.header.serie, a.header.serie);
        QCOMPARE(b.header.observacoes, a.header.observacoes);
        QCOMPARE(b.adapter, a.adapter);
        QCOMPARE(b.started, a.started);
        QCOMPARE(b.ended, a.ended);
        QCOMPARE(b.result, a.result);
        QCOMPARE(back->scriptSha256, record.scriptSha256);
        QCOMPARE(b.scriptVersion, a.scriptVersion);
        QCOMPARE(back->adapterSerial, record.adapterSerial);
        QCOMPARE(back->computer, record.computer);
        QCOMPARE(back->attempt, 1);
        // The sizes are compared first: a shorter list would otherwise be indexed past its end in
        // the loop.
        QCOMPARE(b.steps.size(), a.steps.size());
        for (int i = 0; i < a.steps.size(); ++i) {
            QCOMPARE(b.steps.at(i).name, a.steps.at(i).name);
            // For the lost device this expects Pending for step 1, although its column holds
            // Interrompido, as the query further down shows. Loading therefore has to turn the
            // stored word back into the verdict the record had.
            QCOMPARE(b.steps.at(i).verdict, a.steps.at(i).verdict);
            QCOMPARE(b.steps.at(i).sent, a.steps.at(i).sent); // a NUL inside kept
            QCOMPARE(b.steps.at(i).received, a.steps.at(i).received);
            QCOMPARE(b.steps.at(i).started, a.steps.at(i).started);
            QCOMPARE(b.steps.at(i).durationMs, a.steps.at(i).durationMs);
            QCOMPARE(b.steps.at(i).note, a.steps.at(i).note);
            QCOMPARE(b.steps.at(i).details, a.steps.at(i).details);
        }
        // The rows say what the report says: the step under way when the device went is
        // interrupted, the one never started pending.
        QSqlQuery verdicts(db);
        // The column is read directly, because a comparison through `loadTest` can't show which
        // word was stored.
        verdicts.prepare(
            QStringLiteral("SELECT veredito FROM passos WHERE teste_id = ? ORDER BY numero"));
        verdicts.addBindValue(record.id);
        QVERIFY(verdicts.exec());
        QStringList stored;
        while (verdicts.next())
            stored << verdicts.value(0).toString();
        if (lost)
            QCOMPARE(stored, (QStringList{QStringLiteral("Passou"), QStringLiteral("Interrompido"),
                                          QStringLiteral("Pendente")}));
        else
            QVERIFY(!stored.contains(QStringLiteral("Interrompido")));
        QCOMPARE(b.interruption, a.interruption);
        QCOMPARE(back->cableRows.size(), 1);
        QCOMPARE(back->cableRows.at(0).lost, 24);
        QCOMPARE(back->cableRows.at(0).bytesPerSecond, 950.5);
        QCOMPARE(back->cableRows.at(0).verdict, guided::Verdict::Failed);
    }

    // The number counts the tests of one serial number, not of the file: B between two A's starts
    // at 1 and leaves A's count alone, which goes 1, 2, 3.
    void attemptsCountPerSerialNumber() {
        QSqlDatabase db = opened(QStringLiteral("t"), m_path);
        QList<int> attempts;
        for (const QString &serie :
             {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("A")}) {
            int attempt = 0;
            QVERIFY(history::insertTest(db, sampleRecord(serie), false, &attempt).ok);
            attempts << attempt;
        }
        QCOMPARE(attempts, (QList<int>{1, 1, 2, 3}));
    }

    // A repeated insert of the same id is a success with `existed` set, not an error, so a caller
    // unsure whether the first try arrived can simply try again. The counts show that the steps
    // and the row in `fila` aren't doubled either.
    void sameIdIsRecordedOnce() {
        QSqlDatabase db = opened(QStringLiteral("t"), m_path);
        const history::TestRecord record = sampleRecord(QStringLiteral("SN"), 4);
        QVERIFY(history::insertTest(db, record, true).ok);
        const history::WriteResult again = history::insertTest(db, record, true);
        QVERIFY(again.ok);
        QVERIFY(again.existed);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM testes")), 1);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM passos")), 4);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM fila")), 1);
    }

    void olderFileIsMigrated() {
        QVERIFY(QFile::copy(QFINDTESTDATA("fixtures/historico-v1.db"), m_path));
        // QFile::copy takes over the permissions of its source, and a fixture in a read-only
        // source tree would give a copy that can't be migrated.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        QSqlDatabase db = opened(QStringLiteral("t"), m_path);
        QVERIFY(db.isOpen());
        QCOMPARE(history::schemaVersion(db), history::kSchemaVersion);
        const auto old =
            history::loadTest(db, QStringLiteral("7f1c0e52-0000-4000-8000-000000000001"));
        QVERIFY(old);
        QCOMPARE(old->report.header.serie, QStringLiteral("SN-ANTIGO"));
        QCOMPARE(old->report.steps.size(), 2);
        QCOMPARE(old->report.steps.at(1).note, QStringLiteral("não apagou"));
        // The fixture's time is expected as 13:00 UTC; `toLocalTime` changes the representation
        // but not the instant, so the check holds in any time zone.
        QCOMPARE(old->report.started,
                 QDateTime(QDate(2026, 11, 2), QTime(13, 0), Qt::UTC).toLocalTime());
        // The new tables take what the old version had no place for.
        history::TestRecord record = sampleRecord(QStringLiteral("SN-ANTIGO"));
        record.kind = history::Kind::Guided;
        record.cableRows << history::CableRow{};
        record.cableRows[0].name = QStringLiteral("RTS → CTS");
        int attempt = 0;
        const history::WriteResult written = history::insertTest(db, record, false, &attempt);
        QVERIFY2(written.ok, qPrintable(written.error));
        // The test already in the old file counts as the first attempt of SN-ANTIGO, so migration
        // has to keep it where the count finds it.
        QCOMPARE(attempt, 2);
    }

    void newerFileIsRefusedUnchanged() {
        {
            // The file is made with plain SQLite, since `openLocal` would write the current
            // schema. The inner block ends the database and query handles before the connection is
            // closed, as Qt requires for removing a connection.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("u"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE esquema (versao INTEGER NOT NULL)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO esquema VALUES (%1)")
                               .arg(history::kSchemaVersion + 1)));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE futuro (x)")));
        }
        history::closeConnection(QStringLiteral("u"));
        const QByteArray before = digest(m_path);
        const history::Opened result = history::openLocal(QStringLiteral("t"), m_path);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QStringLiteral("versão mais nova")),
                 qPrintable(result.error));
        QVERIFY(result.error.contains(QStringLiteral("não foi alterado")));
        // The connection is closed before the second digest, so that anything written as late as
        // closing would show up in it.
        history::closeConnection(QStringLiteral("t"));
        QCOMPARE(digest(m_path), before);
        QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal")));
    }

    void corruptFileIsNamed_data() {
        QTest::addColumn<QByteArray>("content");
        // 18 bytes repeated 400 times make 7200 bytes of plain text, long enough that the file
        // isn't refused merely for being short or empty.
        QTest::newRow("not a database") << QByteArray("relatorio;serie;\r\n").repeated(400);
        QByteArray damaged;
        {
            // The data function runs before `init` has prepared the row's path, and `cleanup`
            // doesn't follow it, so it uses a folder of its own and closes "u" itself.
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("x.db"));
            QVERIFY(history::openLocal(QStringLiteral("u"), path).ok);
            {
                QSqlDatabase db = QSqlDatabase::database(QStringLiteral("u"));
                for (int i = 0; i < 20; ++i)
                    QVERIFY(
                        history::insertTest(db, sampleRecord(QStringLiteral("S%1").arg(i), 20)).ok);
                // The checkpoint moves the log into the main file. Without it the tables could
                // still be in the -wal file and x.db, read alone, would have little to damage.
                QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            }
            history::closeConnection(QStringLiteral("u"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            damaged = file.readAll();
        }
        // The header stays; the pages of the tables are overwritten.
        for (qsizetype i = 4096; i < damaged.size(); i += 3)
            damaged[i] = char(0xA5);
        // Bytes 4096, 4099, 4102 and so on are changed, the others kept: the size stays the same,
        // and the damage reaches every page after the first 4096 bytes.
        QTest::newRow("damaged pages") << damaged;
    }
    void corruptFileIsNamed() {
        QFETCH(QByteArray, content);
        {
            // The block closes the file, so the content is on its way out of QFile's buffer before
            // the digest is taken and SQLite opens it.
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QByteArray before = digest(m_path);
        QString error;
        const history::Opened result = history::openLocal(QStringLiteral("t"), m_path);
        if (result.ok) {
            // The header may still read: the damage shows at the first write or read.
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("t"));
            const history::WriteResult written =
                history::insertTest(db, sampleRecord(QStringLiteral("N")));
            QVERIFY(!written.ok);
            error = written.error;
        } else {
            error = result.error;
            // A refusal at opening has to leave every byte alone. The other branch makes no such
            // check, as the file has been opened for writing there.
            QCOMPARE(digest(m_path), before);
        }
        QVERIFY2(error.contains(QStringLiteral("danificado")), qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("Renomeie")));
    }

    void readOnlyFileSaysSoAndKeepsWhatWasThere() {
        QVERIFY(history::openLocal(QStringLiteral("u"), m_path).ok);
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("u"));
            QVERIFY(history::insertTest(db, sampleRecord(QStringLiteral("ANTES"))).ok);
            // With the record moved into the main file, the side files can be removed below
            // without losing it, and the child meets a lone database file.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        history::closeConnection(QStringLiteral("u"));
        QFile::remove(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
        const QString folder = m_dir.path();
        const QString path = m_path;
        QString message;
        // The administrator may write any file: the read-only file system says no to anyone.
        const int code = inChild(
            [&](QString *out) {
                if (geteuid() == 0) {
                    // A bind mount ignores MS_RDONLY when it is first made, so the folder is bound
                    // to itself and then remounted read-only. `mount` returns 0 on success, so any
                    // other value leads to code 2.
                    if (!ownMounts() ||
                        mount(qPrintable(folder), qPrintable(folder), nullptr, MS_BIND, nullptr) ||
                        mount(nullptr, qPrintable(folder), nullptr,
                              MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr))
                        return 2;
                } else {
                    // The folder loses its write permission too: SQLite needs to create the -wal
                    // and -shm files beside a database in WAL mode.
                    QFile::setPermissions(path, QFile::ReadOwner);
                    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
                }
                // The child opens a connection of its own. SQLite connections must not be carried
                // across a fork, which is why "u" was closed before it.
                const history::Opened result = history::openLocal(QStringLiteral("c"), path);
                if (result.ok) {
                    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("c"));
                    const history::WriteResult written =
                        history::insertTest(db, sampleRecord(QStringLiteral("DEPOIS")));
                    // Either step may be the one that refuses, opening or inserting; code 1 means
                    // that the write went through in spite of the protection.
                    if (written.ok)
                        return 1;
                    *out = written.error;
                } else {
                    *out = result.error;
                }
                return 0;
            },
            &message);
        // Permissions set by the child stay on the real files, unlike its mounts. They are
        // restored before the first check that could leave the function, or the files could no
        // longer be removed; the folder comes first so that it can be written again.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(code, 0);
        QVERIFY2(message.contains(QStringLiteral("somente leitura")) ||
                     message.contains(QStringLiteral("não pôde ser aberto")),
                 qPrintable(message));
        QSqlDatabase db = opened(QStringLiteral("t"), m_path);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM testes")), 1);
    }

    void fullDiskRollsBackAndSaysSo() {
        const QString folder = m_dir.filePath(QStringLiteral("pequeno"));
        QVERIFY(QDir().mkpath(folder));
        QString message;
        const int code = inChild(
            [&](QString *out) {
                // The small file system covers the folder in the child's namespace alone and is
                // gone when the child ends, so the parent has nothing to unmount.
                if (!ownMounts() ||
                    mount("tmpfs", qPrintable(folder), "tmpfs", 0, "size=512k") != 0)
                    return 2;
                const QString path = folder + QStringLiteral("/historico.db");
                if (!history::openLocal(QStringLiteral("c"), path).ok)
                    return 3;
                QSqlDatabase db = QSqlDatabase::database(QStringLiteral("c"));
                if (!history::insertTest(db, sampleRecord(QStringLiteral("CABE"))).ok)
                    return 4;
                // Big steps until the disk is full.
                history::TestRecord big = sampleRecord(QStringLiteral("GRANDE"), 40);
                // 40 steps of 64 KiB are 2560 KiB, five times the 512 KiB of the file system, so
                // the insert has to fail after part of it was written.
                for (guided::StepRecord &step : big.report.steps)
                    step.received = QByteArray(64 * 1024, 'x');
                const history::WriteResult written = history::insertTest(db, big);
                if (written.ok)
                    return 5;
                *out = written.error;
                // Nothing of the test that did not fit is left, and the one before is whole.
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("SELECT COUNT(*), (SELECT COUNT(*) FROM passos) FROM "
                                           "testes")) ||
                    !q.next())
                    return 6;
                // One test and the three steps that `sampleRecord` gives by default: the record
                // that fitted. More steps would mean that the rollback left some of the large
                // record behind.
                if (q.value(0).toInt() != 1 || q.value(1).toInt() != 3)
                    return 7;
                // A full disk has to be marked as worth retrying, since space may be freed later;
                // code 8 means the error came without that mark.
                return written.retry ? 0 : 8;
            },
            &message);
        QCOMPARE(code, 0);
        QVERIFY2(message.contains(QStringLiteral("disco está cheio")), qPrintable(message));
    }

    void lockedFileIsWaitedForThenRecorded() {
        QVERIFY(history::openLocal(QStringLiteral("u"), m_path).ok);
        QSqlDatabase other = QSqlDatabase::database(QStringLiteral("u"));
        QSqlQuery hold(other);
        // The exclusive transaction on the second connection keeps other writers out until the
        // COMMIT below, as another program holding the file would.
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        history::Recorder recorder(m_path);
        // The spy is connected before `record`, because the first signal is expected by the time
        // that call returns, without the event loop having run.
        QSignalSpy recorded(&recorder, &history::Recorder::recorded);
        const history::TestRecord record = sampleRecord(QStringLiteral("ESPERA"));
        recorder.setRetryInterval(50);
        recorder.record(record);
        QCOMPARE(recorded.size(), 1);
        const QString error = recorded.at(0).at(2).toString();
        QVERIFY2(error.contains(QStringLiteral("em uso por outro programa")), qPrintable(error));

        QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        // QTRY runs the event loop while it waits, so the recorder can try again with no further
        // call to `record`. The second signal carries the same id and an empty error, which means
        // recorded.
        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 2, 20000);
        QCOMPARE(recorded.at(1).at(0).toString(), record.id);
        QVERIFY(recorded.at(1).at(2).toString().isEmpty());
        QCOMPARE(count(other, QStringLiteral("SELECT COUNT(*) FROM testes")), 1);
    }

    void serviceRecordsOffTheCallersThread() {
        const QString config = m_dir.filePath(QStringLiteral("Config.ini"));
        QString id;
        {
            // The block sets the lifetime of the service: its destruction has to finish what was
            // handed over before the file is counted below.
            history::Service service(config);
            QCOMPARE(service.localPath(), m_path);
            QSignalSpy recorded(&service, &history::Service::recorded);
            const history::TestRecord record = sampleRecord(QStringLiteral("SERVICO"));
            id = record.id;
            service.record(record);
            // Here the signal is waited for, unlike with a Recorder used directly, as the work
            // isn't expected to be done when `record` returns. Its arguments are the id, the
            // attempt and the error text.
            QTRY_COMPARE(recorded.size(), 1);
            QCOMPARE(recorded.at(0).at(0).toString(), id);
            QCOMPARE(recorded.at(0).at(1).toInt(), 1);
            QVERIFY(recorded.at(0).at(2).toString().isEmpty());
            // Handed over and the program ends at once: it is in the file all the same.
            service.record(sampleRecord(QStringLiteral("NO-FIM")));
        }
        QSqlDatabase db = opened(QStringLiteral("t"), m_path);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM testes")), 2);
    }

    void fifoUnderTheNameIsNotOpened() {
        // A FIFO exists under the name but can't hold a database, so `openLocal` has to look at
        // the kind of file and not just at whether it exists.
        QVERIFY(mkfifo(qPrintable(m_path), 0600) == 0);
        const history::Opened result = history::openLocal(QStringLiteral("t"), m_path);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QStringLiteral("não é um arquivo comum")),
                 qPrintable(result.error));
    }

private:
    // One folder serves all the tests and is removed with the test object, so what a test leaves
    // in it under other names stays until the end.
    QTemporaryDir m_dir;
    QString m_path;
};

// The guiless main makes a QCoreApplication: no display is needed, and there is an event loop for
// the tests that wait for signals.
QTEST_GUILESS_MAIN(TestLocalHistory)
#include "tst_localhistory.moc"
