// The test controls and the terminal echo through the window, on a pseudo-terminal: the exact
// bytes of each control for each equipment type, the pauses of the colour schemes, the echo,
// keys typed while a command runs, and what the operator sees when a write fails.
#include "common/fakes.h"
#include "common/formwindow.h"
#include "common/masterline.h"
#include "common/pty.h"
#include "ui/uSerial.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

#include <climits>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
QByteArray hex(const char *bytes) {
    return QByteArray::fromHex(bytes);
}

const QString kConectar = QStringLiteral("Conectar");
const QString kDesconectar = QStringLiteral("Desconectar");

// The pauses are at least 100 ms on the line. A pseudo-terminal hands each write to its
// master side through a kernel worker, which may run a little late for one write and not for
// the next; this is the most that may take off a pause as the master side sees it.
constexpr double kPauseMs = 100;
constexpr double kKernelSlackMs = 2;
// Pieces closer than this belong to one write; the pauses are twice as long.
constexpr double kBurstSilenceMs = 50;

const QByteArray kClearScreen = hex("1B 5B 48 1B 5B 4A");

QByteArray schemeBytes(int item) {
    switch (item) {
    case 0:
        return hex("1B 5B 34 32 6D 1B 5B 33 36 6D");
    case 1:
        return hex("1B 5B 34 30 6D 1B 5B 33 37 6D");
    case 2:
        return hex("1B 5B 34 6D 1B 5B 33 34 6D");
    default:
        return hex("1B 5B 34 32 6D");
    }
}

// What the terminal gets back for what it sent, written out independently of the program.
QByteArray echoed(const QByteArray &sent) {
    QByteArray out;
    for (const char c : sent) {
        if (c == '\x08')
            out += hex("08 20 08");
        else if (c == '\r')
            out += "CR";
        else if (c == '\x1b')
            out += kClearScreen;
        else
            out += c;
    }
    return out;
}

// The descriptors of this process that are open on a device.
QList<int> descriptorsOn(const QString &device) {
    QList<int> found;
    const QDir folder(QStringLiteral("/proc/self/fd"));
    for (const QString &name :
         folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[PATH_MAX] = {};
        const QByteArray link = QFile::encodeName(folder.filePath(name));
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QFile::decodeName(QByteArray(target, n)) == device)
            found << name.toInt();
    }
    return found;
}

// The window, with the count of every receive event on its way to the window's handler.
struct Window : FormWindow {
    QList<int> eventCounts; // the count of every receive event, in order

    Window() {
        // Watch the receive events on their way to the window's handler.
        auto handler = form->Serial->onRxChar;
        form->Serial->onRxChar = [this, handler](int count) {
            eventCounts.append(count);
            handler(count);
        };
    }

    QString writeError(int code) const {
        return QStringLiteral("WriteFile function failed (win error code: %1)").arg(code);
    }
    int sumOfCounts() const {
        int sum = 0;
        for (int c : eventCounts)
            sum += c;
        return sum;
    }
};

QString typeName(int type) {
    static const char *names[] = {"Display Torre", "Display Multilinhas", "Terminal RS-232",
                                  "Conversor VGA"};
    return QString::fromLatin1(names[type]);
}
} // namespace

class TestFormCommands : public QObject {
    Q_OBJECT
private slots:
    void message_data();
    void message();
    void longMessageGoesOutWhole();
    void printerPassThrough_data();
    void printerPassThrough();
    void clearDisplay_data();
    void clearDisplay();
    void backlightToggles();
    void backlightOnlyForTowerDisplays_data();
    void backlightOnlyForTowerDisplays();
    void displayMode_data();
    void displayMode();
    void vgaScheme_data();
    void vgaScheme();
    void modeWhileDisconnected_data();
    void modeWhileDisconnected();
    void vgaWhileDisconnected_data();
    void vgaWhileDisconnected();
    void writeFailsWhenDeviceGone_data();
    void writeFailsWhenDeviceGone();
    void vgaDeviceGoneMidway();
    void echoBatch_data();
    void echoBatch();
    void echoOfKeysTypedDuringVga();
    void echoKeepsUpWithFastTyping();
    void echoFailureIsReportedOnce();
    void echoStopsAfterFailureUntilReconnected();
    void longMessageStopsWhenLeaving_data();
    void longMessageStopsWhenLeaving();
};

void TestFormCommands::message_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");
    // Every type sends the message; the text's bytes are the same for all (the button sends
    // what the box holds), so its variants run on one.
    for (int type = 0; type < 4; ++type) {
        const QByteArray name = typeName(type).toLatin1();
        QTest::addRow("%s, item 0", name.constData())
            << type << 0 << QString()
            << hex("54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61 20 0D 0A");
    }
    {
        const int type = 0;
        const QByteArray name = typeName(type).toLatin1();
        QTest::addRow("%s, item 1", name.constData())
            << type << 1 << QString() << hex("54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61");
        QTest::addRow("%s, typed, marker lower case", name.constData())
            << type << -1 << QStringLiteral("ab crlf cd") << hex("61 62 20 0D 0A");
        QTest::addRow("%s, typed, marker first", name.constData())
            << type << -1 << QStringLiteral("CrLf resto") << hex("0D 0A");
        QTest::addRow("%s, typed, accented", name.constData())
            << type << -1 << QStringLiteral("Ação € ok") << hex("41 E7 E3 6F 20 80 20 6F 6B");
        QTest::addRow("%s, typed, outside Windows-1252", name.constData())
            << type << -1 << QStringLiteral("x\u0101\u65E5y") << hex("78 3F 3F 79");
        QTest::addRow("%s, typed, empty", name.constData())
            << type << -1 << QString() << QByteArray();
    }
}

void TestFormCommands::message() {
    QFETCH(int, type);
    QFETCH(int, item);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, type));
    MasterLine line(pty);
    if (item >= 0)
        w.form->edMsg1->setItemIndex(item);
    else
        w.form->edMsg1->setText(typed);
    QVERIFY(w.form->btMsg->isEnabled());
    w.form->btMsg->click();
    line.waitFor(expected.size());
    QCOMPARE(line.settle(150).toHex(' '), expected.toHex(' '));
    QCOMPARE(w.dialogs->texts(), QStringList());
}

// A message pasted into the box goes out whole, however long.
void TestFormCommands::longMessageGoesOutWhole() {
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, 0));
    MasterLine line(pty);
    QByteArray expected;
    for (int i = 0; expected.size() < 40000; ++i)
        expected += "Linha " + QByteArray::number(i) + " \xE7 ";
    expected.truncate(40000);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(expected));
    QLineEdit *edit = w.form->edMsg1->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    w.form->btMsg->click();
    line.waitFor(expected.size());
    const QByteArray received = line.settle(150);
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    QCOMPARE(w.dialogs->texts(), QStringList());
}

void TestFormCommands::printerPassThrough_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray item0 = hex("54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61 20 43 72 4C 66");
    const QByteArray serialHead = hex("1B 5B 3F 32 34 68 1B 5B 35 69");
    const QByteArray parallelHead = hex("1B 5B 3F 32 34 6C 1B 5B 35 69");
    const QByteArray tail = hex("0A 0D 1B 5B 34 69");
    for (int type = 0; type < 4; ++type) {
        const QByteArray name = typeName(type).toLatin1();
        const bool terminal = type == 2;
        QTest::addRow("%s, Imprime na Serial, item 0", name.constData())
            << type << true << QString() << (terminal ? serialHead + item0 + tail : QByteArray());
        QTest::addRow("%s, Imprime na Paralela, item 0", name.constData())
            << type << false << QString()
            << (terminal ? parallelHead + item0 + tail : QByteArray());
    }
    // What is typed only counts where something is sent.
    QTest::addRow("Terminal RS-232, Imprime na Serial, typed")
        << 2 << true << QStringLiteral("é\u0101 crlf")
        << serialHead + hex("E9 3F 20 63 72 6C 66") + tail;
}

void TestFormCommands::printerPassThrough() {
    QFETCH(int, type);
    QFETCH(bool, serial);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, type));
    MasterLine line(pty);
    if (!typed.isEmpty())
        w.form->edMsg1->setText(typed);
    QPushButton *button = serial ? w.form->btSerial : w.form->btParalela;
    QCOMPARE(button->isEnabled(), type == 2);
    button->click();
    if (type != 2) {
        // Disabled for other equipment, and the handler itself sends nothing for them.
        if (serial)
            w.form->btSerialClick();
        else
            w.form->btParalelaClick();
    }
    line.waitFor(expected.size());
    QCOMPARE(line.settle(150).toHex(' '), expected.toHex(' '));
    QCOMPARE(w.dialogs->texts(), QStringList());
}

void TestFormCommands::clearDisplay_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("Display Torre") << 0 << hex("1B 41");
    QTest::newRow("Display Multilinhas") << 1 << hex("1B 41");
    QTest::newRow("Terminal RS-232") << 2 << hex("1B 5B 48 1B 5B 4A");
    QTest::newRow("Conversor VGA") << 3 << hex("1B 5B 48 1B 5B 4A");
}

void TestFormCommands::clearDisplay() {
    QFETCH(int, type);
    QFETCH(QByteArray, expected);
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, type));
    MasterLine line(pty);
    w.form->btApagaTela->click();
    line.waitFor(expected.size());
    QCOMPARE(line.settle(150).toHex(' '), expected.toHex(' '));
}

void TestFormCommands::backlightToggles() {
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, 0));
    MasterLine line(pty);
    QPushButton *button = w.form->btBackLight;
    QCOMPARE(button->text(), QStringLiteral("Apaga"));

    button->click();
    QCOMPARE(line.waitFor(3).toHex(' '), hex("1B 42 44").toHex(' '));
    QCOMPARE(button->text(), QStringLiteral("Acende"));
    button->click();
    QCOMPARE(line.waitFor(6).toHex(' '), hex("1B 42 44 1B 42 4C").toHex(' '));
    QCOMPARE(button->text(), QStringLiteral("Apaga"));
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Acende"));
    // Disconnecting drops what the equipment has not taken yet.
    QCOMPARE(line.waitFor(9).toHex(' '), hex("1B 42 44 1B 42 4C 1B 42 44").toHex(' '));

    // The toggle outlives the connection.
    w.disconnect();
    QCOMPARE(button->text(), QStringLiteral("Acende"));
    QVERIFY(w.connectTo(pty, 0));
    button->click();
    line.waitFor(12);
    QCOMPARE(line.settle(150).toHex(' '), hex("1B 42 44 1B 42 4C 1B 42 44 1B 42 4C").toHex(' '));
    QCOMPARE(button->text(), QStringLiteral("Apaga"));
    QCOMPARE(w.dialogs->texts(), QStringList());
}

void TestFormCommands::backlightOnlyForTowerDisplays_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("Display Multilinhas") << 1;
    QTest::newRow("Terminal RS-232") << 2;
    QTest::newRow("Conversor VGA") << 3;
}

void TestFormCommands::backlightOnlyForTowerDisplays() {
    QFETCH(int, type);
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, type));
    MasterLine line(pty);
    QVERIFY(!w.form->btBackLight->isEnabled());
    w.form->btBackLight->click();
    QCOMPARE(line.settle(150), QByteArray());
    QCOMPARE(w.form->btBackLight->text(), QStringLiteral("Apaga"));
}

// The group on show (Display Multilinhas) and hidden (chosen from code, as for any other
// type); the bytes are the same for every type.
void TestFormCommands::displayMode_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("item");
    for (const int type : {0, 1}) {
        for (int item = 0; item < 4; ++item)
            QTest::addRow("%s, Modo %d", typeName(type).toLatin1().constData(), item)
                << type << item;
    }
}

void TestFormCommands::displayMode() {
    QFETCH(int, type);
    QFETCH(int, item);
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, type));
    QCOMPARE(w.form->rgModo->isVisible(), type == 1);
    MasterLine line(pty);
    QByteArray expected = hex("1B 47");
    expected.append(char(item)); // the value, not the digit; Modo 0 sends a zero byte
    expected += hex("1B 41");

    Window::choose(w.form->rgModo, item);
    line.waitFor(expected.size());
    QCOMPARE(line.settle(150).toHex(' '), expected.toHex(' '));
    QCOMPARE(w.form->rgModo->itemIndex(), item);

    // The item already chosen sends nothing.
    Window::choose(w.form->rgModo, item);
    QCOMPARE(line.settle(150).toHex(' '), expected.toHex(' '));
    QCOMPARE(w.dialogs->texts(), QStringList());
}

// The group on show (Conversor VGA) and hidden (chosen from code, as for any other type); the
// bytes and pauses are the same for every type.
void TestFormCommands::vgaScheme_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("item");
    for (const int type : {0, 3}) {
        for (int item = 0; item < 4; ++item)
            QTest::addRow("%s, item %d", typeName(type).toLatin1().constData(), item)
                << type << item;
    }
}

void TestFormCommands::vgaScheme() {
    QFETCH(int, type);
    QFETCH(int, item);
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, type));
    QCOMPARE(w.form->rgVGA->isVisible(), type == 3);
    MasterLine line(pty);
    const QList<QByteArray> writes = {hex("1B 5B 30 6D"), schemeBytes(item), kClearScreen};
    const QByteArray all = writes.at(0) + writes.at(1) + writes.at(2);

    Window::choose(w.form->rgVGA, item);
    line.waitFor(all.size());
    QCOMPARE(line.settle(150).toHex(' '), all.toHex(' '));

    // Three writes, each after a pause of at least 100 ms. What is measured is the longest
    // the quiet may have lasted (from the last look before one write came to the first look
    // after the next had come), so a slow reading thread can make it longer, never shorter.
    const QList<MasterLine::Chunk> bursts = line.bursts(kBurstSilenceMs);
    QCOMPARE(bursts.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(bursts.at(i).bytes.toHex(' '), writes.at(i).toHex(' '));
    for (int i = 1; i < 3; ++i) {
        const double quiet = bursts.at(i).byMs - bursts.at(i - 1).lastAfterMs;
        QVERIFY2(quiet >= kPauseMs - kKernelSlackMs,
                 qPrintable(QStringLiteral("pause %1 was at most %2 ms").arg(i).arg(quiet)));
    }

    // The item already chosen sends nothing.
    Window::choose(w.form->rgVGA, item);
    QCOMPARE(line.settle(150).toHex(' '), all.toHex(' '));
    QCOMPARE(w.form->rgVGA->itemIndex(), item);
    QCOMPARE(w.dialogs->texts(), QStringList());
}

void TestFormCommands::modeWhileDisconnected_data() {
    QTest::addColumn<bool>("wasConnected");
    QTest::newRow("never connected") << false;
    QTest::newRow("after disconnecting") << true;
}

void TestFormCommands::modeWhileDisconnected() {
    QFETCH(bool, wasConnected);
    PseudoTerminal pty;
    Window w;
    if (wasConnected) {
        QVERIFY(w.connectTo(pty, 1));
        w.disconnect();
    } else {
        w.form->rgTipo->setItemIndex(1);
    }
    QCOMPARE(w.form->btInicia->text(), kConectar);
    MasterLine line(pty);
    QVERIFY(w.form->rgModo->isVisible());
    w.form->edMsg1->setFocus();

    Window::choose(w.form->rgModo, 2);
    QCOMPARE(w.dialogs->messages.size(), 1);
    const RecordingDialogs::Message shown = w.dialogs->messages.first();
    QCOMPARE(shown.text, QStringLiteral("Clique em Conectar!"));
    QCOMPARE(shown.caption, QStringLiteral("Aplicativo não conectado"));
    QCOMPARE(shown.icon, QMessageBox::NoIcon);
    QCOMPARE(w.form->rgModo->itemIndex(), -1);
    for (int i = 0; i < w.form->rgModo->count(); ++i)
        QVERIFY(!static_cast<QAbstractButton *>(w.form->rgModo->itemWidget(i))->isChecked());
    QCOMPARE(w.form->focusWidget(), static_cast<QWidget *>(w.form->btInicia));
    QCOMPARE(line.settle(150), QByteArray());
}

void TestFormCommands::vgaWhileDisconnected_data() {
    QTest::addColumn<bool>("wasConnected");
    QTest::newRow("never connected") << false;
    QTest::newRow("after disconnecting") << true;
}

void TestFormCommands::vgaWhileDisconnected() {
    QFETCH(bool, wasConnected);
    PseudoTerminal pty;
    Window w;
    if (wasConnected) {
        QVERIFY(w.connectTo(pty, 3));
        w.disconnect();
    } else {
        w.form->rgTipo->setItemIndex(3);
    }
    MasterLine line(pty);
    QVERIFY(w.form->rgVGA->isVisible());

    Window::choose(w.form->rgVGA, 1);
    QCOMPARE(w.dialogs->messages.size(), 1);
    const RecordingDialogs::Message shown = w.dialogs->messages.first();
    // No period after the closing parenthesis.
    QCOMPARE(shown.text, w.writeError(6));
    QCOMPARE(shown.caption, QApplication::applicationDisplayName());
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(w.form->rgVGA->itemIndex(), 1);
    QCOMPARE(line.settle(150), QByteArray());
}

void TestFormCommands::writeFailsWhenDeviceGone_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("control");
    QTest::newRow("Envia Mensagem") << 0 << QStringLiteral("btMsg");
    QTest::newRow("Limpa Display") << 2 << QStringLiteral("btApagaTela");
    QTest::newRow("Apaga") << 0 << QStringLiteral("btBackLight");
    QTest::newRow("Imprime na Serial") << 2 << QStringLiteral("btSerial");
    QTest::newRow("Imprime na Paralela") << 2 << QStringLiteral("btParalela");
    QTest::newRow("Modo 1") << 1 << QStringLiteral("rgModo");
    QTest::newRow("Fundo Preto - Fonte Branco") << 3 << QStringLiteral("rgVGA");
}

void TestFormCommands::writeFailsWhenDeviceGone() {
    QFETCH(int, type);
    QFETCH(QString, control);
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, type));
    pty.hangUp(); // the adapter is pulled out

    const std::map<QString, std::function<void()>> use = {
        {QStringLiteral("btMsg"), [&w] { w.form->btMsg->click(); }},
        {QStringLiteral("btApagaTela"), [&w] { w.form->btApagaTela->click(); }},
        {QStringLiteral("btBackLight"), [&w] { w.form->btBackLight->click(); }},
        {QStringLiteral("btSerial"), [&w] { w.form->btSerial->click(); }},
        {QStringLiteral("btParalela"), [&w] { w.form->btParalela->click(); }},
        {QStringLiteral("rgModo"), [&w] { Window::choose(w.form->rgModo, 1); }},
        {QStringLiteral("rgVGA"), [&w] { Window::choose(w.form->rgVGA, 1); }},
    };
    use.at(control)();

    QVERIFY(!w.dialogs->messages.isEmpty());
    const RecordingDialogs::Message shown = w.dialogs->messages.first();
    QCOMPARE(shown.text, w.writeError(EIO));
    QCOMPARE(shown.caption, QApplication::applicationDisplayName());
    QCOMPARE(shown.icon, QMessageBox::Critical);
    // A failed write leaves the toggle where it was.
    QCOMPARE(w.form->btBackLight->text(), QStringLiteral("Apaga"));
}

void TestFormCommands::vgaDeviceGoneMidway() {
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, 3));
    MasterLine line(pty);
    // The converter is unplugged right after the reset code, during the first pause.
    line.at(4, [](MasterLine &l) { l.hangUp(); });
    Window::choose(w.form->rgVGA, 3);
    QCOMPARE(line.received().toHex(' '), hex("1B 5B 30 6D").toHex(' '));
    QVERIFY(!w.dialogs->messages.isEmpty());
    QCOMPARE(w.dialogs->messages.first().text, w.writeError(EIO));
    QCOMPARE(w.form->rgVGA->itemIndex(), 3);
}

void TestFormCommands::echoBatch_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    // A B CR, BS, ESC, NUL, LF, TAB, DEL, 80, FF, a cursor key (ESC [ A), 1.
    const QByteArray batch = hex("41 42 0D 08 1B 00 0A 09 7F 80 FF 1B 5B 41 31");
    QTest::newRow("Terminal RS-232") << 2 << batch
                                     << hex("41 42 43 52 08 20 08 1B 5B 48 1B 5B 4A 00 0A 09 7F 80 "
                                            "FF 1B 5B 48 1B 5B 4A 5B 41 31");
    QTest::newRow("Terminal RS-232, A B CR") << 2 << hex("41 42 0D") << hex("41 42 43 52");
    // Every type that does not echo reads and drops alike (tst_window's equipmentTable says
    // which types echo).
    QTest::newRow("Display Torre, dropped") << 0 << batch << QByteArray();
}

void TestFormCommands::echoBatch() {
    QFETCH(int, type);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, type));
    MasterLine line(pty);
    line.send(sent);
    line.waitFor(expected.size());
    QCOMPARE(line.settle(300).toHex(' '), expected.toHex(' '));
    // Every byte was taken from the port exactly once, whatever the equipment.
    QCOMPARE(w.sumOfCounts(), int(sent.size()));
    for (int count : w.eventCounts)
        QVERIFY(count >= 1);
    QCOMPARE(w.dialogs->texts(), QStringList());
}

void TestFormCommands::echoOfKeysTypedDuringVga() {
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, 2));
    MasterLine line(pty);
    // Keys typed in each of the two pauses of the command.
    const QByteArray duringFirst = hex("61 62 0D");
    const QByteArray duringSecond = hex("1B 08 7A");
    const QByteArray reset = hex("1B 5B 30 6D");
    line.at(reset.size(), [&](MasterLine &l) { l.send(duringFirst); });
    line.at(reset.size() + schemeBytes(1).size(), [&](MasterLine &l) { l.send(duringSecond); });

    w.form->rgVGA->setItemIndex(1); // hidden for terminals; its handler has no guard
    const QByteArray command = reset + schemeBytes(1) + kClearScreen;
    // Nothing is echoed inside the command: all of it comes first, then the echo in order.
    const QByteArray expected = command + echoed(duringFirst + duringSecond);
    QCOMPARE(expected.toHex(' '),
             (command + hex("61 62 43 52 1B 5B 48 1B 5B 4A 08 20 08 7A")).toHex(' '));
    line.waitFor(expected.size());
    QCOMPARE(line.settle(300).toHex(' '), expected.toHex(' '));
    QCOMPARE(w.sumOfCounts(), int(duringFirst.size() + duringSecond.size()));
    QCOMPARE(w.dialogs->texts(), QStringList());
}

void TestFormCommands::echoKeepsUpWithFastTyping() {
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, 2));
    MasterLine line(pty);
    // Far more than the port's input buffer, every byte value, sent as fast as the line takes it.
    QByteArray sent(20000, Qt::Uninitialized);
    QRandomGenerator random(2024);
    for (char &c : sent)
        c = char(random.bounded(256));
    const QByteArray expected = echoed(sent);
    line.send(sent);
    line.waitFor(expected.size(), 30000);
    const QByteArray got = line.settle(300);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QCOMPARE(w.sumOfCounts(), int(sent.size()));
}

void TestFormCommands::echoFailureIsReportedOnce() {
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, 2));
    // The terminal goes away just as its keys are being echoed.
    auto deliver = w.form->Serial->onRxChar;
    w.form->Serial->onRxChar = [&pty, deliver](int count) {
        pty.hangUp();
        deliver(count);
    };
    pty.write(hex("41 42 43"));
    pumpEvents(500);
    QCOMPARE(w.eventCounts.size(), 1);
    QCOMPARE(w.dialogs->messages.size(), 1);
    const RecordingDialogs::Message shown = w.dialogs->messages.first();
    QCOMPARE(shown.text, w.writeError(EIO));
    QCOMPARE(shown.caption, QApplication::applicationDisplayName());
    QCOMPARE(shown.icon, QMessageBox::Critical);

    // Connecting again, to the terminal plugged in elsewhere, echoes again.
    PseudoTerminal again;
    w.disconnect();
    w.form->Serial->onRxChar = deliver;
    QVERIFY(w.connectTo(again, 2));
    MasterLine line(again);
    line.send(hex("6F 6B 0D"));
    line.waitFor(4);
    QCOMPARE(line.settle(200).toHex(' '), hex("6F 6B 43 52").toHex(' '));
    QCOMPARE(w.dialogs->messages.size(), 1);
}

// The keys keep coming but their echo cannot be written: the operator is told once, the
// echo stops for this connection and works again after connecting anew.
void TestFormCommands::echoStopsAfterFailureUntilReconnected() {
    PseudoTerminal pty;
    Window w;
    const QList<int> before = descriptorsOn(pty.slavePath());
    QVERIFY(w.connectTo(pty, 2));
    QList<int> opened = descriptorsOn(pty.slavePath());
    for (int fd : before)
        opened.removeAll(fd);
    QCOMPARE(opened.size(), 1);
    const int device = opened.first();
    // The port now reads another terminal's keys but can no longer write: a line whose
    // sending side broke while its receiving side works.
    PseudoTerminal keys;
    const int readOnly =
        ::open(keys.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(readOnly >= 0);
    termios raw{};
    QCOMPARE(::tcgetattr(readOnly, &raw), 0);
    ::cfmakeraw(&raw);
    QCOMPARE(::tcsetattr(readOnly, TCSANOW, &raw), 0);
    // Replacing the port's descriptor closes it; what the port set on the device as its
    // holder goes too, as on any close.
    QCOMPARE(::ioctl(device, TIOCNXCL), 0);
    QVERIFY(::dup2(readOnly, device) == device);
    ::close(readOnly);

    MasterLine line(pty);
    keys.write(hex("78 79"));
    pumpEvents(300);
    QCOMPARE(w.eventCounts, QList<int>({2}));
    QCOMPARE(w.dialogs->messages.size(), 1);
    QCOMPARE(w.dialogs->messages.first().text, w.writeError(EBADF));
    QCOMPARE(w.dialogs->messages.first().icon, QMessageBox::Critical);

    // More keys: no further event and no second report for this connection.
    keys.write(hex("7A 0D"));
    pumpEvents(300);
    QCOMPARE(w.eventCounts, QList<int>({2}));
    QCOMPARE(w.dialogs->messages.size(), 1);
    QCOMPARE(w.form->btInicia->text(), kDesconectar);
    QCOMPARE(line.settle(50), QByteArray());

    // A new connection echoes again.
    w.disconnect();
    QVERIFY(w.connectTo(pty, 2));
    line.send(hex("31 08"));
    line.waitFor(4);
    QCOMPARE(line.settle(200).toHex(' '), hex("31 08 20 08").toHex(' '));
    QCOMPARE(w.dialogs->messages.size(), 1);
}

void TestFormCommands::longMessageStopsWhenLeaving_data() {
    QTest::addColumn<bool>("sair");
    QTest::newRow("Desconectar") << false;
    QTest::newRow("Sair") << true;
}

// A long message at 1200 baud is still on its way when the operator leaves: what the
// equipment has not taken by then never goes out, and leaving does not wait for it.
void TestFormCommands::longMessageStopsWhenLeaving() {
    QFETCH(bool, sair);
    PseudoTerminal pty;
    Window w;
    w.form->rgTipo->setItemIndex(1);
    w.form->cbBaud->setItemIndex(0);
    QVERIFY(w.connectTo(pty, 1));
    QCOMPARE(pty.lineRate(), 1200u);
    const QString text(8000, u'M');
    w.form->edMsg1->setText(text);
    w.form->btMsg->click();
    QCOMPARE(w.dialogs->texts(), QStringList());
    if (sair) {
        w.form->btFechar->click();
        w.form.reset(); // the program ends: the window goes, and the port with it
    } else {
        w.form->btInicia->click();
        QCOMPARE(w.form->btInicia->text(), kConectar);
        QVERIFY(!w.form->Serial->connected());
    }
    // What the equipment's input queue had already taken (a pseudo-terminal's holds 4 KiB)
    // is the equipment's; the rest never arrives.
    const QByteArray arrived = pty.read(100);
    QVERIFY2(arrived.size() < 4096, QByteArray::number(arrived.size()).constData());
    QCOMPARE(arrived, QByteArray(arrived.size(), 'M'));
}

QTEST_MAIN(TestFormCommands)
#include "tst_form_commands.moc"
