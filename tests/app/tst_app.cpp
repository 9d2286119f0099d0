// The program as the system runs it: started on its own, ended by a signal (a shutdown, a
// logout, kill) with nobody at the screen.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {
// Whether the process has its own handler for the signal yet; before that the signal would
// simply kill it.
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}
} // namespace

class TestApp : public QObject {
    Q_OBJECT
private slots:
    void endBySignal_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("writable");
        QTest::newRow("SIGTERM, settings stored") << int(SIGTERM) << true;
        QTest::newRow("SIGTERM, settings file refused") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP, settings file refused") << int(SIGHUP) << false;
        QTest::newRow("SIGINT, settings file refused") << int(SIGINT) << false;
    }
    // The end the system asks for is not held up by a box that nobody will click: a failure
    // goes to standard error and the program ends.
    void endBySignal() {
        QFETCH(int, signal);
        QFETCH(bool, writable);
        // Config.ini lies beside the executable.
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString program = bin.filePath(QStringLiteral("testeserial"));
        QVERIFY(QFile::copy(QStringLiteral(TESTESERIAL), program));
        const QString config = bin.filePath(QStringLiteral("Config.ini"));
        // A folder in the file's place cannot be written, whoever runs the test.
        if (!writable)
            QVERIFY(QDir().mkpath(config + QStringLiteral("/kept")));

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
        process.setProcessEnvironment(environment);
        process.start(program, {});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(process.processId(), signal), 20000);
        QVERIFY(::kill(pid_t(process.processId()), signal) == 0);

        // A box waiting for a click would keep it running for good.
        const bool ended = process.waitForFinished(20000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        QVERIFY2(ended, "still running after the end was asked for");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        if (writable) {
            QVERIFY2(!errors.contains(QStringLiteral("Unable")), qPrintable(errors));
            QFile stored(config);
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QVERIFY(stored.readAll().startsWith("[Geral]\r\nTipo=0\r\n"));
        } else {
            QVERIFY2(errors.contains(QStringLiteral("testeserial: Unable to write to %1.\n")
                                         .arg(QDir::toNativeSeparators(config))),
                     qPrintable(errors));
            QVERIFY(QFileInfo(config + QStringLiteral("/kept")).isDir());
        }
    }
};

QTEST_GUILESS_MAIN(TestApp)
#include "tst_app.moc"
