// The system's port source: what the list says beside each port, which of the kernel's
// terminals it lists and in what order, from a sysfs of the test's own and from this machine's.
#include "common/fakesysfs.h"
#include "serial/portsource.h"
#include "serial/sysfsports_linux.h"

#include <QTest>

#include <functional>

using Build = std::function<void(FakeSysfs &)>;
// Lets a data row carry a function that builds its own sysfs. The rows are made before the test
// runs, so they hold the recipe and not the tree.
Q_DECLARE_METATYPE(Build)

namespace {
// The order is vendor id, product id, product, manufacturer, serial number. The ids are
// hexadecimal text without a prefix.
const UsbStrings ftdi{"0403", "6001", "FT232R USB UART", "FTDI", "A50285BI"};
const UsbStrings pico{"2e8a", "000a", "Pico", "Raspberry Pi", "E66058388B4E2A2E"};
const UsbStrings cp2102{"10c4", "ea60", "CP2102 USB to UART Bridge Controller", "Silicon Labs", ""};
// Gives identifiers but no text, for the case where a USB device is found and there is still
// nothing to show beside the port.
const UsbStrings ch340{"1a86", "7523", "", "", ""};
// Has strings of its own, so that taking them from the hub instead of the adapter behind it would
// show in the result.
const UsbStrings hub{"05e3", "0610", "USB2.0 Hub", "GenesysLogic", ""};

// "path: description" as the port box has them, the path alone when nothing is known.
QStringList listed(PortSource &source) {
    QStringList ports;
    // The callback writes to a local list by reference, so it counts on listPorts having made its
    // calls by the time it returns.
    source.listPorts([&ports](const ListedPort &port) {
        ports << QString::fromStdString(port.name) +
                     (port.description.empty() ? QString()
                                               : ": " + QString::fromStdString(port.description));
    });
    return ports;
}

// Four hexadecimal digits filled up with zeros: 0x000a gives 000a. A missing id becomes a dash,
// which keeps it apart from an id of 0, shown as 0000.
QString hexId(const std::optional<std::uint16_t> &id) {
    return id ? QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0')) : QStringLiteral("-");
}

// "path | product | manufacturer | serial | vid:pid", absent identifiers as "-".
QStringList fields(const std::vector<SysfsPort> &ports) {
    QStringList lines;
    for (const SysfsPort &port : ports)
        lines << QStringList{QString::fromStdString(port.path),
                             QString::fromStdString(port.product),
                             QString::fromStdString(port.manufacturer),
                             QString::fromStdString(port.serialNumber),
                             hexId(port.vendorId) + ":" + hexId(port.productId)}
                     .join(QStringLiteral(" | "));
    return lines;
}

QString base(const QString &path) {
    // The part after the last slash: /dev/ttyS0 gives ttyS0, the name of its entry in the terminal
    // class.
    return path.section('/', -1);
}
} // namespace

class TstPortSource : public QObject {
    Q_OBJECT
private slots:
    // The description joins product, manufacturer and serial number with a dash. Parts that are
    // empty drop out together with their separator, so there is no dash at either end and no
    // double one.
    void description_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("description");
        QTest::newRow("USB adapter") << "FT232R USB UART"
                                     << "FTDI"
                                     << "A50285BI"
                                     << "FT232R USB UART — FTDI — A50285BI";
        QTest::newRow("no serial number") << "CP2102 USB to UART Bridge Controller"
                                          << "Silicon Labs"
                                          << ""
                                          << "CP2102 USB to UART Bridge Controller — Silicon Labs";
        QTest::newRow("only the maker") << ""
                                        << "Prolific"
                                        << ""
                                        << "Prolific";
        QTest::newRow("a port on the motherboard: nothing known") << ""
                                                                  << ""
                                                                  << ""
                                                                  << "";
        // A maker's text equal to the product adds nothing and is left out, while the serial
        // number after it stays.
        QTest::newRow("the same text twice is said once") << "USB Serial"
                                                          << "USB Serial"
                                                          << "0001"
                                                          << "USB Serial — 0001";
        // Blanks are taken off before a part is judged empty. The serial number here is a single
        // space and must not leave a dash at the end.
        QTest::newRow("blanks around parts") << "  CH340 "
                                             << "\tQinHeng "
                                             << " "
                                             << "CH340 — QinHeng";
    }
    void description() {
        QFETCH(QString, product);
        QFETCH(QString, manufacturer);
        QFETCH(QString, serial);
        QFETCH(QString, description);
        // Both sides pass through UTF-8, which the dash between the parts needs, as it is not an
        // ASCII character.
        QCOMPARE(QString::fromStdString(deviceDescription(
                     product.toStdString(), manufacturer.toStdString(), serial.toStdString())),
                 description);
    }

    // What the port box shows and what the device list reads, from one sysfs.
    void ports_data() {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("fields");

        // Each row builds a tree, then gives the lines of the port box and the fields of the
        // device list expected from it. The USB device is made first and the terminal is then hung
        // from it by the same bus name.
        QTest::newRow("USB-serial adapter: all it says of itself")
            << Build([](FakeSysfs &s) {
                   s.usbDevice("1-1", ftdi);
                   s.usbSerial("ttyUSB0", "1-1");
               })
            << QStringList{"/dev/ttyUSB0: FT232R USB UART — FTDI — A50285BI"}
            << QStringList{"/dev/ttyUSB0 | FT232R USB UART | FTDI | A50285BI | 0403:6001"};
        // An ACM terminal sits at a different depth below its USB device than an adapter's does,
        // so the search for the device cannot count on a fixed number of steps up.
        QTest::newRow("CDC ACM: the tty hangs from the interface")
            << Build([](FakeSysfs &s) {
                   s.usbDevice("1-2", pico);
                   s.acm("ttyACM0", "1-2");
               })
            << QStringList{"/dev/ttyACM0: Pico — Raspberry Pi — E66058388B4E2A2E"}
            << QStringList{"/dev/ttyACM0 | Pico | Raspberry Pi | E66058388B4E2A2E | 2e8a:000a"};
        QTest::newRow("adapter without serial number")
            << Build([](FakeSysfs &s) {
                   s.usbDevice("1-3", cp2102);
                   s.usbSerial("ttyUSB0", "1-3");
               })
            << QStringList{"/dev/ttyUSB0: CP2102 USB to UART Bridge Controller — Silicon Labs"}
            << QStringList{"/dev/ttyUSB0 | CP2102 USB to UART Bridge Controller | Silicon Labs "
                           "|  | 10c4:ea60"};
        // The identifiers are found, but there is no text to describe the port, so the port box
        // shows the bare path while the device list still has 1a86:7523.
        QTest::newRow("adapter with identifiers alone") << Build([](FakeSysfs &s) {
            s.usbDevice("1-4", ch340);
            s.usbSerial("ttyUSB0", "1-4");
        }) << QStringList{"/dev/ttyUSB0"} << QStringList{"/dev/ttyUSB0 |  |  |  | 1a86:7523"};
        // The adapter's folder lies inside the hub's. Going up from the terminal, the search has
        // to stop at the first USB device it meets, which is 1-1.4 and not 1-1.
        QTest::newRow("adapter behind a hub: its own strings, not the hub's")
            << Build([](FakeSysfs &s) {
                   s.usbDevice("1-1", hub);
                   s.usbDevice("1-1/1-1.4", ftdi);
                   s.usbSerial("ttyUSB0", "1-1/1-1.4");
               })
            << QStringList{"/dev/ttyUSB0: FT232R USB UART — FTDI — A50285BI"}
            << QStringList{"/dev/ttyUSB0 | FT232R USB UART | FTDI | A50285BI | 0403:6001"};
        // The serial core makes entries for ports that may not exist, and the type tells them
        // apart: 0 means that no UART was found. ttyS1 to ttyS3 are left out for that reason, and
        // ttyS4 after them is still listed.
        QTest::newRow("serial core ports: those with a UART behind them")
            << Build([](FakeSysfs &s) {
                   s.uart("ttyS0", 4, "pnp0/00:04");
                   for (const char *name : {"ttyS1", "ttyS2", "ttyS3"})
                       s.uart(name, 0, "platform/serial8250");
                   s.uart("ttyS4", 4, "pci0000:00/0000:00:1c.0/0000:03:00.0");
               })
            << QStringList{"/dev/ttyS0", "/dev/ttyS4"}
            << QStringList{"/dev/ttyS0 |  |  |  | -:-", "/dev/ttyS4 |  |  |  | -:-"};
        // Consoles and the like share the class folder with the real ports. None of these six may
        // appear in either result, while the adapter added after them does.
        QTest::newRow("the kernel's own terminals are no ports")
            << Build([](FakeSysfs &s) {
                   for (const char *name : {"console", "ptmx", "tty", "tty0", "tty1", "tty63"})
                       s.kernelTerminal(name);
                   s.usbDevice("1-1", ftdi);
                   s.usbSerial("ttyUSB0", "1-1");
               })
            << QStringList{"/dev/ttyUSB0: FT232R USB UART — FTDI — A50285BI"}
            << QStringList{"/dev/ttyUSB0 | FT232R USB UART | FTDI | A50285BI | 0403:6001"};
        // The entries are made in mixed order, so the result cannot owe its order to the way they
        // were created. Letters decide first (ACM, S, USB), then the number by value, which puts
        // ttyS2 before ttyS10.
        QTest::newRow("by name, numbers by value")
            << Build([](FakeSysfs &s) {
                   s.usbDevice("1-1", ch340);
                   s.usbDevice("1-2", ch340);
                   s.usbDevice("1-3", ch340);
                   s.usbDevice("1-4", pico);
                   s.usbSerial("ttyUSB10", "1-1");
                   s.uart("ttyS10", 4, "pnp0/00:0a");
                   s.usbSerial("ttyUSB1", "1-2");
                   s.uart("ttyS2", 4, "pnp0/00:02");
                   s.acm("ttyACM0", "1-4");
                   s.usbSerial("ttyUSB0", "1-3");
                   s.uart("ttyS1", 4, "pnp0/00:01");
               })
            << QStringList{"/dev/ttyACM0: Pico — Raspberry Pi — E66058388B4E2A2E",
                           "/dev/ttyS1",
                           "/dev/ttyS2",
                           "/dev/ttyS10",
                           "/dev/ttyUSB0",
                           "/dev/ttyUSB1",
                           "/dev/ttyUSB10"}
            << QStringList{"/dev/ttyACM0 | Pico | Raspberry Pi | E66058388B4E2A2E | 2e8a:000a",
                           "/dev/ttyS1 |  |  |  | -:-",
                           "/dev/ttyS2 |  |  |  | -:-",
                           "/dev/ttyS10 |  |  |  | -:-",
                           "/dev/ttyUSB0 |  |  |  | 1a86:7523",
                           "/dev/ttyUSB1 |  |  |  | 1a86:7523",
                           "/dev/ttyUSB10 |  |  |  | 1a86:7523"};
        // One bad entry must neither stop the listing nor appear in it. Good ports stand before
        // and after the three bad ones, so a listing that gave up halfway would lose ttyUSB2.
        QTest::newRow("an entry that cannot be read is left out, the rest listed")
            << Build([](FakeSysfs &s) {
                   s.uart("ttyS0", 4, "pnp0/00:04");
                   // unplugged while listing: the class link leads nowhere...
                   s.link("class/tty/ttyUSB0", "devices/gone/1-1:1.0/ttyUSB0/tty/ttyUSB0");
                   // ...or the device link does
                   s.tty("ttyUSB1", "virtual/tty/ttyUSB1");
                   // Here the class entry itself can be followed, and it is the device behind it
                   // that is gone, so finding the entry is not proof enough of a port.
                   s.link("devices/virtual/tty/ttyUSB1/device", "devices/gone/1-2:1.0");
                   // a type that cannot be read
                   s.tty("ttyS1", "pnp0/00:05/tty/ttyS1", "pnp0/00:05");
                   // A folder in the place of the file cannot be read as one, even by root, whom
                   // file permissions would not stop. The port is then left out and not listed as
                   // if it had a UART.
                   s.folder("devices/pnp0/00:05/tty/ttyS1/type");
                   s.usbDevice("1-3", ftdi);
                   s.usbSerial("ttyUSB2", "1-3");
               })
            << QStringList{"/dev/ttyS0", "/dev/ttyUSB2: FT232R USB UART — FTDI — A50285BI"}
            << QStringList{"/dev/ttyS0 |  |  |  | -:-",
                           "/dev/ttyUSB2 | FT232R USB UART | FTDI | A50285BI | 0403:6001"};
        // The terminal has no USB adapter of its own. Going up from the Bluetooth controller leads
        // to the radio, whose identifiers are reported; as the radio gives no text, the port box
        // shows the path alone.
        QTest::newRow("Bluetooth serial link: the radio it goes through")
            << Build([](FakeSysfs &s) {
                   s.usbDevice("1-5", {"8087", "0aaa", "", "", ""});
                   // This has to match the place where usbDevice() puts 1-5, otherwise going up
                   // from hci0 would not meet the radio's identifiers.
                   const QString hci = "pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/bluetooth/hci0";
                   s.tty("rfcomm0", hci + "/rfcomm0", hci);
               })
            << QStringList{"/dev/rfcomm0"} << QStringList{"/dev/rfcomm0 |  |  |  | 8087:0aaa"};
        // A system without the class folder gives an empty list and no error.
        QTest::newRow("no terminal class at all")
            << Build([](FakeSysfs &s) { s.remove("class"); }) << QStringList{} << QStringList{};
    }
    // The two readers are given the same tree, so the port box and the device list cannot drift
    // apart without a row failing.
    void ports() {
        QFETCH(Build, build);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, fields);
        FakeSysfs sysfs;
        QVERIFY(sysfs.isValid());
        build(sysfs);
        const std::string root = sysfs.root().toStdString();
        // The :: is needed because QFETCH has declared local variables called fields and listed,
        // which hide the functions of the same names.
        QCOMPARE(::fields(sysfsSerialPorts(root)), fields);
        QCOMPARE(::listed(*sysfsPortSource(root)), listed);
    }

    // Adapters come and go between two openings of the list.
    void eachListingReadsTheSystemAnew() {
        FakeSysfs sysfs;
        QVERIFY(sysfs.isValid());
        sysfs.usbDevice("1-1", ftdi);
        sysfs.usbSerial("ttyUSB0", "1-1");
        const auto source = sysfsPortSource(sysfs.root().toStdString());
        QCOMPARE(listed(*source), QStringList{"/dev/ttyUSB0: FT232R USB UART — FTDI — A50285BI"});
        sysfs.usbDevice("1-2", pico);
        sysfs.acm("ttyACM0", "1-2");
        QCOMPARE(listed(*source),
                 (QStringList{"/dev/ttyACM0: Pico — Raspberry Pi — E66058388B4E2A2E",
                              "/dev/ttyUSB0: FT232R USB UART — FTDI — A50285BI"}));
        // Unplugging takes away both the device's folder and its link in the terminal class. With
        // the folder alone removed, the link would lead nowhere, a case that ports() covers by
        // itself.
        sysfs.remove("devices/pci0000:00/0000:00:14.0/usb1/1-1");
        sysfs.remove("class/tty/ttyUSB0");
        QCOMPARE(listed(*source),
                 QStringList{"/dev/ttyACM0: Pico — Raspberry Pi — E66058388B4E2A2E"});
    }

    // In every row the first name has to sort before the second; the slot below also checks the
    // pair the other way round.
    void naturalOrder_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("numbers by value") << "ttyS2"
                                          << "ttyS10";
        // Text order would put ttyUSB10 first, because 1 sorts before 9. The digits have to be
        // taken together as one number.
        QTest::newRow("more digits, a greater number") << "ttyUSB9"
                                                       << "ttyUSB10";
        QTest::newRow("letters before numbers decide") << "ttyACM10"
                                                       << "ttyS0";
        // When one name runs out while the two are still equal, the shorter one comes first.
        QTest::newRow("a name before its longer form") << "ttyS"
                                                       << "ttyS0";
        // The greatest unsigned 64-bit value is 18446744073709551615, so neither number fits and
        // the digits cannot simply be converted. The first has 20 digits and the second 21.
        QTest::newRow("numbers past 64 bits") << "tty99999999999999999999"
                                              << "tty100000000000000000000";
        // Both numbers are 1, and yet the names differ. Without a rule for the tie neither would
        // come first, and their order in the list would be left to chance.
        QTest::newRow("leading zeros: same value, still one order") << "ttyS01"
                                                                    << "ttyS1";
        QTest::newRow("number then text") << "ttyS1a"
                                          << "ttyS1b";
        // Comparison goes on past an equal number: 1 and 1 agree, p and p agree, and then 2 comes
        // before 10.
        QTest::newRow("several numbers") << "ttyX1p2"
                                         << "ttyX1p10";
    }
    void naturalOrder() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(naturalLess(first.toStdString(), second.toStdString()));
        // Sorting needs a strict order: never true both ways for a pair, and never true for a name
        // against itself.
        QVERIFY(!naturalLess(second.toStdString(), first.toStdString()));
        QVERIFY(!naturalLess(first.toStdString(), first.toStdString()));
    }

    // On this machine, whatever ports it has (maybe none): every port listed is a terminal of
    // /sys/class/tty with hardware behind it and a UART where the serial core says, and a
    // second listing says the same.
    void listsTerminalsWithHardwareOnly() {
        const auto source = systemPortSource();
        const QStringList first = listed(*source);
        QCOMPARE(listed(*source), first);
        QStringList names;
        for (const QString &port : first) {
            // Undoes what listed() put together: the text before the first colon and space is the
            // path, and without a description the whole text is.
            const QString path = port.section(QStringLiteral(": "), 0, 0);
            QVERIFY2(path.startsWith(QStringLiteral("/dev/")), qPrintable(path));
            const QString entry = "/sys/class/tty/" + base(path);
            // The device entry is a link and isDir() follows it, so a link that leads nowhere
            // fails here as well.
            QVERIFY2(QFileInfo(entry + "/device").isDir(), qPrintable(entry));
            // Ports that do not belong to the serial core, such as USB adapters, have no type
            // file. The check is made only where the file opens.
            QFile type(entry + "/type");
            if (type.open(QIODevice::ReadOnly))
                QVERIFY2(type.readAll().trimmed() != "0", qPrintable(entry));
            // The same path twice would mean that a terminal was met by two ways or was not
            // filtered.
            QVERIFY2(!names.contains(path), qPrintable(path));
            names << path;
        }
        // These have no hardware behind them on any machine, so they can be named outright, while
        // the real ports cannot be known in advance.
        for (const char *virtualConsole : {"/dev/tty0", "/dev/tty1", "/dev/console"})
            QVERIFY(!names.contains(QLatin1String(virtualConsole)));
    }
};

// No application object is made: the slots read files and compare strings, and none of them waits
// for events.
QTEST_APPLESS_MAIN(TstPortSource)
#include "tst_portsource.moc"
