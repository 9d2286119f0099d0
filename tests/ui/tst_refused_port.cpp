// A port the system refuses to this user: the real line, the real lookup of the device's group
// and the window's message, with the window run by a user without rights on the device.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class TstRefusedPort : public QObject {
    Q_OBJECT
private slots:
    // A serial device of the dialout group, as Debian makes them, opened by nobody.
    void refusedDeviceNamesItsGroup() {
        if (::geteuid() != 0)
            QSKIP("needs the superuser: it makes a device node and runs the window as nobody");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        QVERIFY2(!setpriv.isEmpty(), "setpriv (util-linux) is missing");
        const struct group *dialout = ::getgrnam("dialout");
        QVERIFY2(dialout, "no dialout group");

        QTemporaryDir dir(QStringLiteral("/tmp/testeserial-refused-XXXXXX"));
        QVERIFY(dir.isValid());
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        // The first motherboard port's numbers: the system refuses before any driver is asked.
        const QString device = dir.filePath(QStringLiteral("ttyRecusada"));
        const QByteArray node = QFile::encodeName(device);
        QVERIFY(::mknod(node.constData(), S_IFCHR | 0660, makedev(4, 64)) == 0);
        QVERIFY(::chown(node.constData(), 0, dialout->gr_gid) == 0);
        QVERIFY(::chmod(node.constData(), 0660) == 0);
        const QString settings = dir.filePath(QStringLiteral("settings"));
        QVERIFY(QDir().mkdir(settings));
        QVERIFY(::chown(QFile::encodeName(settings).constData(), 65534, 65534) == 0);

        QProcess window;
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--"),
                               QStringLiteral(REFUSED_PORT_WINDOW), device,
                               settings + QStringLiteral("/Config.ini")});
        QVERIFY(window.waitForFinished(60000));
        QCOMPARE(window.exitCode(), 0);
        const QString shown = QString::fromUtf8(window.readAllStandardOutput());
        QCOMPARE(shown,
                 QStringLiteral("Erro de abertura|Erro ao abrir a porta %1.\r\nVerifique se ela "
                                "existe ou em uso por outro aplicativo.\r\nSem permissão para "
                                "abrir %1: adicione o usuário nobody ao grupo %2 com \"sudo "
                                "adduser nobody %2\" e entre de novo na sessão.\n")
                     .arg(device, QString::fromLocal8Bit(dialout->gr_name)));
    }

    // A port left in exclusive mode by a program that ended (killed while connected): only the
    // administrator may take it over, so the window tells anyone else why and what to do.
    void portLeftExclusiveSaysWhatToDo() {
        if (::geteuid() != 0)
            QSKIP("needs the superuser: it runs the window as nobody");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        QVERIFY2(!setpriv.isEmpty(), "setpriv (util-linux) is missing");
        int master = -1;
        int slave = -1;
        char name[256] = {};
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        const QString device = QString::fromLocal8Bit(name);
        // Open to all, so that only the exclusive mode refuses it.
        QCOMPARE(::fchmod(slave, 0666), 0);
        QCOMPARE(::ioctl(slave, TIOCEXCL), 0);
        ::close(slave); // the program that set it has ended

        QTemporaryDir dir(QStringLiteral("/tmp/testeserial-refused-XXXXXX"));
        QVERIFY(dir.isValid());
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        QProcess window;
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--"),
                               QStringLiteral(REFUSED_PORT_WINDOW), device,
                               dir.filePath(QStringLiteral("Config.ini"))});
        QVERIFY(window.waitForFinished(60000));
        ::close(master);
        QCOMPARE(window.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(window.readAllStandardOutput()),
                 QStringLiteral("Erro de abertura|Erro ao abrir a porta %1.\r\nVerifique se ela "
                                "existe ou em uso por outro aplicativo.\r\nA porta ficou "
                                "reservada por um programa que terminou sem liberá-la. Desconecte "
                                "e reconecte o adaptador, ou reinicie o programa do "
                                "equipamento.\n")
                     .arg(device));
    }
};

QTEST_GUILESS_MAIN(TstRefusedPort)
#include "tst_refused_port.moc"
