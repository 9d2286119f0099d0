// The traffic monitor with the window on a pseudo-terminal: the menu that opens it, the exact
// bytes of each test command of each equipment type as TX lines under their source, what the
// equipment sends as RX, the echo as RX then TX "eco", each connection and failure, pausing,
// clearing, copying and saving, the bound of the view, and what a screen reader reads.
#include "common/fakes.h"
#include "common/formwindow.h"
#include "common/masterline.h"
#include "common/modemline.h"
#include "common/pty.h"
#include "common/trafficsummary.h"
#include "core/traffic.h"
#include "ui/modemlamp.h"
#include "ui/monitor.h"
#include "ui/trafficview.h"
#include "ui/uSerial.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <cerrno>
#include <cstring>

namespace {
// Spaces between the pairs are fine, since fromHex skips what is not a hex digit: "1B 41" gives
// two bytes.
QByteArray hex(const char *bytes) {
    return QByteArray::fromHex(bytes);
}
const QString kDesconectar = QStringLiteral("Desconectar");
// Six bytes that go out in one write; copy() counts on that size when it waits for 37 + 6.
const QByteArray kClearScreen = hex("1B 5B 48 1B 5B 4A");

// The index is the item index of the equipment type, so it must be 0 to 3 and the names must stay
// in that order.
QString typeName(int type) {
    static const char *names[] = {"Display Torre", "Display Multilinhas", "Terminal RS-232",
                                  "Conversor VGA"};
    return QString::fromLatin1(names[type]);
}

// The window with the monitor it opens from its menu.
struct Window : FormWindow {
    // Goes through the menu item, as the operator does. Before the first call form->monitor() is
    // null, so a test that uses shown() has to open the monitor first.
    TrafficMonitor *openMonitor() {
        form->MonitorTrafego1->trigger();
        return form->monitor();
    }
    // What the monitor shows after its next batch.
    QStringList shown(qint64 from = 0) {
        // Asks for the batch at once instead of waiting for the timer, so a test can compare right
        // after the bytes have passed. The argument is an entry number of the log, not a position
        // in the returned list; with 1, the connection's entry 0 is left out.
        TrafficMonitor *monitor = form->monitor();
        monitor->refresh();
        return summaries(monitor->view->entries(), from);
    }
};

// The line expected for each connection. Tests compare whole lists with it, so an extra or missing
// entry around the connection fails them too.
QString connectedLine(const PseudoTerminal &pty, int baud) {
    return QStringLiteral("-- Conectado: %1, %2 baud, 8N1").arg(pty.slavePath()).arg(baud);
}
} // namespace

class TestMonitor : public QObject {
    Q_OBJECT
private slots:
    void menuOpensTheMonitor();
    void opensOnTheScreen_data();
    void opensOnTheScreen();
    void shortcutOpensTheMonitor_data();
    void shortcutOpensTheMonitor();
    void closingTheMainWindowClosesTheMonitor();
    void mainWindowKeepsItsLayout_data();
    void mainWindowKeepsItsLayout();

    void commandBytesWithTheirSource_data();
    void commandBytesWithTheirSource();
    void receivedBytes_data();
    void receivedBytes();
    void echoIsReceivedThenSent();
    void viewTakesBatchesNotBytes();
    void connectionsAndFailures();
    void deviceGone();
    void openError();
    void writeWhilePortClosed();
    void historyBeforeOpeningAndAcrossConnections();
    void timerBringsLinesWhileOpen();

    void pauseKeepsCapturing();
    void clearShowsOnlyWhatComesNext();
    void clock();
    void copy();
    void save_data();
    void save();
    void saveRefusesAFolder();
    void saveAsksWhere();

    void viewKeepsTheLastLines();
    void viewCountsLinesDroppedBeforeTaken();
    void accessibility();
    void accessibleTextOfALongLog_data();
    void accessibleTextOfALongLog();

    void modemLinesThroughALineThatHasThem();
    void pseudoTerminalHasNoModemLines();
};

void TestMonitor::menuOpensTheMonitor() {
    Window w;
    TForm1 &f = *w.form;
    // "Exibir" stands after "Arquivo" and "Teste".
    const QList<QAction *> menus = f.MainMenu1->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus.at(0)->menu(), f.Arquivo1);
    QCOMPARE(menus.at(1)->menu(), f.Teste1);
    QCOMPARE(menus.at(2)->menu(), f.Exibir1);
    QCOMPARE(f.Exibir1->title(), QStringLiteral("&Exibir"));
    // The monitor, then the traffic file's two items apart.
    const QList<QAction *> items = f.Exibir1->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items.at(0), f.MonitorTrafego1);
    QVERIFY(items.at(1)->isSeparator());
    QCOMPARE(items.at(2), f.GravarTrafego1);
    QCOMPARE(items.at(3), f.PastaTrafego1);
    QCOMPARE(f.GravarTrafego1->text(), QStringLiteral("&Gravar tráfego em arquivo"));
    QVERIFY(f.GravarTrafego1->isCheckable());
    QVERIFY(!f.GravarTrafego1->isChecked());
    QCOMPARE(f.PastaTrafego1->text(), QStringLiteral("&Pasta do tráfego…"));
    QCOMPARE(f.MonitorTrafego1->text(), QStringLiteral("&Monitor de Tráfego"));
    QCOMPARE(f.MonitorTrafego1->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    // The monitor is made on the first use of the menu item; until then the form has none.
    QVERIFY(f.monitor() == nullptr);

    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(monitor);
    QVERIFY(monitor->isVisible());
    QVERIFY(monitor->isWindow());
    QCOMPARE(monitor->windowTitle(), QStringLiteral("Monitor de Tráfego"));
    QCOMPARE(monitor->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    // The main window still takes the operator's clicks.
    QVERIFY(f.btInicia->isEnabled());

    // Again: the same window, shown again when it was closed or minimised.
    monitor->close();
    QVERIFY(!monitor->isVisible());
    // The same pointer comes back, so closing only hides the window and what it holds is kept.
    QCOMPARE(w.openMonitor(), monitor);
    QVERIFY(monitor->isVisible());
    monitor->showMinimized();
    QCOMPARE(w.openMonitor(), monitor);
    QVERIFY(!(monitor->windowState() & Qt::WindowMinimized));
    // Counts the monitors the form owns after three openings; one made anew each time would show
    // up here even if the form returned the first.
    QCOMPARE(f.findChildren<TrafficMonitor *>().size(), 1);
}

// On a notebook's screen (1366×768), beside the main window of each equipment type, connected
// (the state's text the longest): the monitor is wholly on the screen, and its controls, the
// label "Tempo" among them, have their room.
void TestMonitor::opensOnTheScreen_data() {
    QTest::addColumn<int>("type");
    // The item indexes of the equipment types, the same numbers that typeName() and connectTo()
    // take.
    for (int type = 0; type < 4; ++type)
        QTest::addRow("type %d", type) << type;
}

void TestMonitor::opensOnTheScreen() {
    QFETCH(int, type);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // On a smaller screen the monitor could fail to fit through no fault of its layout, so the
    // test is skipped rather than failed.
    if (screen.width() < 1366 || screen.height() < 768)
        QSKIP("needs a 1366x768 screen: ctest runs it as tst_monitor_1366x768");
    // A larger font, as a notebook's system at 125% gives.
    const QFont before = QApplication::font();
    QFont big = before;
    // A font of 10 points becomes 14.5: a quarter more, and two points on top.
    big.setPointSizeF(before.pointSizeF() * 1.25 + 2);
    // Set before the window is built, so its layout is computed with the large font. The guard is
    // declared before the window and so runs after the window is gone; without it the tests that
    // follow would measure their widths with this font.
    QApplication::setFont(big);
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    Window w;
    PseudoTerminal pty;
    // At the corner the main window leaves as much room beside it as the screen has.
    w.form->move(0, 0);
    QVERIFY(w.connectTo(pty, type));
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(monitor);
    QVERIFY(QTest::qWaitForWindowExposed(monitor));
    // Paused: the state's text is at its longest.
    monitor->btPausar->click();
    // Gives the layout time to take in the longer text before anything is measured.
    QTest::qWait(100);
    // The frame counts the title bar and borders, so a window whose contents fit but whose edge is
    // off the screen still fails.
    const QRect frame = monitor->frameGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())));
    for (const QLabel *label : monitor->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        // Two checks on each label that shows text: narrower than its minimum hint, the text would
        // be cut, and outside the monitor's rectangle, it would not be seen. mapTo turns the
        // label's corner into the monitor's coordinates, which matters when the label sits in a
        // nested container.
        QVERIFY2(
            label->width() >= label->minimumSizeHint().width() &&
                monitor->rect().contains(QRect(label->mapTo(monitor, QPoint(0, 0)), label->size())),
            qPrintable(QStringLiteral("%1: %2 < %3")
                           .arg(label->text())
                           .arg(label->width())
                           .arg(label->minimumSizeHint().width())));
    }
}

void TestMonitor::shortcutOpensTheMonitor_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("Conectar") << QStringLiteral("btInicia");
    QTest::newRow("Mensagem") << QStringLiteral("edMsg1");
    QTest::newRow("Porta COM") << QStringLiteral("cbPorta");
    QTest::newRow("Baud Rate, which takes no typing") << QStringLiteral("cbBaud");
}

void TestMonitor::shortcutOpensTheMonitor() {
    QFETCH(QString, focus);
    Window w;
    // Shortcuts and keyboard focus depend on the active window, so the key is held back until the
    // system has made this one active.
    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    const std::map<QString, QWidget *> controls = {
        {QStringLiteral("btInicia"), w.form->btInicia},
        {QStringLiteral("edMsg1"), w.form->edMsg1},
        {QStringLiteral("cbPorta"), w.form->cbPorta},
        {QStringLiteral("cbBaud"), w.form->cbBaud},
    };
    controls.at(focus)->setFocus();
    const QString message = w.form->edMsg1->text();
    // Sent to the widget that has the focus, which may be a child of the named control. A control
    // that took Ctrl+M for itself would keep the monitor from opening.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(w.form->monitor());
    QVERIFY(w.form->monitor()->isVisible());
    // The key typed nothing into the control.
    QCOMPARE(w.form->edMsg1->text(), message);
}

void TestMonitor::closingTheMainWindowClosesTheMonitor() {
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(monitor->isVisible());
    w.form->btFechar->click();
    QVERIFY(!monitor->isVisible());
    // It belongs to the main window and goes with it.
    QPointer<TrafficMonitor> alive(monitor);
    // Deleting the form must delete the monitor as well. QPointer turns null when its object is
    // destroyed, which a plain pointer could not show.
    w.form.reset();
    QVERIFY(alive.isNull());
}

void TestMonitor::mainWindowKeepsItsLayout_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::newRow("Display Torre") << 0 << 435;
    QTest::newRow("Display Multilinhas") << 1 << 560;
    QTest::newRow("Terminal RS-232") << 2 << 435;
    QTest::newRow("Conversor VGA") << 3 << 660;
}

void TestMonitor::mainWindowKeepsItsLayout() {
    QFETCH(int, type);
    QFETCH(int, width);
    Window w;
    w.form->rgTipo->setItemIndex(type);
    const QRect before = w.form->frameGeometry();
    QCOMPARE(before.width(), width);
    // The inner size is kept beside the frame, so a change inside the window shows even when the
    // outer size stays the same.
    const QSize client = w.form->centralWidget()->size();
    TrafficMonitor *monitor = w.openMonitor();
    QCOMPARE(w.form->frameGeometry(), before);
    QCOMPARE(w.form->centralWidget()->size(), client);
    // The layout still follows the equipment type while the monitor is open.
    w.form->rgTipo->setItemIndex(type == 3 ? 1 : 3);
    QCOMPARE(w.form->frameGeometry().width(), type == 3 ? 560 : 660);
    QVERIFY(monitor->isVisible());
}

// Each row names a control and lists the lines expected from it, one per write, in the order of
// the writes. The name may carry a second word: an item index for the two radio groups, or "twice"
// for a button to be clicked two times.
void TestMonitor::commandBytesWithTheirSource_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("expected");
    // "CrLf" is four letters here, not control characters. The text is 21 bytes; with the 10
    // before it and the 6 of the tail, a print command is 37.
    const QByteArray item0 = QByteArray("Teste de Escrita CrLf");
    const QByteArray tail = hex("0A 0D 1B 5B 34 69");
    // Indexed by the same item number as the captions below, so the two lists must keep the same
    // order.
    const QList<QByteArray> schemes = {hex("1B 5B 34 32 6D 1B 5B 33 36 6D"),
                                       hex("1B 5B 34 30 6D 1B 5B 33 37 6D"),
                                       hex("1B 5B 34 6D 1B 5B 33 34 6D"), hex("1B 5B 34 32 6D")};
    const QStringList vga = {
        QStringLiteral("Reset Conf."), QStringLiteral("Fundo Preto - Fonte Branco"),
        QStringLiteral("Fundo Branco - Fonte Azul"), QStringLiteral("Fundo Verde - Fonte Preto")};
    for (int type = 0; type < 4; ++type) {
        const QByteArray name = typeName(type).toLatin1();
        QTest::addRow("%s, Envia Mensagem", name.constData())
            << type << QStringLiteral("btMsg")
            << QStringList{QStringLiteral("TX Envia Mensagem: ") +
                           spaced(QByteArray("Teste de Escrita \r\n"))};
        // Types 0 and 1 take a two-byte clear, types 2 and 3 the six bytes of kClearScreen.
        QTest::addRow("%s, Limpa Display", name.constData())
            << type << QStringLiteral("btApagaTela")
            << QStringList{QStringLiteral("TX Limpa Display: ") +
                           spaced(type < 2 ? hex("1B 41") : kClearScreen)};
        // The button swaps its caption on each click, so the second command goes out under another
        // name.
        if (type == 0) {
            QTest::addRow("%s, Apaga then Acende", name.constData())
                << type << QStringLiteral("btBackLight twice")
                << QStringList{QStringLiteral("TX Apaga: 1B 42 44"),
                               QStringLiteral("TX Acende: 1B 42 4C")};
        }
        if (type == 2) {
            QTest::addRow("%s, Imprime na Serial", name.constData())
                << type << QStringLiteral("btSerial")
                << QStringList{QStringLiteral("TX Imprime na Serial: ") +
                               spaced(hex("1B 5B 3F 32 34 68 1B 5B 35 69") + item0 + tail)};
            QTest::addRow("%s, Imprime na Paralela", name.constData())
                << type << QStringLiteral("btParalela")
                << QStringList{QStringLiteral("TX Imprime na Paralela: ") +
                               spaced(hex("1B 5B 3F 32 34 6C 1B 5B 35 69") + item0 + tail)};
        }
        for (int mode = 0; mode < 4; ++mode) {
            const QString source = QStringLiteral("Modo %1").arg(mode);
            // The mode follows as a raw byte, not as a digit: mode 2 gives 1B 47 02, and mode 0
            // ends in a zero byte that must not be taken for the end of a string. A two-byte clear
            // follows as a write of its own under the same source.
            QByteArray command = hex("1B 47");
            command.append(char(mode));
            QTest::addRow("%s, Modo %d", name.constData(), mode)
                << type << QStringLiteral("rgModo %1").arg(mode)
                << QStringList{QStringLiteral("TX ") + source + QStringLiteral(": ") +
                                   spaced(command),
                               QStringLiteral("TX ") + source + QStringLiteral(": 1B 41")};
        }
        // One choice makes three writes, a reset, the scheme and a clear, and all three carry the
        // caption of the chosen item.
        for (int item = 0; item < 4; ++item) {
            const QString prefix = QStringLiteral("TX ") + vga.at(item) + QStringLiteral(": ");
            QTest::addRow("%s, %s", name.constData(), qPrintable(vga.at(item)))
                << type << QStringLiteral("rgVGA %1").arg(item)
                << QStringList{prefix + QStringLiteral("1B 5B 30 6D"),
                               prefix + spaced(schemes.at(item)), prefix + spaced(kClearScreen)};
        }
    }
}

// Each command of each equipment type: exactly the bytes that reached the line, as TX lines,
// one per write, each named after the control the operator used.
void TestMonitor::commandBytesWithTheirSource() {
    QFETCH(int, type);
    QFETCH(QString, control);
    QFETCH(QStringList, expected);
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, type));
    MasterLine line(pty);
    // Type 3 connects at 38400, four times the 9600 of the others.
    QCOMPARE(w.shown(), QStringList{connectedLine(pty, 9600 * (type == 3 ? 4 : 1))});
    // The number the next entry will get. Taken after the connection line is in, it lets the later
    // comparison hold only what the command made.
    const qint64 from = monitor->view->entries().endNumber();

    const std::map<QString, QPushButton *> buttons = {
        {QStringLiteral("btMsg"), w.form->btMsg},
        {QStringLiteral("btApagaTela"), w.form->btApagaTela},
        {QStringLiteral("btSerial"), w.form->btSerial},
        {QStringLiteral("btParalela"), w.form->btParalela},
        {QStringLiteral("btBackLight"), w.form->btBackLight},
    };
    // "rgModo 2" splits into the group and the item 2, while "btMsg" stays a single part.
    const QStringList parts = control.split(u' ');
    if (parts.at(0) == QStringLiteral("rgModo")) {
        Window::choose(w.form->rgModo, parts.at(1).toInt());
    } else if (parts.at(0) == QStringLiteral("rgVGA")) {
        Window::choose(w.form->rgVGA, parts.at(1).toInt());
    } else {
        QPushButton *button = buttons.at(parts.at(0));
        QVERIFY(button->isEnabled());
        // The second word itself is not read: two parts mean two clicks, one part means one.
        for (int i = parts.size() > 1 ? 2 : 1; i > 0; --i)
            button->click();
    }

    // The expected bytes are rebuilt from the expected lines: what follows the first ": " is hex,
    // so "TX Apaga: 1B 42 44" gives three bytes. This holds as long as no source name contains ":
    // ".
    QByteArray sent;
    for (const QString &s : expected)
        sent += QByteArray::fromHex(s.section(QStringLiteral(": "), 1).toLatin1());
    // The wait is for the full count, and the settling after it gives surplus bytes the time to
    // arrive and fail the comparison. The log is compared last, so the line and the monitor are
    // both held to the same table.
    line.waitFor(sent.size());
    QCOMPARE(spaced(line.settle(100)), spaced(sent));
    QCOMPARE(w.shown(from), expected);
    QCOMPARE(w.dialogs->texts(), QStringList());
}

void TestMonitor::receivedBytes_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("sent");
    // All 256 values, the zero byte among them. A terminal line that is not in raw mode would
    // change or hold back some, such as 0D, 11 and 13.
    const QByteArray every = [] {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        return all;
    }();
    // Type 2 is left out because it echoes what it receives; echoIsReceivedThenSent() covers it.
    for (int type : {0, 1, 3}) {
        QTest::addRow("%s, a few", typeName(type).toLatin1().constData())
            << type << hex("41 42 0D 0A");
        QTest::addRow("%s, every byte value", typeName(type).toLatin1().constData())
            << type << every;
    }
}

// What the equipment sends comes as RX lines, in order, every byte, also when nothing is
// echoed.
void TestMonitor::receivedBytes() {
    QFETCH(int, type);
    QFETCH(QByteArray, sent);
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, type));
    MasterLine line(pty);
    line.send(sent);
    QByteArray received;
    QStringList others;
    // Run again on each try of the wait, so it starts from empty lists; adding to the old ones
    // would count the same bytes twice. The received bytes are joined because the system decides
    // how they are split into reads. The test is for at least the full size: surplus bytes end the
    // wait and then fail the comparison.
    auto take = [&] {
        w.shown();
        received.clear();
        others.clear();
        const traffic::Log &log = monitor->view->entries();
        for (qint64 n = log.firstNumber(); n < log.endNumber(); ++n) {
            if (log.at(n).kind == traffic::Entry::Received)
                received += log.at(n).bytes;
            else
                others << summary(log.at(n));
        }
        return received.size() >= sent.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(take(), 5000);
    QCOMPARE(spaced(received), spaced(sent));
    QCOMPARE(others, QStringList{connectedLine(pty, type == 3 ? 38400 : 9600)});
    // Nothing may come back to the equipment from these types.
    QCOMPARE(line.settle(100), QByteArray());
}

// The terminal's keys: each read as an RX line, then the echo of each of its bytes as a TX
// line of its own under "eco".
void TestMonitor::echoIsReceivedThenSent() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 2));
    MasterLine line(pty);
    // Each key with its echo: 41 gives itself, 0D the two letters "CR", 08 the three bytes 08 20
    // 08, 1B the six of kClearScreen, and 00 and E7 themselves. That makes 14 bytes for 6 keys.
    const QByteArray keys = hex("41 0D 08 1B 00 E7");
    const QByteArray echo = hex("41 43 52 08 20 08 1B 5B 48 1B 5B 4A 00 E7");
    // The first key goes alone and its echo is awaited, so the first read is known to hold exactly
    // one byte. The others may arrive together or split.
    line.send(keys.left(1));
    line.waitFor(1);
    line.send(keys.mid(1));
    line.waitFor(echo.size());
    QCOMPARE(spaced(line.settle(100)), spaced(echo));

    const QStringList shown = w.shown(1);
    QCOMPARE(shown.mid(0, 2),
             (QStringList{QStringLiteral("RX: 41"), QStringLiteral("TX eco: 41")}));
    // The rest came in one read or more; each read comes before the echo of its bytes.
    const traffic::Log &log = monitor->view->entries();
    QByteArray received;
    QList<QByteArray> echoes;
    // Starts past the connection's entry.
    qint64 n = log.firstNumber() + 1;
    while (n < log.endNumber()) {
        const traffic::Entry &read = log.at(n++);
        QCOMPARE(read.kind, traffic::Entry::Received);
        received += read.bytes;
        // One pass per byte of the read, each taking the next entry, so a read of n bytes must be
        // followed by n echo lines. The outer loop then expects the next read: an echo out of
        // place, joined with another or missing fails at the entry where it happens.
        for (const char key : read.bytes) {
            QVERIFY(n < log.endNumber());
            const traffic::Entry &written = log.at(n++);
            QCOMPARE(written.kind, traffic::Entry::Sent);
            QCOMPARE(written.text, QStringLiteral("eco"));
            const QByteArray expected = key == '\r'     ? QByteArray("CR")
                                        : key == '\x08' ? hex("08 20 08")
                                        : key == '\x1b' ? kClearScreen
                                                        : QByteArray(1, key);
            QCOMPARE(spaced(written.bytes), spaced(expected));
            echoes << written.bytes;
        }
    }
    QCOMPARE(spaced(received), spaced(keys));
    // One echo entry for each key: 6, though the echoes hold 14 bytes.
    QCOMPARE(echoes.size(), keys.size());
}

// A stream of keys: every byte and every echo is in the view, taken in a few batches by the
// timer, never one update per byte.
void TestMonitor::viewTakesBatchesNotBytes() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 2));
    MasterLine line(pty);
    // Filled in full by the loop below. Only letters are used, since each echoes as itself, so
    // 3000 keys give 3000 bytes of echo.
    QByteArray keys(3000, Qt::Uninitialized);
    for (int i = 0; i < keys.size(); ++i)
        keys[i] = char('a' + i % 26);
    // Taken before the keys go out, so the count covers only the batches that come with the
    // stream.
    const int batchesBefore = monitor->batches();
    QElapsedTimer clock;
    clock.start();
    line.send(keys);
    line.waitFor(keys.size(), 20000);
    QCOMPARE(line.settle(100).size(), keys.size());
    // Wait for the timer to bring the last of them in.
    qint64 sentBytes = 0;
    qint64 receivedBytes = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Each try sums the whole log again from zero, since the wait may call this many
            // times.
            sentBytes = receivedBytes = 0;
            const traffic::Log &log = monitor->view->entries();
            for (qint64 n = log.firstNumber(); n < log.endNumber(); ++n) {
                if (log.at(n).kind == traffic::Entry::Sent)
                    sentBytes += log.at(n).bytes.size();
                else if (log.at(n).kind == traffic::Entry::Received)
                    receivedBytes += log.at(n).bytes.size();
            }
            return sentBytes == keys.size() && receivedBytes == keys.size();
        }(),
        5000);
    const qint64 elapsed = clock.elapsed();
    const int batches = monitor->batches() - batchesBefore;
    QVERIFY(batches >= 1);
    // A timer can fire about once per interval, so the elapsed time divided by the interval bounds
    // the batches, with two more allowed for the edges. One update for each of the 3000 keys would
    // go far past it on a quick run.
    QVERIFY2(batches <= elapsed / TrafficMonitor::kRefreshMs + 2,
             qPrintable(QStringLiteral("%1 batches in %2 ms").arg(batches).arg(elapsed)));
}

void TestMonitor::connectionsAndFailures() {
    PseudoTerminal pty;
    Window w;
    w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    MasterLine line(pty);
    w.form->btApagaTela->click();
    // The command is seen on the line before the disconnection, which fixes the order of the three
    // entries.
    line.waitFor(2);
    w.disconnect();
    QCOMPARE(w.shown(),
             (QStringList{connectedLine(pty, 9600), QStringLiteral("TX Limpa Display: 1B 41"),
                          QStringLiteral("-- Desconectado")}));

    // The time since connecting runs from each connection; outside one there is none.
    const traffic::Log &log = w.form->monitor()->view->entries();
    // The disconnection still carries a time, counted from the connection it ends, so the three
    // times may only rise or stay equal.
    QVERIFY(log.at(0).sinceConnectUs >= 0);
    QVERIFY(log.at(1).sinceConnectUs >= log.at(0).sinceConnectUs);
    QVERIFY(log.at(2).sinceConnectUs >= log.at(1).sinceConnectUs);
    QVERIFY(log.at(2).clockMs >= log.at(0).clockMs);
}

// The equipment goes away: the failure shows as soon as the port notices, then the
// disconnection the window makes of it; nothing more can be sent.
void TestMonitor::deviceGone() {
    PseudoTerminal pty;
    Window w;
    w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    // Closing the master side makes reads on the other side fail, which is how an unplugged device
    // looks to the port.
    pty.hangUp();
    // The system's own words on Linux.
    const QString gone =
        QStringLiteral("!! Dispositivo perdido: ") + QString::fromLocal8Bit(std::strerror(EIO));
    // The loss is noticed in the event loop, so both lines are awaited. shown() refreshes on each
    // try.
    QTRY_VERIFY_WITH_TIMEOUT(w.shown().contains(gone), 5000);
    QTRY_COMPARE(w.shown().last(), QStringLiteral("-- Desconectado"));
    const QStringList shown = w.shown();
    // The first mention of the loss stands right before the last line, so it is reported once,
    // with nothing between it and the disconnection.
    QCOMPARE(shown.indexOf(gone), shown.size() - 2);
    QVERIFY(!w.form->btApagaTela->isEnabled());
    QCOMPARE(shown.filter(QStringLiteral("TX ")), QStringList());
    // The loss goes out as a notice, not as a message box.
    QCOMPARE(w.dialogs->notices.size(), 1);
    QCOMPARE(w.dialogs->messages.size(), 0);
}

void TestMonitor::openError() {
    Window w;
    w.openMonitor();
    QTemporaryDir dir;
    // The folder exists and is empty, so the open fails on the missing device itself.
    const QString missing = dir.filePath(QStringLiteral("ttyGone"));
    w.form->cbPorta->setText(missing);
    w.form->btInicia->click();
    QCOMPARE(w.dialogs->messages.size(), 1);
    const QStringList shown = w.shown();
    // A failed open leaves a single line: there was no connection, so there is no disconnection
    // either.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.at(0).startsWith(QStringLiteral("!! Erro de abertura de ") + missing +
                                    QStringLiteral(": Unable to open ") + missing),
             qPrintable(shown.at(0)));
    // -1 marks an entry outside any connection; 0 would be a real time, the moment of connecting.
    QCOMPARE(w.form->monitor()->view->entries().at(0).sinceConnectUs, qint64(-1));
}

// A colour scheme chosen while the port is closed: its write fails and says so under the
// item's caption; nothing counts as sent.
void TestMonitor::writeWhilePortClosed() {
    Window w;
    w.openMonitor();
    w.form->rgTipo->setItemIndex(3);
    Window::choose(w.form->rgVGA, 1);
    // The choice would make three writes, of 4, 10 and 6 bytes. The single line is for the 4 of
    // the reset, so the other two must leave nothing in the log once the first has failed.
    QCOMPARE(w.shown(), QStringList{QStringLiteral(
                            "!! Falha na escrita de 4 bytes (Fundo Preto - Fonte Branco): "
                            "WriteFile function failed (win error code: 6)")});
}

// The port records while the monitor is closed: opening it shows what went before, and it
// stays open across connections.
void TestMonitor::historyBeforeOpeningAndAcrossConnections() {
    PseudoTerminal pty;
    Window w;
    QVERIFY(w.connectTo(pty, 0));
    MasterLine line(pty);
    w.form->btBackLight->click();
    line.waitFor(3);
    TrafficMonitor *monitor = w.openMonitor();
    // Read without a refresh: opening the monitor has to bring in what the port recorded before.
    QCOMPARE(summaries(monitor->view->entries()),
             (QStringList{connectedLine(pty, 9600), QStringLiteral("TX Apaga: 1B 42 44")}));
    w.disconnect();
    QVERIFY(w.connectTo(pty, 0));
    w.form->btBackLight->click();
    // Three bytes from each of the two commands. The master side stays the same across the
    // reconnection, so the count goes on.
    line.waitFor(6);
    // The button keeps its state across the reconnection: the second click, in a new connection,
    // sends "Acende".
    QCOMPARE(w.shown(), (QStringList{connectedLine(pty, 9600), QStringLiteral("TX Apaga: 1B 42 44"),
                                     QStringLiteral("-- Desconectado"), connectedLine(pty, 9600),
                                     QStringLiteral("TX Acende: 1B 42 4C")}));
    QVERIFY(monitor->isVisible());
}

// While open, the timer brings new lines in without anyone asking; once closed it stops.
void TestMonitor::timerBringsLinesWhileOpen() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    MasterLine line(pty);
    w.form->btApagaTela->click();
    // No refresh is asked for here; the two lines can only come through the monitor's own timer.
    QTRY_COMPARE_WITH_TIMEOUT(summaries(monitor->view->entries()).size(), 2, 5000);
    monitor->close();
    w.form->btApagaTela->click();
    // The second command has reached the line, so a line missing from the view below means the
    // monitor is idle, not that nothing happened.
    line.waitFor(4);
    const int batches = monitor->batches();
    // Three intervals are enough for a timer still running to add a batch.
    pumpEvents(3 * TrafficMonitor::kRefreshMs);
    QCOMPARE(monitor->batches(), batches);
    QCOMPARE(summaries(monitor->view->entries()).size(), 2);
    // Reopened, it catches up at once.
    w.openMonitor();
    // Compared right after opening, with no wait: showing the monitor must pull by itself instead
    // of leaving it to the next tick.
    QCOMPARE(summaries(monitor->view->entries()).size(), 3);
}

void TestMonitor::pauseKeepsCapturing() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    MasterLine line(pty);
    QCOMPARE(w.shown().size(), 1);
    // The text before the pause, to be found unchanged after it.
    const QStringList before = monitor->view->lines();

    monitor->btPausar->click();
    QVERIFY(monitor->paused());
    QCOMPARE(monitor->btPausar->text(), QStringLiteral("Continuar"));
    QCOMPARE(monitor->btPausar->accessibleName(), QStringLiteral("Continuar"));
    w.form->btApagaTela->click();
    line.send(hex("51"));
    line.waitFor(2);
    // Neither the timer nor a direct refresh() may bring lines in while paused, so both are tried.
    pumpEvents(3 * TrafficMonitor::kRefreshMs);
    monitor->refresh();
    QCOMPARE(monitor->view->lines(), before);
    // The port went on recording.
    QCOMPARE(summaries(w.form->Serial->traffic()).mid(1),
             (QStringList{QStringLiteral("TX Limpa Display: 1B 41"), QStringLiteral("RX: 51")}));

    monitor->btPausar->click();
    QVERIFY(!monitor->paused());
    QCOMPARE(monitor->btPausar->text(), QStringLiteral("Pausar"));
    // Resuming catches up at once, in the original order, with no refresh asked for.
    QCOMPARE(summaries(monitor->view->entries()),
             (QStringList{connectedLine(pty, 9600), QStringLiteral("TX Limpa Display: 1B 41"),
                          QStringLiteral("RX: 51")}));
}

void TestMonitor::clearShowsOnlyWhatComesNext() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    MasterLine line(pty);
    w.form->btApagaTela->click();
    line.waitFor(2);
    QCOMPARE(w.shown().size(), 2);
    monitor->btLimpar->click();
    // The clear empties the view's copy. The connection and the first command must not return with
    // the next batch, as the comparison after the next command shows.
    QCOMPARE(monitor->view->lines(), QStringList());
    QCOMPARE(monitor->lbEstado->text(), QStringLiteral("0 linhas"));
    w.form->btBackLight->click();
    line.waitFor(5);
    QCOMPARE(w.shown(), QStringList{QStringLiteral("TX Apaga: 1B 42 44")});
    // One line takes the singular, "1 linha", while zero takes the plural.
    QCOMPARE(monitor->lbEstado->text(), QStringLiteral("1 linha"));

    // Cleared while paused: what came during the pause before the clear stays away too.
    monitor->btPausar->click();
    w.form->btBackLight->click();
    // The bytes add up: 2 and 3 from before, and 3 now. The command after the clear brings them to
    // 10.
    line.waitFor(8);
    monitor->btLimpar->click();
    w.form->btApagaTela->click();
    line.waitFor(10);
    // Of the two commands sent during the pause, only the one after the clear may appear on
    // resuming.
    monitor->btPausar->click();
    QCOMPARE(summaries(monitor->view->entries()),
             QStringList{QStringLiteral("TX Limpa Display: 1B 41")});
}

void TestMonitor::clock() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    w.shown();
    const QString sinceConnect = monitor->view->lines().at(0);
    // Seconds or more of digits with three decimals, padded with spaces on the left to a fixed
    // width.
    QVERIFY2(QRegularExpression(QStringLiteral("^ +\\d+\\.\\d{3}  --  Conectado: "))
                 .match(sinceConnect)
                 .hasMatch(),
             qPrintable(sinceConnect));
    monitor->cbTempo->setCurrentIndex(1);
    const QString wall = monitor->view->lines().at(0);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  --  Conectado: "))
                 .match(wall)
                 .hasMatch(),
             qPrintable(wall));
    // The local time of day, as the clock on the wall shows it.
    const QTime shown = QTime::fromString(wall.left(12), QStringLiteral("hh:mm:ss.zzz"));
    QVERIFY(shown.isValid());
    // The two times may lie on either side of midnight. A line at 23:59:59.990 read at
    // 00:00:00.010 is 86399980 ms apart by the clock, though only 20 ms passed, so a difference
    // within a minute of a full day is accepted too.
    const int apart = qAbs(shown.msecsTo(QTime::currentTime()));
    QVERIFY2(apart < 60000 || apart > 86400000 - 60000, qPrintable(wall));
    // Both clocks fill the same 12 columns, so the rest of the line does not move when the choice
    // changes.
    QCOMPARE(wall.mid(12), sinceConnect.mid(12));
    monitor->cbTempo->setCurrentIndex(0);
    // Going back gives the first text again: the choice changes how an entry is shown, not the
    // entry.
    QCOMPARE(monitor->view->lines().at(0), sinceConnect);
}

void TestMonitor::copy() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 2));
    MasterLine line(pty);
    w.form->btSerial->click(); // 37 bytes: three rows
    w.form->btApagaTela->click();
    line.waitFor(37 + 6);
    w.shown();
    const QStringList lines = monitor->view->lines();
    // The connection, the three rows of the printer command and the clear, at indexes 0, 1 to 3
    // and 4. The clicks below depend on this layout.
    QCOMPARE(lines.size(), 1 + 3 + 1);

    // Emptied first, so an old text cannot pass for the copy. With nothing selected, the button
    // copies every line.
    QApplication::clipboard()->clear();
    monitor->btCopiar->click();
    QCOMPARE(QApplication::clipboard()->text(), lines.join(u'\n'));

    // A click on the second row of the printer's line selects that line, all of its rows.
    TrafficView *view = monitor->view;
    // At the top, the row under a point is its height divided by the row height, the same as the
    // index in the list.
    view->verticalScrollBar()->setValue(0);
    const int row = QFontMetrics(view->font()).lineSpacing();
    // Two and a half rows down is the middle of index 2, the second of the printer's three rows.
    // The copy must still hold all of 1 to 3, since a selection takes whole entries.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * row + row / 2));
    QVERIFY(view->hasSelection());
    monitor->btCopiar->click();
    QCOMPARE(QApplication::clipboard()->text(), lines.mid(1, 3).join(u'\n'));
    // Shift extends to the clear.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(20, 4 * row + row / 2));
    // The keyboard copy must give the same text as the button: rows 1 to 4, from the entry first
    // clicked to the one clicked with Shift.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), lines.mid(1, 4).join(u'\n'));
    // A click below the lines takes the selection away: everything again.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 20 * row));
    // With nothing selected, Ctrl+A has to select everything by itself for the next copy to match
    // all the lines.
    QVERIFY(!view->hasSelection());
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), lines.join(u'\n'));
}

void TestMonitor::save_data() {
    QTest::addColumn<bool>("existing");
    QTest::newRow("a new file") << false;
    QTest::newRow("over an existing file") << true;
}

void TestMonitor::save() {
    QFETCH(bool, existing);
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 2));
    MasterLine line(pty);
    w.form->edMsg1->setText(QStringLiteral("Ação €"));
    w.form->btMsg->click();
    line.waitFor(6);
    w.shown();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tráfego.txt"));
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Far longer than the new text, so a save that wrote over the old file without cutting it
        // would leave a tail of x and fail the comparison.
        old.write(QByteArray(100000, 'x'));
    }
    QVERIFY(monitor->saveTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The file is the view's text in UTF-8, one newline after each line, the last one included.
    QCOMPARE(written, (monitor->view->lines().join(u'\n') + u'\n').toUtf8());
    QVERIFY(written.contains("Envia Mensagem"));
    QVERIFY(QString::fromUtf8(written).contains(QStringLiteral("Ação €")));
    // The temporary file went into place: nothing else is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("tráfego.txt")});
    QCOMPARE(w.dialogs->texts(), QStringList());
}

void TestMonitor::saveRefusesAFolder() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    w.shown();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pasta"));
    QVERIFY(QDir().mkdir(folder));
    // A folder is refused with its own wording. The checks that follow make sure it was neither
    // replaced nor written into.
    QVERIFY(!monitor->saveTo(folder));
    QCOMPARE(w.dialogs->messages.size(), 1);
    const RecordingDialogs::Message shown = w.dialogs->messages.first();
    QCOMPARE(shown.text, QStringLiteral("Não foi possível salvar o tráfego em ") + folder +
                             QStringLiteral(": é uma pasta."));
    QCOMPARE(shown.caption, QStringLiteral("Monitor de Tráfego"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("pasta")});
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList());

    // A folder that does not exist: the reason, and nothing made.
    const QString nowhere = dir.filePath(QStringLiteral("nada/trafego.txt"));
    QVERIFY(!monitor->saveTo(nowhere));
    QCOMPARE(w.dialogs->messages.size(), 2);
    // Only the start is compared, as the rest is the system's reason.
    QVERIFY(w.dialogs->messages.last().text.startsWith(
        QStringLiteral("Não foi possível salvar o tráfego em ") + nowhere + QStringLiteral(": ")));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nada"))));
}

// "Salvar…" asks where; cancelling writes nothing and says nothing.
void TestMonitor::saveAsksWhere() {
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    w.form->rgTipo->setItemIndex(3);
    Window::choose(w.form->rgVGA, 0); // a failure line to save
    // No path has been queued, so the save prompt comes back empty, as when the operator cancels.
    monitor->btSalvar->click();
    QCOMPARE(w.dialogs->savePrompts.size(), 1);
    QVERIFY(w.dialogs->savePrompts.first().startsWith(QStringLiteral("Salvar tráfego|")));
    QVERIFY(!QFileInfo::exists(path));
    // Counted here and not taken as zero, because the failed write above may have shown messages
    // of its own. Only the save is held to adding none.
    const int messages = int(w.dialogs->messages.size());

    w.dialogs->savePaths << path;
    monitor->btSalvar->click();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), monitor->view->lines().join(u'\n') + u'\n');
    QCOMPARE(monitor->view->lines().size(), 1);
    QCOMPARE(w.dialogs->messages.size(), messages);
}

// 100 000 lines and no more; one line says how many went.
void TestMonitor::viewKeepsTheLastLines() {
    // The source may hold twice what the view does, so it drops nothing and the lines that go are
    // dropped by the view.
    traffic::Log source(200000, qint64(1) << 30);
    const QByteArray one("x");
    const int count = traffic::Log::kMaxLines + 5;
    for (int i = 0; i < count; ++i) {
        traffic::Entry e;
        e.kind = traffic::Entry::Sent;
        // The time doubles as a serial number, which shows later which entries were kept.
        e.sinceConnectUs = i;
        e.bytes = one;
        e.text = QStringLiteral("eco");
        source.append(std::move(e));
    }
    TrafficView view;
    view.resize(600, 300);
    // pull() tells whether it brought anything in; the second call below, with nothing new, must
    // return false.
    QVERIFY(view.pull(source));
    QCOMPARE(view.entries().size(), traffic::Log::kMaxLines);
    // Of 100005 entries the first five go, numbers 0 to 4, so the oldest one kept carries time 5.
    QCOMPARE(view.entries().dropped(), qint64(5));
    QCOMPARE(view.entries().at(view.entries().firstNumber()).sinceConnectUs, qint64(5));
    const QStringList lines = view.lines();
    // The line that tells how many went comes on top of the full 100000.
    QCOMPARE(lines.size(), traffic::Log::kMaxLines + 1);
    QCOMPARE(lines.first(), traffic::droppedLine(5));
    // The last entry has time 100004 µs, shown as 100.004 ms.
    QVERIFY(lines.last().startsWith(QStringLiteral("     100.004  TX  eco")));
    QVERIFY(!view.pull(source));

    // More, taken in small batches: the count goes on.
    for (int i = 0; i < 3; ++i) {
        traffic::Entry e;
        e.kind = traffic::Entry::Received;
        e.bytes = one;
        source.append(std::move(e));
        QVERIFY(view.pull(source));
    }
    QCOMPARE(view.entries().size(), traffic::Log::kMaxLines);
    // Three more entries push out three more: 5 + 3 = 8.
    QCOMPARE(view.lines().first(), traffic::droppedLine(8));
    // The view follows the end while it is there.
    QVERIFY(view.atEnd());
}

void TestMonitor::viewCountsLinesDroppedBeforeTaken() {
    // Room for ten lines only, so the source itself drops entries between two pulls.
    traffic::Log source(10, 1 << 20);
    auto add = [&source](int i) {
        traffic::Entry e;
        e.kind = traffic::Entry::Received;
        e.sinceConnectUs = i;
        e.bytes = QByteArray(1, char('a' + i % 26));
        source.append(std::move(e));
    };
    for (int i = 0; i < 4; ++i)
        add(i);
    TrafficView view;
    view.pull(source);
    QCOMPARE(view.entries().size(), 4);
    QCOMPARE(view.entries().dropped(), qint64(0));
    QCOMPARE(view.lines().size(), 4);
    // 21 more while the view looked away: the source kept only its last 10.
    for (int i = 4; i < 25; ++i)
        add(i);
    view.pull(source);
    // Entries 4 to 24 came while the view looked away, and the source kept 15 to 24. The view has
    // its first 4 and these 10, 14 in all; 4 to 14, eleven entries, were lost before it could take
    // them.
    QCOMPARE(view.entries().size(), 14);
    QCOMPARE(view.entries().dropped(), qint64(11));
    QCOMPARE(view.lines().first(), traffic::droppedLine(11));
    // Right after the view's own four entries comes the one with time 15: the gap is skipped, not
    // filled.
    QCOMPARE(view.entries().at(view.entries().firstNumber() + 4).sinceConnectUs, qint64(15));
    // Cleared: no count until lines drop again.
    view.clear(source);
    QCOMPARE(view.lines(), QStringList());
    add(25);
    // The source still holds older entries, but after the clear only the new one may come in, and
    // with no line about dropped ones.
    view.pull(source);
    QCOMPARE(view.lines().size(), 1);
}

void TestMonitor::accessibleTextOfALongLog_data() {
    QTest::addColumn<int>("dropped");  // lines that went before the view took them
    QTest::addColumn<int>("scrollTo"); // -1: the end
    QTest::newRow("at the end") << 0 << -1;
    QTest::newRow("at the top") << 0 << 0;
    QTest::newRow("in the middle") << 0 << 50000;
    QTest::newRow("lines dropped, at the top") << 7 << 0;
    QTest::newRow("lines dropped, in the middle") << 7 << 50000;
}

// A screen reader asking for the monitor's text with 100 000 lines kept gets the lines on show
// and those around them, exactly as shown, and is told where they stand in the whole.
void TestMonitor::accessibleTextOfALongLog() {
    QFETCH(int, dropped);
    QFETCH(int, scrollTo);
    traffic::Log source(200000, qint64(1) << 30);
    // The excess over the limit is what the view has to drop, so 7 more entries give a count of 7
    // on the first line.
    const int count = traffic::Log::kMaxLines + dropped;
    // Entries of several rows make row numbers run ahead of entry numbers, so a window reckoned in
    // entries instead of rows would fail the comparisons below.
    for (int i = 0; i < count; ++i) {
        traffic::Entry e;
        e.kind = i % 2 ? traffic::Entry::Received : traffic::Entry::Sent;
        e.sinceConnectUs = qint64(i) * 1000;
        // Every 1000th entry long enough to take several rows.
        e.bytes = i % 1000 == 3 ? QByteArray(200, char(i)) : QByteArray::number(i);
        source.append(std::move(e));
    }
    TrafficView view;
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.pull(source));
    const QStringList lines = view.lines();
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(scrollTo < 0 ? bar->maximum() : scrollTo);
    // Read back, because the scroll bar limits what it is given to its range.
    const int top = bar->value();

    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(node);
    QAccessibleTextInterface *reading = node->textInterface();
    QVERIFY(reading);
    const QString text = reading->text(0, reading->characterCount());
    // A reader may ask for the value or use the text interface; both have to give the same text.
    QCOMPARE(node->text(QAccessible::Value), text);
    const QStringList read = text.split(u'\n');
    // The size is fixed whatever the length of the log, so the cost of a reading does not grow
    // with the lines kept.
    QCOMPARE(read.size(), int(TrafficView::kAccessibleRows));
    // Consecutive rows as shown, the rows on screen among them.
    const TrafficView::RowWindow window = view.accessibleWindow();
    // The window counts rows from 0 and its end is one past the last. The line about dropped
    // entries is one of the rows.
    QCOMPARE(window.total, qint64(lines.size()));
    QCOMPARE(window.end - window.first, qint64(read.size()));
    QCOMPARE(lines.mid(window.first, read.size()), read);
    QVERIFY(window.first <= top);
    // A page below the top row must still be inside the window. Near the end there may be fewer
    // rows than a page, hence the smaller of the two.
    QVERIFY(window.end >= qMin<qint64>(lines.size(), top + bar->pageStep()));
    const qint64 first = window.first;
    if (scrollTo < 0)
        QCOMPARE(read.last(), lines.last());
    if (scrollTo == 0)
        QCOMPARE(read.first(), lines.first());
    if (dropped && scrollTo == 0)
        QCOMPARE(read.first(), traffic::droppedLine(dropped));
    QCOMPARE(node->text(QAccessible::Description),
             QStringLiteral("Linhas %1 a %2 de %3; role a lista para ler as outras")
                 .arg(first + 1)
                 .arg(first + read.size())
                 .arg(lines.size()));
    // A part of it, as a reader asks line by line.
    const int from = int(text.indexOf(read.at(100)));
    QCOMPARE(reading->text(from, from + int(read.at(100).size())), read.at(100));

    // Scrolled, the text follows.
    bar->setValue(top > 10000 ? top - 10000 : top + 10000);
    // The interface fetched before scrolling is used again: it has to read the view anew on each
    // call instead of keeping the first text.
    const QString moved = reading->text(0, reading->characterCount());
    QVERIFY(moved != text);
    const TrafficView::RowWindow after = view.accessibleWindow();
    // The end is exclusive, so the top row must lie strictly below it.
    QVERIFY(after.first <= bar->value() && after.end > bar->value());
    QCOMPARE(moved.split(u'\n'), lines.mid(after.first, after.end - after.first));
}

void TestMonitor::accessibility() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    MasterLine line(pty);
    w.form->btApagaTela->click();
    line.waitFor(2);
    w.shown();

    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(monitor->view);
    QVERIFY(text);
    QCOMPARE(text->role(), QAccessible::EditableText);
    QVERIFY(text->state().readOnly);
    QVERIFY(text->state().multiLine);
    QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Tráfego"));
    QAccessibleTextInterface *reading = text->textInterface();
    QVERIFY(reading);
    const QString all = monitor->view->lines().join(u'\n');
    // With a log this short the window covers everything, so the reader gets all the lines.
    QCOMPARE(reading->characterCount(), int(all.size()));
    QCOMPARE(reading->text(0, reading->characterCount()), all);
    QVERIFY(all.contains(QStringLiteral("TX  Limpa Display")));
    QVERIFY(all.contains(QStringLiteral("<ESC>A")));
    // New lines read at once after the next batch.
    w.form->btBackLight->click();
    line.waitFor(5);
    w.shown();
    QVERIFY(reading->text(0, reading->characterCount()).contains(QStringLiteral("TX  Apaga")));

    // Every control has a name, as on the main window; the time box, like the main window's
    // boxes, is named by its label (its own name is its text on Linux).
    QStringList names;
    // The names come from the accessibility interface, as a screen reader gets them, and not from
    // the buttons' own properties.
    for (QPushButton *control :
         {monitor->btPausar, monitor->btLimpar, monitor->btCopiar, monitor->btSalvar})
        names << QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
    QCOMPARE(names, (QStringList{QStringLiteral("Pausar"), QStringLiteral("Limpar"),
                                 QStringLiteral("Copiar"), QStringLiteral("Salvar…")}));
    QCOMPARE(monitor->cbTempo->accessibleName(), QStringLiteral("Tempo"));
    QStringList labels;
    const auto relations =
        QAccessible::queryAccessibleInterface(monitor->cbTempo)->relations(QAccessible::Label);
    // Each relation is a pair whose first member is the related interface, here the label.
    for (const auto &relation : relations)
        labels << relation.first->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{QStringLiteral("Tempo")});
}

namespace {
// The state of a lamp is expected in its description, which a reader can speak without seeing the
// colour.
QString described(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
}
// The order is fixed as CTS, DSR, DCD, RI, each written as name=state, so one comparison covers
// all four lamps.
QStringList lampStates(TrafficMonitor *m) {
    QStringList states;
    for (ModemLamp *lamp : {m->lpCTS, m->lpDSR, m->lpDCD, m->lpRI})
        states << QAccessible::queryAccessibleInterface(lamp)->text(QAccessible::Name) + u'=' +
                      described(lamp);
    return states;
}
} // namespace

// The lamps, toggles and break of the modem lines, with a line wired like a loopback plug;
// each change is a line of the log with its time.
void TestMonitor::modemLinesThroughALineThatHasThem() {
    PseudoTerminal pty;
    Window w;
    ModemLine *line = nullptr;
    useModemLines(*w.form->Serial, line);
    TrafficMonitor *monitor = w.openMonitor();
    QCOMPARE(lampStates(monitor), (QStringList{"CTS=desconectado", "DSR=desconectado",
                                               "DCD=desconectado", "RI=desconectado"}));
    QVERIFY(!monitor->btDTR->isEnabled());
    QVERIFY(!monitor->btBreak->isEnabled());
    QVERIFY(w.connectTo(pty, 0));
    QVERIFY(line);
    monitor->refresh();
    QCOMPARE(lampStates(monitor),
             (QStringList{"CTS=desligado", "DSR=desligado", "DCD=desligado", "RI=desligado"}));
    QVERIFY(monitor->btDTR->isEnabled() && monitor->btDTR->isCheckable());
    QVERIFY(!monitor->btDTR->isChecked());
    // Taken from the port's log, not the view's, which may lag behind by a batch.
    const qint64 from = w.form->Serial->traffic().endNumber();

    // The plug feeds RTS back as CTS, and DTR as both DSR and DCD. One click therefore changes one
    // lamp in the first case and two in the second.
    monitor->btRTS->click();
    QVERIFY(line->rts);
    QVERIFY(monitor->btRTS->isChecked());
    QCOMPARE(monitor->lpCTS->state(), ModemLamp::On);
    QCOMPARE(lampStates(monitor),
             (QStringList{"CTS=ligado", "DSR=desligado", "DCD=desligado", "RI=desligado"}));
    monitor->btDTR->click();
    QVERIFY(line->dtr);
    QCOMPARE(lampStates(monitor),
             (QStringList{"CTS=ligado", "DSR=ligado", "DCD=ligado", "RI=desligado"}));
    // The equipment rings: seen by the poll.
    line->held.ri = true;
    // Nothing was clicked, so the change shows only when the lines are next polled, and it has to
    // be awaited.
    QTRY_COMPARE(monitor->lpRI->state(), ModemLamp::On);
    monitor->btBreak->click();
    QCOMPARE(line->breaks, 1);
    // Three framing errors on the line's counter give one log line with the count in brackets, not
    // three lines.
    line->errors.frame = 3;
    QTRY_VERIFY(w.shown(from).contains(QStringLiteral("-- Erro de enquadramento (3)")));
    monitor->btRTS->click();
    QVERIFY(!line->rts);
    QCOMPARE(monitor->lpCTS->state(), ModemLamp::Off);
    QCOMPARE(described(monitor->lpCTS), QStringLiteral("desligado"));

    // The whole list is compared, so the order counts as well: each toggle comes before the inputs
    // it moves, and a poll that finds no change adds nothing.
    QCOMPARE(w.shown(from),
             (QStringList{"-- RTS ligado", "-- CTS ligado", "-- DTR ligado", "-- DSR ligado",
                          "-- DCD ligado", "-- RI ligado", "-- Break enviado",
                          "-- Erro de enquadramento (3)", "-- RTS desligado", "-- CTS desligado"}));
    // Each with its time since the connection, like the bytes.
    const traffic::Log &log = monitor->view->entries();
    // The last ten entries are the ten lines just compared.
    for (qint64 n = log.endNumber() - 10; n < log.endNumber(); ++n)
        QVERIFY(log.at(n).sinceConnectUs >= 0);
    w.disconnect();
    monitor->refresh();
    QCOMPARE(described(monitor->lpCTS), QStringLiteral("desconectado"));
}

void TestMonitor::pseudoTerminalHasNoModemLines() {
    PseudoTerminal pty;
    Window w;
    TrafficMonitor *monitor = w.openMonitor();
    QVERIFY(w.connectTo(pty, 0));
    monitor->refresh();
    // "Without modem lines" is a state of its own, apart from off and from disconnected: the port
    // is open, but a pseudo-terminal has no such signals to read.
    QCOMPARE(lampStates(monitor),
             (QStringList{"CTS=sem linhas de modem", "DSR=sem linhas de modem",
                          "DCD=sem linhas de modem", "RI=sem linhas de modem"}));
    QCOMPARE(monitor->lbLinhas->text(), QStringLiteral("sem linhas de modem"));
    QVERIFY(!monitor->btDTR->isEnabled());
    QVERIFY(!monitor->btRTS->isEnabled());
    // The break is not a modem line but is sent over the data line, so its button stays usable
    // while the two toggles are off.
    QVERIFY(monitor->btBreak->isEnabled());
}

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
