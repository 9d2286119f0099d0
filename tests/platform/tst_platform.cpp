// The system tools on this desktop: the file manager on a folder, the serial device list,
// and the COM port database that is not there.
#include "common/fakesysfs.h"
#include "platform/platform.h"
#include "platform/unix_paths.h"
#include "platform/windows_paths.h"
#include "standin_xdg_open.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before set() overwrites it. An absent value
    // unsets the variable, while an empty one sets it to empty. The same difference is kept for
    // what was there before.
    ScopedEnv(const char *name, const std::optional<QByteArray> &value)
        : m_name(name),
          m_old(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                : std::nullopt) {
        set(value);
    }
    // A variable that was unset before is unset again, not left empty. This also runs when a
    // failing check returns early from a test, so one row's environment never reaches the next.
    ~ScopedEnv() { set(m_old); }

private:
    void set(const std::optional<QByteArray> &value) {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    // Only the pointer is kept, not the text, so the name must outlive the object. Callers pass
    // string literals.
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// The mask keeps the permission bits together with the set-user-ID, set-group-ID and sticky bits,
// so a comparison with 0700 also proves those three are clear. A path that cannot be examined
// gives -1, which equals no mode, so the comparing check fails.
int modeOf(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
} // namespace

// Qt Test stores column values by metatype, so the vector must be declared here before
// deviceListText_data() adds it as a column and QFETCH reads it back.
Q_DECLARE_METATYPE(std::vector<platform::SerialDevice>)

class TstPlatform : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
    // itself: it fills the table for the slot of the same name without the suffix, which then runs
    // once for each row.
    void fileManagerGetsFolderAsOneArgument_data();
    void fileManagerGetsFolderAsOneArgument();
    void missingFileManagerIsNotReported();
    void applicationFolderIsTheExecutablesFolder();
    void userSettingsFolder_data();
    void userSettingsFolder();
    void installedProgramFolder_data();
    void installedProgramFolder();
    void settingsFolder_data();
    void settingsFolder();
    void dataFolder_data();
    void dataFolder();
    void fileFolder_data();
    void fileFolder();
    void deviceAccess_data();
    void deviceAccess();
    void deviceListText_data();
    void deviceListText();
    void serialDevicesAsSysfsListsThem();
    void deviceManagerListsTheSystemsDevices();
    void comDatabaseResetExplainsThereIsNone();
    void windowsModuleFolder_data();
    void windowsModuleFolder();
    void windowsQuotedArgument_data();
    void windowsQuotedArgument();
    void windowsExplorerCommandLine_data();
    void windowsExplorerCommandLine();
};

void TstPlatform::fileManagerGetsFolderAsOneArgument_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("blanks") << QStringLiteral("/home/técnico/Teste Serial/Versão 1.0");
    QTest::newRow("root") << QStringLiteral("/");
    // The blanks at the start and end of the last component are part of the name, so trimming or
    // splitting the path anywhere on the way would show as a different argument.
    QTest::newRow("leading and trailing blanks") << QStringLiteral("/opt/ testeserial ");
    // Nothing in the folder reaches a shell: quotes, separators and substitutions stay text.
    QTest::newRow("shell characters") << QStringLiteral("/tmp/a'b\"c;d|e&f $(touch pwned) `id` *");
}

void TstPlatform::fileManagerGetsFolderAsOneArgument() {
    QFETCH(QString, folder);
    StandInXdgOpen xdgOpen;
    QVERIFY(xdgOpen.isValid());
    // An empty result means there is no message for the user. It does not prove that the program
    // has run, which is what the wait below is for.
    QVERIFY(!platform::openFileManager(folder.toStdString()).has_value());
    QTRY_VERIFY_WITH_TIMEOUT(xdgOpen.arguments().has_value(), 10000);
    // The whole list is compared: a folder split at its blanks would give several entries, and an
    // added option would give one more.
    QCOMPARE(*xdgOpen.arguments(), QStringList{folder});
    // The "shell characters" row names a file that the substitution would create in the current
    // folder. Its absence shows that the text was passed on and not executed.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

// PATH holds just the empty temporary folder here, so the lookup of xdg-open has to fail. The call
// must still return no message.
void TstPlatform::missingFileManagerIsNotReported() {
    StandInXdgOpen noXdgOpen(false);
    QVERIFY(noXdgOpen.isValid());
    QVERIFY(!platform::openFileManager("/tmp").has_value());
}

// The expected value comes from Qt's own knowledge of the running executable. absolutePath() has
// no trailing slash, so the platform function must not return one either.
void TstPlatform::applicationFolderIsTheExecutablesFolder() {
    const QString folder = QString::fromStdString(platform::applicationFolder());
    QCOMPARE(folder, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}

void TstPlatform::userSettingsFolder_data() {
    QTest::addColumn<QByteArray>("xdgConfigHome"); // "-": unset
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("folder");
    QTest::newRow("XDG_CONFIG_HOME set") << QByteArray("/home/ana/.cfg") << "/home/ana"
                                         << "/home/ana/.cfg/testeserial";
    QTest::newRow("unset: ~/.config") << QByteArray("-") << "/home/ana"
                                      << "/home/ana/.config/testeserial";
    QTest::newRow("empty counts as unset") << QByteArray("") << "/home/ana"
                                           << "/home/ana/.config/testeserial";
    QTest::newRow("a relative path is ignored") << QByteArray("cfg") << "/home/ana"
                                                << "/home/ana/.config/testeserial";
    // Both slashes at the end go before the program's folder is added, so the result has a single
    // separator. The home folder plays no part in this row, since XDG_CONFIG_HOME is absolute.
    QTest::newRow("trailing slashes") << QByteArray("/home/ana/.cfg//") << "/home/ana/"
                                      << "/home/ana/.cfg/testeserial";
    // Home is nothing but a slash here, so plain joining would give "//.config/testeserial".
    QTest::newRow("home at the root") << QByteArray("-") << "/"
                                      << "/.config/testeserial";
    // With neither variable usable the answer is an empty string, not a path relative to the
    // current folder.
    QTest::newRow("nothing known") << QByteArray("-") << ""
                                   << "";
    // An empty home does no harm as long as XDG_CONFIG_HOME gives an absolute folder.
    QTest::newRow("blanks and accents") << QByteArray("/home/técnico/Minhas configurações") << ""
                                        << "/home/técnico/Minhas configurações/testeserial";
}

void TstPlatform::userSettingsFolder() {
    QFETCH(QByteArray, xdgConfigHome);
    QFETCH(QString, home);
    QFETCH(QString, folder);
    // A null pointer stands for an unset variable, as getenv() would report it, and differs from a
    // pointer to an empty string. The pointer refers to the fetched byte array, which lives until
    // the test returns.
    const char *xdg = xdgConfigHome == "-" ? nullptr : xdgConfigHome.constData();
    QCOMPARE(QString::fromStdString(platform::userSettingsFolder(xdg, home.toStdString())), folder);
}

void TstPlatform::installedProgramFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("installed");
    QTest::newRow("/usr/bin") << "/usr/bin" << true;
    QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
    QTest::newRow("/bin") << "/bin" << true;
    // The prefix itself counts as installed, not just the folders below it.
    QTest::newRow("/usr") << "/usr" << true;
    QTest::newRow("a build folder") << "/home/ana/testeserial/build/src/app" << false;
    // The match is on whole path components: "/usrdata" begins with the characters "/usr" but is
    // another folder.
    QTest::newRow("a name that only starts like /usr") << "/usrdata/testeserial" << false;
    QTest::newRow("a USB stick") << "/media/ana/PENDRIVE/TesteSerial" << false;
    // Programs under /opt sit in a folder of their own, and the expected answer treats them like a
    // copy the user placed there.
    QTest::newRow("/opt") << "/opt/testeserial" << false;
}

void TstPlatform::installedProgramFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, installed);
    QCOMPARE(platform::installedProgramFolder(folder.toStdString()), installed);
}

void TstPlatform::settingsFolder_data() {
    QTest::addColumn<QString>(
        "executableFolder"); // below the test's temporary folder, or "/usr/bin"
    QTest::addColumn<int>("executableFolderMode"); // 0: as made
    QTest::addColumn<QString>("xdgConfigHome");    // below the temporary folder; "-": unset
    QTest::addColumn<QString>("expected");         // below the temporary folder; "=": beside
    QTest::newRow("a writable folder keeps its settings") << "app" << 0 << "xdg"
                                                          << "=";
    // The expected folder does not depend on who runs the test. Even the superuser, who could
    // write in /usr/bin, is sent to the user's folder because of where the program is.
    QTest::newRow("installed in /usr/bin: the user's folder") << "/usr/bin" << 0 << "xdg"
                                                              << "xdg/testeserial";
    QTest::newRow("installed, XDG_CONFIG_HOME unset: ~/.config") << "/usr/bin" << 0 << "-"
                                                                 << "home/.config/testeserial";
    // The superuser may write anywhere, so for it the folder stays where it is.
    QTest::newRow("a folder this user may not write")
        << "app" << 0555 << "xdg" << (::geteuid() == 0 ? "=" : "xdg/testeserial");
}

// The rule in the running system: the folder is asked of the system, and the user's folder is
// made, for the user alone, when it is needed.
void TstPlatform::settingsFolder() {
    QFETCH(QString, executableFolder);
    QFETCH(int, executableFolderMode);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An absolute folder is used as it stands and is neither created nor given another mode. The
    // others are placed inside the temporary folder, so they vanish with it.
    const QString app =
        executableFolder.startsWith(u'/') ? executableFolder : dir.filePath(executableFolder);
    if (!executableFolder.startsWith(u'/'))
        QVERIFY(QDir().mkpath(app));
    // Mode 0555 takes the write permission away from the owner too, which is the user running the
    // test. The superuser is not held back by it, hence the two expectations in that row.
    if (executableFolderMode)
        QVERIFY(::chmod(QFile::encodeName(app).constData(), mode_t(executableFolderMode)) == 0);
    // Both variables point below the temporary folder, so the folders the test causes to be made
    // land there and not among the real user's settings.
    const ScopedEnv xdg("XDG_CONFIG_HOME",
                        xdgConfigHome == "-"
                            ? std::nullopt
                            : std::optional(QFile::encodeName(dir.filePath(xdgConfigHome))));
    const ScopedEnv home("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));

    const QString folder = QString::fromStdString(platform::settingsFolder(app.toStdString()));
    // The mode is put back before the checks, because a failing QCOMPARE returns from the function
    // at once and would skip it.
    if (executableFolderMode)
        ::chmod(QFile::encodeName(app).constData(), 0755);

    QCOMPARE(folder, expected == "=" ? app : dir.filePath(expected));
    // With "=" the settings stay beside the executable and no folder is made, so there is nothing
    // more to check. In the other rows the folder must exist by the time settingsFolder() returns.
    if (expected != "=") {
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(modeOf(folder), 0700);
        // The parent did not exist either: it is "xdg" or "home/.config", depending on the row. It
        // must be closed to other users as well, not just the last folder of the path.
        QCOMPARE(modeOf(QFileInfo(folder).path()), 0700); // made too
    }
}

void TstPlatform::dataFolder_data() {
    QTest::addColumn<QString>("executableFolder"); // below the temporary folder, or absolute
    QTest::addColumn<QString>("userDirs");         // XDG_DOCUMENTS_DIR line; "-": no file
    QTest::addColumn<QString>("expected");         // below the temporary folder; "=": settings
    // The expected answer is the settings folder itself, with no subfolder added.
    QTest::newRow("a copy of the user's: beside its settings") << "app"
                                                               << "-"
                                                               << "=";
    // Without a user-dirs.dirs file the folder falls back to "Documents" below HOME.
    QTest::newRow("installed: the user's Documents") << "/usr/bin"
                                                     << "-"
                                                     << "home/Documents/TesteSerial";
    // The line is written as the file holds it, with $HOME unexpanded. The expected path shows
    // that it is replaced by the HOME set for this test.
    QTest::newRow("installed: Documents in the user's language")
        << "/usr/bin"
        << "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\""
        << "home/Documentos/TesteSerial";
    // The file is present and readable here but must not matter: a program outside the system
    // folders keeps its data with its settings.
    QTest::newRow("a copy of the user's with its Documents set")
        << "app"
        << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\""
        << "=";
}

// Where "Relatórios" and "Roteiros" are by default; the settings folder is whatever it is.
void TstPlatform::dataFolder() {
    QFETCH(QString, executableFolder);
    QFETCH(QString, userDirs);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Unlike in settingsFolder(), the folder is not created, nor is the settings folder below. The
    // answer has to come from the paths alone.
    const QString app =
        executableFolder.startsWith(u'/') ? executableFolder : dir.filePath(executableFolder);
    const QString settings = dir.filePath(QStringLiteral("settings"));
    const ScopedEnv home("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    const ScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("xdg"))));
    if (userDirs != "-") {
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("xdg"))));
        // The file object is local to this block, so it is flushed and closed before dataFolder()
        // looks for the line.
        QFile file(dir.filePath(QStringLiteral("xdg/user-dirs.dirs")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userDirs.toUtf8() + "\n");
    }
    const QString folder =
        QString::fromStdString(platform::dataFolder(app.toStdString(), settings.toStdString()));
    QCOMPARE(folder, expected == "=" ? settings : dir.filePath(expected));
}

void TstPlatform::fileFolder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::newRow("beside the executable") << "/home/ana/TesteSerial/Config.ini"
                                           << "/home/ana/TesteSerial";
    QTest::newRow("the user's folder") << "/home/ana/.config/testeserial/Config.ini"
                                       << "/home/ana/.config/testeserial";
    // The slash is kept when it is the whole folder. Cutting the path before its last slash would
    // leave an empty string.
    QTest::newRow("at the root") << "/Config.ini"
                                 << "/";
    QTest::newRow("blanks") << "/media/ana/Teste Serial/Config.ini"
                            << "/media/ana/Teste Serial";
}

void TstPlatform::fileFolder() {
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QCOMPARE(QString::fromStdString(platform::fileFolder(file.toStdString())), folder);
}

void TstPlatform::deviceAccess_data() {
    QTest::addColumn<bool>("ownGroup"); // else a group this process is not in (superuser only)
    QTest::addColumn<int>("mode");
    QTest::newRow("own group, the group may read and write") << true << 0660;
    QTest::newRow("another group, the group may read and write") << false << 0660;
    QTest::newRow("another group, the group may only write") << false << 0620;
}

// What the system says about a device: its group by name, and whether this process and its
// user have that group. A file stands for the device: only its owner and mode count.
void TstPlatform::deviceAccess() {
    QFETCH(bool, ownGroup);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    gid_t group = ::getegid();
    if (!ownGroup) {
        // An ordinary user runs just the "own group" row. The other two are skipped, since giving
        // a file to a foreign group takes the superuser.
        if (::geteuid() != 0)
            QSKIP("only the superuser can give a file a group it is not in");
        // A group that neither this process nor its user belongs to.
        const passwd *user = ::getpwuid(::getuid());
        QVERIFY(user);
        // The count works both ways: it goes in as the room in the vector and comes back as the
        // number of groups found. The call returns -1 when the room is too small, and the check
        // then stops the test.
        int count = 256;
        std::vector<gid_t> userGroups(count);
        QVERIFY(::getgrouplist(user->pw_name, user->pw_gid, userGroups.data(), &count) >= 0);
        userGroups.resize(count);
        // Zero means "none found yet". The search starts at 1, so it cannot be mistaken for a
        // candidate.
        group = 0;
        // A candidate must exist in the group database, because its name is looked up again below,
        // and must be missing from the user's list. The first match ends the loop.
        for (gid_t candidate = 1; candidate < 1000 && !group; ++candidate)
            if (::getgrgid(candidate) &&
                std::find(userGroups.begin(), userGroups.end(), candidate) == userGroups.end())
                group = candidate;
        QVERIFY2(group, "no group to give the file");
        // An owner of -1 leaves the owner unchanged, so the group is all that differs from the
        // other case.
        QVERIFY(::chown(QFile::encodeName(device).constData(), uid_t(-1), group) == 0);
    }
    // The mode is set explicitly, so the umask in force when the file was created has no
    // influence.
    QVERIFY(::chmod(QFile::encodeName(device).constData(), mode_t(mode)) == 0);

    const auto access = platform::deviceAccess(device.toStdString());
    QVERIFY(access.has_value());
    QCOMPARE(QString::fromStdString(access->user),
             QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name));
    QCOMPARE(QString::fromStdString(access->group),
             QString::fromLocal8Bit(::getgrgid(group)->gr_name));
    // Opening a port needs both reading and writing, so 0660 is enough and 0620 is not. Group 0 is
    // expected to give false whatever the mode, which matters when the test runs with that group
    // as its own.
    QCOMPARE(access->groupMayOpen, group != 0 && mode == 0660);
    QCOMPARE(access->sessionHasGroup, ownGroup);
    // The file keeps the group it was created with, compared here with the process's real group.
    // When the real and effective groups differ, the user is not expected to have it.
    QCOMPARE(access->userInGroup, ownGroup && ::getgid() == group);

    // A device that is not there: only the user is known.
    const auto missing =
        platform::deviceAccess(dir.filePath(QStringLiteral("ttyNada")).toStdString());
    // A missing device still gives a result, not an empty optional: the group is an empty string
    // and access through a group is denied.
    QVERIFY(missing.has_value());
    QVERIFY(missing->group.empty());
    QVERIFY(!missing->groupMayOpen);
}

void TstPlatform::deviceListText_data() {
    using platform::SerialDevice;
    QTest::addColumn<std::vector<SerialDevice>>("devices");
    QTest::addColumn<QString>("text");

    const SerialDevice adapter{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403,
                               0x6001,         "A50285BI"};
    // Empty texts and absent identifiers mean "not known". The rows below expect no line at all
    // for them, not a label with nothing after it.
    const SerialDevice onboard{"/dev/ttyS0", "", "", std::nullopt, std::nullopt, ""};

    QTest::newRow("none") << std::vector<SerialDevice>{}
                          << QStringLiteral("Nenhum dispositivo serial foi encontrado.");
    QTest::newRow("USB adapter, everything known")
        << std::vector<SerialDevice>{adapter}
        << QStringLiteral("Dispositivos seriais encontrados: 1\n"
                          "\n"
                          "/dev/ttyUSB0\n"
                          "    Descrição: FT232R USB UART\n"
                          "    Fabricante: FTDI\n"
                          "    Fornecedor USB (VID): 0403\n"
                          "    Produto USB (PID): 6001\n"
                          "    Número de série: A50285BI");
    QTest::newRow("port with nothing known but its path")
        << std::vector<SerialDevice>{onboard}
        << QStringLiteral("Dispositivos seriais encontrados: 1\n\n/dev/ttyS0");
    // Sorting by path would put /dev/ttyS0 first. A blank line separates the devices, and no line
    // break follows the last one.
    QTest::newRow("order as reported, not sorted")
        << std::vector<SerialDevice>{SerialDevice{"/dev/ttyUSB1", "", "", {}, {}, ""}, onboard}
        << QStringLiteral("Dispositivos seriais encontrados: 2\n\n/dev/ttyUSB1\n\n/dev/ttyS0");
    // An identifier of zero is a known value and is printed as 0000, while an absent one leaves
    // its line out. Letters come out in lower case, so 0xFFFF reads ffff and 0x1A86 reads 1a86.
    QTest::newRow("identifiers in four hex digits, either alone")
        << std::vector<SerialDevice>{SerialDevice{"/dev/ttyACM0", "", "", 0x0000, {}, ""},
                                     SerialDevice{"/dev/ttyACM1", "", "", {}, 0xFFFF, ""},
                                     SerialDevice{"/dev/ttyACM2", "", "", 0x1A86, 0x7523, ""}}
        << QStringLiteral("Dispositivos seriais encontrados: 3\n"
                          "\n"
                          "/dev/ttyACM0\n"
                          "    Fornecedor USB (VID): 0000\n"
                          "\n"
                          "/dev/ttyACM1\n"
                          "    Produto USB (PID): ffff\n"
                          "\n"
                          "/dev/ttyACM2\n"
                          "    Fornecedor USB (VID): 1a86\n"
                          "    Produto USB (PID): 7523");
    // Nothing is escaped or trimmed. The serial number " 0001 " therefore follows its label after
    // two blanks, one from the label and one of its own, and keeps the blank at its end.
    QTest::newRow("texts of the device kept as they are")
        << std::vector<SerialDevice>{SerialDevice{
               "/dev/ttyUSB0", "Conversor USB-Serial Ç", "Fábrica & Cia <1>", {}, {}, " 0001 "}}
        << QStringLiteral("Dispositivos seriais encontrados: 1\n"
                          "\n"
                          "/dev/ttyUSB0\n"
                          "    Descrição: Conversor USB-Serial Ç\n"
                          "    Fabricante: Fábrica & Cia <1>\n"
                          "    Número de série:  0001 ");
}

void TstPlatform::deviceListText() {
    QFETCH(std::vector<platform::SerialDevice>, devices);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(platform::deviceListText(devices)), text);
}

// Each thing the kernel says of a port lands in its own field.
void TstPlatform::serialDevicesAsSysfsListsThem() {
    FakeSysfs sysfs;
    QVERIFY(sysfs.isValid());
    // The values here reappear in the checks below: the first two as hexadecimal text turned into
    // numbers, so "0403" becomes 0x0403, the other three unchanged.
    sysfs.usbDevice("1-1", {"0403", "6015", "FT231X USB UART", "FTDI", "DN05KQ2T"});
    sysfs.usbSerial("ttyUSB0", "1-1");
    sysfs.uart("ttyS0", 4, "pnp0/00:04");
    // This port differs from ttyS0 in its number and parent, and it must not be listed. The same
    // goes for tty1 below, so two of the four entries remain.
    sysfs.uart("ttyS1", 0, "platform/serial8250");
    sysfs.kernelTerminal("tty1");

    // Passing the made-up root keeps the ports of the machine running the test out of the result.
    const auto devices = platform::serialDevices(sysfs.root().toStdString());
    // The size is checked before any element is used: on a mismatch the test returns here and
    // never indexes past the end. ttyS0 is expected first although ttyUSB0 was set up before it.
    QCOMPARE(devices.size(), std::size_t(2));
    QCOMPARE(devices[0].path, "/dev/ttyS0");
    QCOMPARE(devices[0].product, "");
    QCOMPARE(devices[0].manufacturer, "");
    QVERIFY(!devices[0].vendorId);
    QVERIFY(!devices[0].productId);
    QCOMPARE(devices[0].serialNumber, "");
    QCOMPARE(devices[1].path, "/dev/ttyUSB0");
    QCOMPARE(devices[1].product, "FT231X USB UART");
    QCOMPARE(devices[1].manufacturer, "FTDI");
    QCOMPARE(devices[1].vendorId, std::optional<std::uint16_t>(0x0403));
    QCOMPARE(devices[1].productId, std::optional<std::uint16_t>(0x6015));
    QCOMPARE(devices[1].serialNumber, "DN05KQ2T");
}

void TstPlatform::deviceManagerListsTheSystemsDevices() {
    const auto message = platform::openDeviceManager();
    QVERIFY(message.has_value());
    QCOMPARE(QString::fromStdString(message->caption), QStringLiteral("Gerenciador Dispositivo"));
    // The expected text is built from a second listing of the real system, so the test holds on a
    // machine with any number of ports, including none.
    QCOMPARE(message->text, platform::deviceListText(platform::serialDevices()));
}

void TstPlatform::comDatabaseResetExplainsThereIsNone() {
    const auto message = platform::resetComDatabase();
    QVERIFY(message.has_value());
    QCOMPARE(QString::fromStdString(message->caption), QStringLiteral("Limpa Lista COM"));
    // Just the opening sentence is fixed, so the text after it may change without touching this
    // test.
    QVERIFY(QString::fromStdString(message->text)
                .startsWith(QStringLiteral("Este sistema não mantém um banco de dados de portas "
                                           "COM: não há nada a limpar.")));
}

// The Windows tools' text work, checked here since it is the same on every system.
void TstPlatform::windowsModuleFolder_data() {
    QTest::addColumn<QString>("modulePath");
    QTest::addColumn<QString>("folder");
    // The backslash at the end stays part of the folder, so a file name can be appended directly.
    QTest::newRow("folder with blanks") << R"(C:\Programas\Teste Serial\testeserial.exe)"
                                        << R"(C:\Programas\Teste Serial\)";
    QTest::newRow("root of a drive") << R"(C:\testeserial.exe)"
                                     << R"(C:\)";
    // The colon ends the folder when there is no backslash. Adding one would change the meaning
    // from the drive's current folder to its root.
    QTest::newRow("drive without folder") << R"(D:testeserial.exe)"
                                          << R"(D:)";
    QTest::newRow("network share") << R"(\\servidor\pasta\testeserial.exe)"
                                   << R"(\\servidor\pasta\)";
    QTest::newRow("no folder") << R"(testeserial.exe)" << QString();
}

void TstPlatform::windowsModuleFolder() {
    QFETCH(QString, modulePath);
    QFETCH(QString, folder);
    QCOMPARE(QString::fromStdString(platform::moduleFolder(modulePath.toStdString())), folder);
}

void TstPlatform::windowsQuotedArgument_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("blanks") << R"(C:\Teste Serial)"
                            << R"("C:\Teste Serial")";
    // An empty argument needs its pair of quotes, or it would disappear from the command line.
    QTest::newRow("empty") << QString() << R"("")";
    QTest::newRow("trailing backslash") << R"(C:\x\)"
                                        << R"("C:\x\\")";
    QTest::newRow("quote") << R"(a"b)"
                           << R"("a\"b")";
    // Backslashes before a quote are doubled, and the quote gets one of its own. The single
    // backslash in the argument therefore becomes three.
    QTest::newRow("backslash before a quote") << R"(a\"b)"
                                              << R"("a\\\"b")";
    // Backslashes that no quote follows are literal, so the pair that opens a network path must
    // not be doubled.
    QTest::newRow("backslashes elsewhere kept") << R"(\\s\p q)"
                                                << R"("\\s\p q")";
}

void TstPlatform::windowsQuotedArgument() {
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(QString::fromStdString(platform::quoteArgument(argument.toStdString())), quoted);
}

void TstPlatform::windowsExplorerCommandLine_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("commandLine");
    // The backslash at the end is dropped before quoting, which leaves nothing to double before
    // the closing quote.
    QTest::newRow("folder with blanks") << R"(C:\Programas\Teste Serial\)"
                                        << R"(explorer.exe "C:\Programas\Teste Serial")";
    // A drive's root must keep its backslash, since C: alone means the current folder of that
    // drive. It is passed without quotes.
    QTest::newRow("root of a drive") << R"(C:\)"
                                     << R"(explorer.exe C:\)";
    QTest::newRow("comma, which Explorer reads as a switch separator")
        << R"(C:\Apps\Teste,Serial\)"
        << R"(explorer.exe "C:\Apps\Teste,Serial")";
    QTest::newRow("network share") << R"(\\servidor\pasta com espaço\)"
                                   << R"(explorer.exe "\\servidor\pasta com espaço")";
    // The quotes do not depend on blanks: in these rows the root of a drive is the one folder that
    // goes without them.
    QTest::newRow("folder without blanks") << R"(C:\Programas\)"
                                           << R"(explorer.exe "C:\Programas")";
}

void TstPlatform::windowsExplorerCommandLine() {
    QFETCH(QString, folder);
    QFETCH(QString, commandLine);
    QCOMPARE(QString::fromStdString(platform::explorerCommandLine(folder.toStdString())),
             commandLine);
}

// This main function creates a QCoreApplication, so the tests need no display, and
// applicationFilePath() has the application object it relies on.
QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
