// The six settings in Config.ini: reading with defaults, writing in one replacement, and what a
// failed or interrupted write leaves behind.
#include "core/errors.h"
#include "files.h"
#include "settings/inifile.h"
#include "settings/settings.h"
#include "writer_versions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Runs readSettings, writeSettings and storedPortName and compares the results with exact values,
// bytes, modes and folder listings. A test that touches the disk makes its own temporary folder,
// so no test depends on what another one left. Tables in the _data methods feed the test of the
// same name row by row. Where another user or a sudden death is needed, the separate program named
// by SETTINGS_WRITER does the writing and the test judges the file it leaves. modeOf and entries
// serve the write tests, showing changed permissions and leftover files.
mode_t modeOf(const QString &path) {
    struct stat st {};
    // A failed stat gives 01000, a bit outside the 0777 mask, so it cannot equal a permission
    // value that a test expects.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// Hidden and system entries are listed too, so a temporary file left behind shows up even if its
// name starts with a dot. QDir sorts by name ignoring case, which fixes the order that callers
// compare with.
QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}
} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data is not a test itself
// but fills the table for its namesake.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void read_data() {
        // "-" for no file, "/" for a folder in its place, "|" for a pipe
        QTest::addColumn<QByteArray>("bytes");
        // The six columns from here on hold the expected settings, and each row must stream its
        // values in this order and with these types.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("porta");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("paridade");
        QTest::addColumn<QString>("nbits");
        QTest::addColumn<int>("controle");

        // The defaults are 0, COM1, 3, 0, 8 and 0. A plain string literal goes into the table as a
        // QString, which is why the bytes column needs an explicit QByteArray.
        QTest::newRow("no file") << QByteArray("-") << 0 << "COM1" << 3 << 0 << "8" << 0;
        QTest::newRow("a folder in its place")
            << QByteArray("/") << 0 << "COM1" << 3 << 0 << "8" << 0;
        QTest::newRow("a pipe in its place, read without waiting")
            << QByteArray("|") << 0 << "COM1" << 3 << 0 << "8" << 0;
        // Keys count only under [Geral]: Tipo=2 and Porta=COM4 in another section still give 0 and
        // COM1.
        QTest::newRow("no section Geral") << QByteArray("[Outra]\r\nTipo=2\r\nPorta=COM4\r\n") << 0
                                          << "COM1" << 3 << 0 << "8" << 0;
        QTest::newRow("all six")
            << QByteArray("[Geral]\r\nTipo=2\r\nPorta=COM3\r\nBaud=6\r\nParidade=1\r\nNBits=7\r\n"
                          "Controle=2\r\n")
            << 2 << "COM3" << 6 << 1 << "7" << 2;
        // An empty integer falls back to its default, so Baud gives 3, but an empty text is a
        // value of its own: Porta gives "" and not COM1.
        QTest::newRow("all six empty")
            << QByteArray("[Geral]\r\nTipo=\r\nPorta=\r\nBaud=\r\nParidade=\r\nNBits=\r\n"
                          "Controle=\r\n")
            << 0 << "" << 3 << 0 << "" << 0;
        // Words in integer keys fall back to the defaults, while the two text keys come back
        // unchecked, even "abc" for NBits.
        QTest::newRow("all six words")
            << QByteArray("[Geral]\r\nTipo=um\r\nPorta=serial\r\nBaud=fast\r\nParidade=par\r\n"
                          "NBits=abc\r\nControle=xon\r\n")
            << 0 << "serial" << 3 << 0 << "abc" << 0;
        // Integers may be written with 0x, 0X or $ in front: $4 reads as 4.
        QTest::newRow("all integers hexadecimal")
            << QByteArray("[Geral]\r\nTipo=0x3\r\nBaud=$4\r\nParidade=0X2\r\nControle=$1\r\n") << 3
            << "COM1" << 4 << 2 << "8" << 1;
        // The reader does not clamp: 9, 12, -1 and -5 come back as stored.
        QTest::newRow("out of range stays for the controls")
            << QByteArray("[Geral]\r\nTipo=9\r\nBaud=12\r\nParidade=-1\r\nControle=-5\r\n") << 9
            << "COM1" << 12 << -1 << "8" << -5;
        // From here to the row for Controle, each row stores a single key, so the value given must
        // be read while the other five fall back on their own.
        QTest::newRow("Tipo missing")
            << QByteArray("[Geral]\r\nBaud=5\r\n") << 0 << "COM1" << 5 << 0 << "8" << 0;
        QTest::newRow("Porta missing")
            << QByteArray("[Geral]\r\nTipo=1\r\n") << 1 << "COM1" << 3 << 0 << "8" << 0;
        QTest::newRow("Baud missing")
            << QByteArray("[Geral]\r\nTipo=3\r\n") << 3 << "COM1" << 3 << 0 << "8" << 0;
        QTest::newRow("Paridade missing")
            << QByteArray("[Geral]\r\nBaud=1\r\n") << 0 << "COM1" << 1 << 0 << "8" << 0;
        QTest::newRow("NBits missing")
            << QByteArray("[Geral]\r\nParidade=2\r\n") << 0 << "COM1" << 3 << 2 << "8" << 0;
        QTest::newRow("Controle missing")
            << QByteArray("[Geral]\r\nNBits=7\r\n") << 0 << "COM1" << 3 << 0 << "7" << 0;
        // Section and key names match in any case, but the value keeps its own: com5 is not turned
        // into COM5.
        QTest::newRow("names in any case, LF lines")
            << QByteArray("[geral]\nTIPO=1\nporta=com5\nbAUD=0\n") << 1 << "com5" << 0 << 0 << "8"
            << 0;
        // Byte C9 is É in Windows-1252 and is no valid UTF-8 before a CR, so decoding the file as
        // UTF-8 would lose the letter.
        QTest::newRow("port name in Windows-1252")
            << QByteArray("[Geral]\r\nPorta=Porta \xC9\r\n") << 0 << QStringLiteral(u"Porta É") << 3
            << 0 << "8" << 0;
    }
    void read() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        if (bytes == "/")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Config.ini")));
        else if (bytes == "|")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (bytes != "-")
            QVERIFY(writeBytes(path, bytes));
        // The pipe has no writer, so a plain blocking open for reading would hang the test here.
        const StoredSettings settings = readSettings(path);
        // QTEST fetches the column with the type of its first argument, so the integers are cast
        // to the int that the table declares.
        QTEST(int(settings.tipo), "tipo");
        QTEST(settings.porta, "porta");
        QTEST(int(settings.baud), "baud");
        QTEST(int(settings.paridade), "paridade");
        QTEST(settings.nbits, "nbits");
        QTEST(int(settings.controle), "controle");
    }

    // The rows fix when a name is kept: it holds COM in any case, holds a slash, or is lower-case
    // tty with something after it. Other text gets COM in front, so 5 becomes COM5.
    void portName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("COM name") << "COM3"
                                  << "COM3";
        QTest::newRow("number") << "5"
                                << "COM5";
        QTest::newRow("lower case") << "com5"
                                    << "com5";
        QTest::newRow("mixed case") << "Com5"
                                    << "Com5";
        // Empty text gets the prefix like any bare name and gives COM, not the default COM1.
        QTest::newRow("empty") << ""
                               << "COM";
        QTest::newRow("COM anywhere") << "xCOMy"
                                      << "xCOMy";
        QTest::newRow("device path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0";
        QTest::newRow("relative path") << "dev/x"
                                       << "dev/x";
        QTest::newRow("tty name") << "ttyACM0"
                                  << "ttyACM0";
        QTest::newRow("tty alone is no tty name") << "tty"
                                                  << "COMtty";
        QTest::newRow("tty in capitals is no tty name") << "TTYS0"
                                                        << "COMTTYS0";
        QTest::newRow("other bare name") << "rfcomm0"
                                         << "COMrfcomm0";
    }
    // Checks the conversion alone; writeNewFile shows writeSettings applying it, with 7 stored as
    // COM7.
    void portName() {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QCOMPARE(storedPortName(text), stored);
    }

    // A full disk: the error, and the old file as it was, never an empty one in its place.
    void writeOnAFullDisk() {
        QTemporaryDir dir;
        const QByteArray disk = QFile::encodeName(dir.path());
        // The mount covers the temporary folder with a tiny file system: 16 KiB is at most four
        // blocks of 4096 bytes, so it fills at once.
        if (::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP("no file system can be mounted here (the superuser can)");
        // A failing QVERIFY or QCOMPARE returns from the test, so the unmount sits in a
        // destructor. Declared after dir, it runs before the temporary folder is removed.
        struct Unmount {
            QByteArray path;
            ~Unmount() { ::umount(path.constData()); }
        } unmount{disk};
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        const QByteArray before = "[Geral]\r\nTipo=1\r\n";
        {
            // The old file must reach the disk before the filler takes the remaining room, hence
            // the flush. The block around both closes them before the write under test.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(before), before.size());
            QVERIFY(file.flush());
            QFile filler(dir.filePath(QStringLiteral("cheio")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // QFile buffers, so write alone may accept a block that does not fit; the flush makes
            // the full disk show and ends the loop.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        StoredSettings settings;
        // Differs from the stored Tipo=1, so a write that got through would change the bytes
        // compared below.
        settings.tipo = 2;
        try {
            writeSettings(path, settings);
            QFAIL("no error raised");
        } catch (const EIniFileException &error) {
            QCOMPARE(QString::fromStdString(error.what()),
                     QStringLiteral("Unable to write to ") + path);
        }
        // Declared after the unmount guard, this file is closed before the guard runs; an open
        // file would keep the file system busy.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // Just the old file and the filler remain, so the failed write has removed whatever it had
        // begun.
        QCOMPARE(entries(dir.path()), (QStringList{"cheio", "Config.ini"}));
    }

    // Values are written as given, even -1 and abc; only the port name is converted. With no file
    // to start from, the section, the key order and the CR LF ends all come from the writer.
    void writeNewFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        StoredSettings settings;
        settings.tipo = -1;
        settings.porta = QStringLiteral("7");
        settings.baud = -1;
        settings.paridade = 2;
        settings.nbits = QStringLiteral("abc");
        settings.controle = 1;
        writeSettings(path, settings);
        QCOMPARE(readBytes(path), QByteArray("[Geral]\r\nTipo=-1\r\nPorta=COM7\r\nBaud=-1\r\n"
                                             "Paridade=2\r\nNBits=abc\r\nControle=1\r\n"));
        // New files get the usual permissions, not those of a private temporary file.
        const mode_t mask = umask(0);
        // umask can only be read by setting it, so the earlier value goes straight back.
        umask(mask);
        // With a mask of 022, for example, 0666 becomes 0644.
        QCOMPARE(modeOf(path), 0666 & ~mask);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Config.ini")});
    }

    void writeKeepsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(writeBytes(path, "[Geral]\r\nTipo=1\r\n"));
        // With the common mask of 022 a new file would get 0644 and a private temporary one 0600,
        // so 0640 can only have been taken over from the old file.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        writeSettings(path, StoredSettings{});
        QCOMPARE(modeOf(path), mode_t(0640));
    }

    void writeThroughSymlink() {
        // A Config.ini that links elsewhere stays a link; the file it names is replaced.
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("shared.ini"));
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(writeBytes(target, "; shared\r\n"));
        QVERIFY(QFile::link(target, path));
        writeSettings(path, StoredSettings{});
        // A rename onto the link's own name would have turned Config.ini into a regular file and
        // left shared.ini untouched.
        QVERIFY(QFileInfo(path).isSymLink());
        // The foreign line stays first and the new section follows it with the defaults.
        QCOMPARE(readBytes(target),
                 QByteArray("; shared\r\n[Geral]\r\nTipo=0\r\nPorta=COM1\r\n"
                            "Baud=3\r\nParidade=0\r\nNBits=8\r\nControle=0\r\n"));
    }

    // One run as root (sudo) gives the file back as it found it: the user who owns it can still
    // write it at the next run.
    void rootKeepsOwnerGroupAndMode_data() {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<uint>("gid");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("a user's private file") << 1000u << 1000u << 0640 << false;
        QTest::newRow("shared with a group") << 1000u << 1234u << 0664 << false;
        QTest::newRow("owner only") << 65534u << 65534u << 0600 << false;
        // The mode has a bit above 0777, which a copy of the plain permission bits would lose.
        QTest::newRow("set-group-id kept") << 1000u << 1234u << 02660 << false;
        QTest::newRow("the file a link names") << 1000u << 1000u << 0640 << true;
    }
    void rootKeepsOwnerGroupAndMode() {
        QFETCH(uint, uid);
        QFETCH(uint, gid);
        QFETCH(int, mode);
        QFETCH(bool, throughLink);
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QTemporaryDir dir;
        // In the link row the settings live in user.ini and Config.ini points to it; in the others
        // both names are the same file.
        const QString file =
            dir.filePath(throughLink ? QStringLiteral("user.ini") : QStringLiteral("Config.ini"));
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(writeBytes(file, "; mine\r\n"));
        const QByteArray name = QFile::encodeName(file);
        // Owner first, mode second: chown can clear the set-user-id and set-group-id bits, so the
        // chmod has the last word.
        QVERIFY(::chown(name.constData(), uid, gid) == 0);
        QVERIFY(::chmod(name.constData(), mode_t(mode)) == 0);
        if (throughLink)
            QVERIFY(QFile::link(file, path));

        // Version 0 leaves Paridade and Controle at their defaults, which is why both are 0 below.
        writeSettings(path, writerVersion(0));
        QCOMPARE(readBytes(file), QByteArray("; mine\r\n[Geral]\r\nTipo=1\r\nPorta=COM3\r\n"
                                             "Baud=2\r\nParidade=0\r\nNBits=7\r\n"
                                             "Controle=0\r\n"));
        struct stat st {};
        // lstat looks at the entry itself, so the regular file check would notice if the target
        // had become a link.
        QVERIFY(::lstat(name.constData(), &st) == 0);
        QCOMPARE(uint(st.st_uid), uid);
        QCOMPARE(uint(st.st_gid), gid);
        // Masks with 07777 where modeOf uses 0777, which would cut 02660 down to 0660.
        QCOMPARE(int(st.st_mode & 07777), mode);
        QVERIFY(S_ISREG(st.st_mode));
        if (throughLink)
            QVERIFY(QFileInfo(path).isSymLink());
    }

    // A file that nobody may write is read-only, as a file with the read-only attribute is on
    // Windows: the write is refused, for root too, and the file stays as it was.
    void readOnlyFileRefused_data() {
        // None of these modes has a write bit. Root passes the usual access checks, so the refusal
        // cannot be left to a failing open; the mode itself has to count.
        QTest::addColumn<int>("mode");
        QTest::newRow("0444") << 0444;
        QTest::newRow("0400") << 0400;
        QTest::newRow("0440") << 0440;
    }
    void readOnlyFileRefused() {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        const QByteArray before("; mine\r\n[Geral]\r\nTipo=2\r\n");
        QVERIFY(writeBytes(path, before));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        // Stays empty if nothing is thrown, and the comparison with the message then fails.
        QString error;
        try {
            writeSettings(path, writerVersion(0));
        } catch (const EIniFileException &e) {
            error = QString::fromStdString(e.what());
        }
        QCOMPARE(error, QStringLiteral("Unable to write to ") + path);
        QCOMPARE(readBytes(path), before);
        QCOMPARE(modeOf(path), mode_t(mode));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Config.ini")});
    }

    // Run as a user without rights on the file: on Windows the profile functions refuse such a
    // write, and so must the rename that replaces the file.
    void writeRefused_data() {
        // Each mode gives owner, group and others the same digit, so a row means the same whether
        // the writer runs as the owner of the files or as a stranger.
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode"); // -1: no file
        QTest::addColumn<bool>("written");
        QTest::newRow("writable file, the harness itself") << 0777 << 0666 << true;
        // A rename needs write access to the folder, not to the file it replaces, so it would
        // succeed here unless the file's own mode is respected.
        QTest::newRow("read-only file in a writable folder") << 0777 << 0444 << false;
        // Without read access the lines of others could not be carried over, so the write is
        // refused although the file is writable.
        QTest::newRow("file that cannot be read") << 0777 << 0222 << false;
        QTest::newRow("folder without write access, no file") << 0555 << -1 << false;
        // Replacing a file needs a new entry in the folder, so a writable file alone is not
        // enough.
        QTest::newRow("folder without write access, writable file") << 0555 << 0666 << false;
    }
    void writeRefused() {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(bool, written);

        // The writer runs from a folder that any user may enter.
        QTemporaryDir bin;
        // QTemporaryDir gives access to its owner only; 0755 lets the other user reach the program
        // inside.
        QVERIFY(::chmod(QFile::encodeName(bin.path()).constData(), 0755) == 0);
        const QString writer = bin.filePath(QStringLiteral("settings_writer"));
        QVERIFY(QFile::copy(QStringLiteral(SETTINGS_WRITER), writer));
        QStringList command{writer, QStringLiteral("once")};
        // Root would pass the permission checks under test, so the writer is started as user and
        // group 65534 with no extra groups. The -- keeps setpriv from reading the writer's
        // arguments as its own.
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("root without setpriv cannot run the writer as another user");
            command = QStringList{setpriv, QStringLiteral("--reuid=65534"),
                                  QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                  QStringLiteral("--")} +
                      command;
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        const QByteArray before("; mine\r\n[Geral]\r\nTipo=2\r\n");
        if (fileMode >= 0) {
            QVERIFY(writeBytes(path, before));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)) == 0);
        }
        // Set after the file is in place, since a folder with 0555 takes no new entries from an
        // ordinary user.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
        const QStringList entriesBefore = entries(dir.path());

        QProcess process;
        process.start(command.first(), command.mid(1) << path);
        QVERIFY(process.waitForFinished(30000));
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);

        if (written) {
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(readBytes(path), QByteArray("; mine\r\n[Geral]\r\nTipo=1\r\nPorta=COM3\r\n"
                                                 "Baud=2\r\nParidade=0\r\nNBits=7\r\n"
                                                 "Controle=0\r\n"));
        } else {
            // A refused write must end the program with code 3 and exactly this message on its
            // error output, without a line end.
            QCOMPARE(process.exitCode(), 3);
            QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
                     QStringLiteral("Unable to write to ") + path);
            if (fileMode >= 0)
                QCOMPARE(readBytes(path), before);
            // The listing from before the run must match, so no temporary file stays behind.
            QCOMPARE(entries(dir.path()), entriesBefore);
        }
    }

    // A writer killed at any moment leaves one of the two complete files, never a part of one.
    void killedWriterLeavesWholeFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        // Lines of other programs make the file large enough for a kill to land mid-write.
        QByteArray other("; kept\r\n[Outra]\r\n");
        // The first line has 69 bytes (5 + 1 + 1 + 60 + 2), so reaching 1 MiB takes thousands of
        // them.
        for (int i = 0; other.size() < 1024 * 1024; ++i)
            other += "Chave" + QByteArray::number(i) + "=" + QByteArray(60, 'v') + "\r\n";
        QVERIFY(writeBytes(path, other));
        // Both expected contents come from writeSettings itself, on top of the same foreign lines.
        // The file is left as version 0, a complete state for the first round to start from.
        writeSettings(path, writerVersion(1));
        const QByteArray versionOne = readBytes(path);
        writeSettings(path, writerVersion(0));
        const QByteArray versionZero = readBytes(path);
        QVERIFY(versionOne != versionZero);

        // The two sizes differ by 8 bytes, as /dev/ttyUSB0 is that much longer than COM3; any
        // other size means a partial file.
        const QList<qint64> sizes{versionOne.size(), versionZero.size()};
        // Each round starts from the file that the killed writer of the round before has left.
        for (int round = 0; round < 10; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(SETTINGS_WRITER), {QStringLiteral("loop"), path});
            QVERIFY(writer.waitForStarted());
            // Killed when the file looks incomplete, which a write in place shows at once, or
            // else at some moment after a few writes.
            const int writes = 1 + QRandomGenerator::global()->bounded(3);
            for (int done = 0; done < writes;) {
                struct stat st {};
                if (::stat(QFile::encodeName(path).constData(), &st) != 0 ||
                    !sizes.contains(qint64(st.st_size)))
                    break;
                // A wait of 0 does not block, so the size is polled as often as possible; each
                // line the writer prints counts as one write done.
                if (writer.waitForReadyRead(0))
                    done += int(writer.readAllStandardOutput().count('\n'));
                QVERIFY2(writer.state() == QProcess::Running, "the writer stopped");
            }
            writer.kill();
            QVERIFY(writer.waitForFinished(30000));
            // CrashExit confirms that the kill ended the writer and that it had not finished by
            // itself.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            const QByteArray now = readBytes(path);
            QVERIFY2(now == versionOne || now == versionZero,
                     qPrintable(QStringLiteral("round %1: a file of %2 bytes, neither version")
                                    .arg(round)
                                    .arg(now.size())));
            const StoredSettings settings = readSettings(path);
            // The two versions store Tipo 1 and 3, so a default of 0 would mean that the section
            // could not be read.
            QVERIFY(settings.tipo == 1 || settings.tipo == 3);
        }
    }
};

// Builds main around a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
