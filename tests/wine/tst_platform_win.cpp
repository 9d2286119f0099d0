// Where an installed copy keeps its reports and scripts, against a real registry and a real
// user profile (Wine's): the user's Documents, as SHGetKnownFolderPath names it, for the copy in
// the folder the installer recorded among the installed programs; the settings folder for any
// other copy. And the menu's tools: "Limpa Lista COM" says it is done, or why not; "Gerenciador
// Dispositivo" says what it tried when the Device Manager cannot be started.
#include "core/errors.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace {
const wchar_t *const kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TesteSerial";

// The entry the installer writes; an empty folder removes it.
void recordInstall(const QString &folder) {
    if (folder.isEmpty()) {
        RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
        return;
    }
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0, KEY_SET_VALUE,
                             nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    const std::wstring value = folder.toStdWString();
    const LONG result = RegSetValueExW(key, L"InstallLocation", 0, REG_SZ,
                                       reinterpret_cast<const BYTE *>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    QCOMPARE(result, LONG(ERROR_SUCCESS));
}

QString documents() {
    PWSTR path = nullptr;
    QString folder;
    if (SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return folder;
}
} // namespace

class TstPlatformWin : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { recordInstall({}); }
    void dataFolder_data();
    void dataFolder();
    void comDatabaseReset();
    void deviceManagerThatCannotStart();
};

void TstPlatformWin::dataFolder_data() {
    QTest::addColumn<QString>("recorded"); // the installer's folder; "=": this program's
    QTest::addColumn<bool>("installed");
    const QString app = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    QTest::newRow("not installed") << QString() << false;
    QTest::newRow("installed here") << app << true;
    QTest::newRow("installed here, other letter case, trailing backslash")
        << app.toUpper() + u'\\' << true;
    QTest::newRow("installed elsewhere: this is a copy")
        << app + QStringLiteral("\\outra") << false;
}

void TstPlatformWin::dataFolder() {
    QFETCH(QString, recorded);
    QFETCH(bool, installed);
    recordInstall(recorded);
    const QString settings = QCoreApplication::applicationDirPath();
    const QString folder = QString::fromStdString(platform::dataFolder(
        QCoreApplication::applicationDirPath().toStdString(), settings.toStdString()));
    if (!installed) {
        QCOMPARE(folder, settings);
        return;
    }
    const QString mine = documents();
    // The prefix's user folder: C:\users\<name>\Documents.
    QVERIFY2(mine.contains(QStringLiteral("\\users\\"), Qt::CaseInsensitive), qPrintable(mine));
    QCOMPARE(folder, mine + QStringLiteral("\\TesteSerial"));
}

namespace {
const wchar_t *const kArbiter = L"SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";
}

void TstPlatformWin::comDatabaseReset() {
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kArbiter, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
             LONG(ERROR_SUCCESS));
    const BYTE full[32] = {0xFF, 0xFF, 0xFF};
    QCOMPARE(RegSetValueExW(key, L"ComDB", 0, REG_BINARY, full, sizeof full), LONG(ERROR_SUCCESS));
    const std::optional<platform::ToolMessage> message = platform::resetComDatabase();
    BYTE stored[64] = {};
    DWORD size = sizeof stored;
    QCOMPARE(RegQueryValueExW(key, L"ComDB", nullptr, nullptr, stored, &size), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(stored), int(size)),
             QByteArray(1, '\x0F') + QByteArray(31, '\0'));
    QVERIFY(message);
    QCOMPARE(QString::fromStdString(message->caption), QStringLiteral("Limpa Lista COM"));
    QVERIFY2(QString::fromStdString(message->text)
                 .startsWith(QStringLiteral("A lista de portas COM foi limpa")),
             message->text.c_str());

    // No database to write: the Portuguese line first, then the system's words.
    QCOMPARE(RegDeleteKeyW(HKEY_LOCAL_MACHINE, kArbiter), LONG(ERROR_SUCCESS));
    QString failure;
    try {
        platform::resetComDatabase();
    } catch (const ERegistryException &e) {
        failure = QString::fromStdString(e.what());
    }
    QVERIFY2(failure.startsWith(QStringLiteral("Não foi possível limpar a lista de portas COM: ")),
             qPrintable(failure));
    QVERIFY2(failure.endsWith(QStringLiteral("\nFailed to set data for 'ComDB'")),
             qPrintable(failure));
}

// Wine has no Device Manager: what a Windows without it (or with its console blocked by a
// policy) shows.
void TstPlatformWin::deviceManagerThatCannotStart() {
    const std::optional<platform::ToolMessage> message = platform::openDeviceManager();
    QVERIFY(message);
    QCOMPARE(QString::fromStdString(message->caption), QStringLiteral("Gerenciador Dispositivo"));
    const QString text = QString::fromStdString(message->text);
    QVERIFY2(
        text.startsWith(QStringLiteral("Não foi possível abrir o Gerenciador de "
                                       "Dispositivos: o Windows não iniciou devmgmt.msc nem ")),
        qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\\mmc.exe devmgmt.msc"), Qt::CaseInsensitive),
             qPrintable(text));
    // The system's own text on the second line, with its code.
    const QStringList lines = text.split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).contains(QStringLiteral("(código ")), qPrintable(text));
}

QTEST_MAIN(TstPlatformWin)
#include "tst_platform_win.moc"
