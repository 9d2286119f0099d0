// The system tools on this desktop: the file manager on a folder, the serial device list,
// and the COM port database that is not there.
#include "platform/platform.h"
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

QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
