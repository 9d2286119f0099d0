// The system tools on this desktop: the file manager on a folder, the serial device list,
// and the COM port database that is not there.
#include "platform/platform.h"
#include "platform/windows_paths.h"
#include "standin_xdg_open.h"

#include <QDir>
#include <QTest>

Q_DECLARE_METATYPE(std::vector<platform::SerialDevice>)

class TstPlatform : public QObject {
    Q_OBJECT
private slots:
    void fileManagerGetsFolderAsOneArgument_data();
    void fileManagerGetsFolderAsOneArgument();
    void missingFileManagerIsNotReported();
    void applicationFolderIsTheExecutablesFolder();
    void deviceListText_data();
    void deviceListText();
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
    QTest::newRow("leading and trailing blanks") << QStringLiteral("/opt/ testeserial ");
    // Nothing in the folder reaches a shell: quotes, separators and substitutions stay text.
    QTest::newRow("shell characters") << QStringLiteral("/tmp/a'b\"c;d|e&f $(touch pwned) `id` *");
}

void TstPlatform::fileManagerGetsFolderAsOneArgument() {
    QFETCH(QString, folder);
    StandInXdgOpen xdgOpen;
    QVERIFY(xdgOpen.isValid());
    QVERIFY(!platform::openFileManager(folder.toStdString()).has_value());
    QTRY_VERIFY_WITH_TIMEOUT(xdgOpen.arguments().has_value(), 10000);
    QCOMPARE(*xdgOpen.arguments(), QStringList{folder});
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

void TstPlatform::missingFileManagerIsNotReported() {
    StandInXdgOpen noXdgOpen(false);
    QVERIFY(noXdgOpen.isValid());
    QVERIFY(!platform::openFileManager("/tmp").has_value());
}

void TstPlatform::applicationFolderIsTheExecutablesFolder() {
    const QString folder = QString::fromStdString(platform::applicationFolder());
    QCOMPARE(folder, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}

void TstPlatform::deviceListText_data() {
    using platform::SerialDevice;
    QTest::addColumn<std::vector<SerialDevice>>("devices");
    QTest::addColumn<QString>("text");

    const SerialDevice adapter{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403,
                               0x6001,         "A50285BI"};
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
    QTest::newRow("order as reported, not sorted")
        << std::vector<SerialDevice>{SerialDevice{"/dev/ttyUSB1", "", "", {}, {}, ""}, onboard}
        << QStringLiteral("Dispositivos seriais encontrados: 2\n\n/dev/ttyUSB1\n\n/dev/ttyS0");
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

void TstPlatform::deviceManagerListsTheSystemsDevices() {
    const auto message = platform::openDeviceManager();
    QVERIFY(message.has_value());
    QCOMPARE(QString::fromStdString(message->caption), QStringLiteral("Gerenciador Dispositivo"));
    QCOMPARE(message->text, platform::deviceListText(platform::serialDevices()));
}

void TstPlatform::comDatabaseResetExplainsThereIsNone() {
    const auto message = platform::resetComDatabase();
    QVERIFY(message.has_value());
    QCOMPARE(QString::fromStdString(message->caption), QStringLiteral("Limpa Lista COM"));
    QVERIFY(QString::fromStdString(message->text)
                .startsWith(QStringLiteral("Este sistema não mantém um banco de dados de portas "
                                           "COM: não há nada a limpar.")));
}

// The Windows tools' text work, checked here since it is the same on every system.
void TstPlatform::windowsModuleFolder_data() {
    QTest::addColumn<QString>("modulePath");
    QTest::addColumn<QString>("folder");
    QTest::newRow("folder with blanks") << R"(C:\Programas\Teste Serial\testeserial.exe)"
                                        << R"(C:\Programas\Teste Serial\)";
    QTest::newRow("root of a drive") << R"(C:\testeserial.exe)"
                                     << R"(C:\)";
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
    QTest::newRow("empty") << QString() << R"("")";
    QTest::newRow("trailing backslash") << R"(C:\x\)"
                                        << R"("C:\x\\")";
    QTest::newRow("quote") << R"(a"b)"
                           << R"("a\"b")";
    QTest::newRow("backslash before a quote") << R"(a\"b)"
                                              << R"("a\\\"b")";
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
    QTest::newRow("folder with blanks") << R"(C:\Programas\Teste Serial\)"
                                        << R"(explorer.exe "C:\Programas\Teste Serial")";
    QTest::newRow("root of a drive") << R"(C:\)"
                                     << R"(explorer.exe C:\)";
    QTest::newRow("comma, which Explorer reads as a switch separator")
        << R"(C:\Apps\Teste,Serial\)"
        << R"(explorer.exe "C:\Apps\Teste,Serial")";
    QTest::newRow("network share") << R"(\\servidor\pasta com espaço\)"
                                   << R"(explorer.exe "\\servidor\pasta com espaço")";
    QTest::newRow("folder without blanks") << R"(C:\Programas\)"
                                           << R"(explorer.exe "C:\Programas")";
}

void TstPlatform::windowsExplorerCommandLine() {
    QFETCH(QString, folder);
    QFETCH(QString, commandLine);
    QCOMPARE(QString::fromStdString(platform::explorerCommandLine(folder.toStdString())),
             commandLine);
}

QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
