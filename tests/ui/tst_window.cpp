// The main window: start state, layouts, key filters, the port list, the connection and the
// error report, driven through its controls.
#include "common/fakes.h"
#include "common/fakesysfs.h"
#include "common/formwindow.h"
#include "common/pty.h"
#include "common/trafficsummary.h"
#include "core/equipment.h"
#include "serial/serialline.h"
#include "ui/dialogs.h"
#include "ui/uSerial.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <map>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {
const QString kStartCaption =
    QStringLiteral("Teste de Terminais e Displays RS-232: Desconectado - Versão 1.0.0.3");
const QString kConnected = QStringLiteral("Teste de Terminais e Displays RS-232: Conectado");
// Shown once a connection has ended. kStartCaption, with the version, belongs to a window that has
// not connected yet; openFailures() expects it to survive a failed open.
const QString kDisconnected = QStringLiteral("Teste de Terminais e Displays RS-232: Desconectado");
const QString kWaiting =
    QStringLiteral("Teste de Terminais e Displays RS-232: Aguardando o equipamento…");

// The window on a machine with one serial port.
const QStringList kOnePort = {QStringLiteral("/dev/ttyS0")};

// The control of the window by name, and where its text is typed.
QWidget *control(TForm1 &f, const QString &name) {
    // An unknown name makes at() throw, so a misspelt data row ends the test instead of handing on
    // a null pointer. Tests with a local variable of the same name as this function have to call
    // it as ::control.
    const std::map<QString, QWidget *> controls = {{QStringLiteral("cbBaud"), f.cbBaud},
                                                   {QStringLiteral("cbParidade"), f.cbParidade},
                                                   {QStringLiteral("edNbit"), f.edNbit},
                                                   {QStringLiteral("cbPorta"), f.cbPorta},
                                                   {QStringLiteral("edMsg1"), f.edMsg1}};
    return controls.at(name);
}
QLineEdit *input(QWidget *control) {
    // Keys, drops and pasted text arrive at the edit field inside a combo box, not at the box. A
    // plain line edit is returned as it is, and any other widget gives null, which the caller has
    // to check.
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->lineEdit();
    return qobject_cast<QLineEdit *>(control);
}

// Reads every modal box that opens while it is alive, then closes it as the operator would.
class BoxReader : public QObject {
public:
    // A copy of what the box showed, because the dialog itself may be gone by the time the test
    // looks.
    struct Box {
        QString className;
        QList<std::pair<QString, Qt::TextFormat>> labels;
    };
    BoxReader() {
        // A modal box runs its own event loop inside the call that opened it, so the test function
        // cannot act on the box; a timer still fires in that loop. Every 5 ms it looks for a box,
        // notes its contents and closes it.
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // A dialog that is not on screen yet is left for the next tick.
            if (!dialog || !dialog->isVisible())
                return;
            Box box{QString::fromLatin1(dialog->metaObject()->className()), {}};
            for (const QLabel *label : dialog->findChildren<QLabel *>()) {
                // Labels without text are skipped, such as one that holds only an icon, so a plain
                // message box counts as one label.
                if (!label->text().isEmpty())
                    box.labels.append({label->text(), label->textFormat()});
            }
            boxes.append(box);
            // Ends the box's event loop, which lets the click that opened it return; without this
            // the test would hang there. The contents are stored first, and a rejected dialog is
            // hidden, so it is not noted a second time.
            dialog->reject();
        });
        m_timer.start();
    }
    QList<Box> boxes;

private:
    QTimer m_timer;
};

// The settings of a terminal as a program on it sees them, read without changing them.
// The system's own words for an error code.
QString systemText(int code) {
    // The text depends on the locale of the run. Expected messages are built with this same call,
    // so they hold in any language.
    return QString::fromLocal8Bit(std::strerror(code));
}

QString settingsOf(const QString &device) {
    // O_NOCTTY keeps the device from becoming the controlling terminal of the test, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    // A failure is returned as text as well, so comparing the results from before and after still
    // works for a device that cannot be opened.
    if (fd < 0)
        return QStringLiteral("(cannot be opened: %1)").arg(errno);
    termios t{};
    const bool read = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    if (!read)
        return QStringLiteral("(no terminal)");
    // The speed is the system's constant and not a rate in bauds, and the control characters are
    // two hexadecimal digits each: the string is meant for comparing two moments, not for reading.
    return QStringLiteral("iflag %1 oflag %2 cflag %3 lflag %4 speed %5 cc %6")
        .arg(t.c_iflag, 0, 16)
        .arg(t.c_oflag, 0, 16)
        .arg(t.c_cflag, 0, 16)
        .arg(t.c_lflag, 0, 16)
        .arg(::cfgetospeed(&t))
        .arg(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(t.c_cc), sizeof t.c_cc).toHex()));
}

QList<QWidget *> settingsControls(TForm1 &f) {
    // These are the controls a connection locks: connectionStates() expects them disabled while
    // connected and enabled after it. The message box, "Sair" and the data bits arrows are not
    // among them, since they stay usable.
    return {f.cbPorta, f.cbBaud, f.cbParidade, f.edNbit, f.rgTipo, f.rgControle};
}

// Columns from fromX on, between top and bottom, that differ from the background, taken line
// by line at the right end (a selected row's background is shaded from top to bottom).
int inkedColumns(const QImage &image, int top, int bottom, int fromX) {
    int columns = 0;
    // The second column from the right is the reference for its line, so the caller has to pass an
    // image whose right end is plain background. With a width of 300 and fromX 100, columns 100 to
    // 297 are compared with column 298. A negative fromX counts as 0, and one past the end gives 0
    // columns.
    for (int x = std::max(fromX, 0); x < image.width() - 2; ++x)
        for (int y = top; y <= bottom; ++y)
            if (image.pixel(x, y) != image.pixel(image.width() - 2, y)) {
                // One differing pixel is enough, and the break keeps a column from being counted
                // again for each further line.
                ++columns;
                break;
            }
    return columns;
}

const QString kOpenError =
    QStringLiteral(".\r\nVerifique se ela existe ou em uso por outro aplicativo.");

// The rows of a loss seen with "Reconectar automaticamente" on and off.
void reconnectsOrNot() {
    // Qt Test adds columns and rows to the table of the data function now running, so several
    // tests can share these rows by calling this from their own _data slot.
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("Reconectar automaticamente") << true;
    QTest::newRow("without it") << false;
}
} // namespace

// Each test builds its own FormWindow, which bundles the form, a temporary folder, a scripted port
// list and a recorder in place of the boxes. The recorder keeps three lists apart: messages for
// modal boxes, notices for boxes that hold nothing up, and prompts for questions about the rate.
// Many checks therefore also demand that the other lists stay empty or do not grow. Where a line
// is needed, a pseudo-terminal plays the equipment and the test holds its other end.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void startState() {
        // COM1 is the second of the two ports, so index 1 below shows that the stored default was
        // looked up in the list and not that the first entry was taken.
        FormWindow w({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("COM1")});
        TForm1 &f = *w.form;
        QCOMPARE(f.windowTitle(), kStartCaption);
        QCOMPARE(f.frameGeometry().width(), 435);
        QCOMPARE(f.equipmentType(), 0);
        QCOMPARE(f.cbPorta->text(), QStringLiteral("COM1")); // the stored default, listed
        QCOMPARE(f.cbPorta->itemIndex(), 1);
        QCOMPARE(f.cbBaud->text(), QStringLiteral("9600"));
        QCOMPARE(f.cbParidade->text(), QStringLiteral("Nenhum"));
        QCOMPARE(f.edNbit->text(), QStringLiteral("8"));
        QCOMPARE(f.rgControle->itemIndex(), 0);
        QCOMPARE(f.edMsg1->text(), QStringLiteral("Teste de Escrita CrLf"));
        QCOMPARE(f.btInicia->text(), QStringLiteral("Conectar"));
        QCOMPARE(f.btBackLight->text(), QStringLiteral("Apaga"));
        for (auto *b : {f.btMsg, f.btApagaTela, f.btBackLight, f.btSerial, f.btParalela})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        // isHidden() is true for a widget that was itself hidden, whereas isVisible() would also
        // be false because a parent is not shown.
        QVERIFY(f.rgModo->isHidden());
        QVERIFY(f.rgVGA->isHidden());
        QCOMPARE(f.rgModo->itemIndex(), -1);
        QCOMPARE(f.rgVGA->itemIndex(), -1);
        // Only the active window has a focus widget, so the check after this has to wait for the
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QCOMPARE(QApplication::focusWidget(), f.btInicia);
        QVERIFY(w.dialogs->messages.isEmpty());
        QVERIFY(w.dialogs->prompts.isEmpty());
    }

    void designOfTheControls() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QCOMPARE(f.centralWidget()->height(), 360);
        // The menu bar is part of the window's fixed height, also on a desktop with a global
        // menu bar (which this test cannot offer: Qt is told to keep every menu bar in place).
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
        // The client height is fixed at 360, but the menu bar's height depends on style and font,
        // so it is asked for and not written as a number.
        QCOMPARE(f.height(), 360 + f.menuBar()->sizeHint().height());
        QCOMPARE(f.btInicia->geometry(), QRect(16, 120, 113, 33));
        QCOMPARE(f.rgTipo->geometry(), QRect(16, 8, 161, 105));
        // Both option groups begin at the same point, 432, 16, so at most one of them can be shown
        // at a time. They lie at the right edge of the 435 pixel layout and need one of the wider
        // ones.
        QCOMPARE(f.rgModo->geometry(), QRect(432, 16, 97, 97));
        QCOMPARE(f.rgVGA->geometry(), QRect(432, 16, 209, 118));
        // Eight entries, of which index 7 is the custom rate; indexes 0 to 6 are the fixed rates
        // that baudOnTheLine() goes through.
        QCOMPARE(f.cbBaud->count(), 8);
        QCOMPARE(f.cbBaud->itemText(7), QStringLiteral("Customizado"));
        QCOMPARE(f.cbParidade->itemText(2), QStringLiteral("Ímpar"));
        QCOMPARE(f.rgVGA->itemText(2), QStringLiteral("Fundo Branco - Fonte Azul"));
        QVERIFY(f.btInicia->font().bold());
        QCOMPARE(f.btInicia->font().pointSize(), 10);
        QCOMPARE(f.btMsg->font().pointSize(), 8);
        QVERIFY(!f.edNbit->font().bold());
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(f.minimumSize(), f.maximumSize()); // fixed border
        const QStringList menu = {f.Explorar1->text(), f.GerenciadorDispositivo1->text(),
                                  f.ListaCOM1->text()};
        QCOMPARE(menu, (QStringList{"&Explorar", "&Gerenciador Dispositivo", "&Limpa Lista COM"}));
        QCOMPARE(f.Arquivo1->title(), QStringLiteral("&Arquivo"));
        // Every control can be found by assistive technology.
        for (QWidget *c :
             QList<QWidget *>{f.cbPorta, f.cbBaud, f.cbParidade, f.edNbit, f.edMsg1, f.btInicia,
                              f.btFechar, f.rgTipo, f.rgControle, f.rgModo, f.rgVGA, f.UpDown1})
            QVERIFY2(!c->accessibleName().isEmpty(), c->metaObject()->className());
        QCOMPARE(f.cbPorta->accessibleName(), QStringLiteral("Porta COM"));
        // Captions are text, never markup.
        for (const QLabel *label : f.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(f.edNbit->accessibleName(), QStringLiteral("Nº de Bits"));
    }

    void tabOrder() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QList<QWidget *> expected = {f.btInicia, f.btFechar, f.cbPorta,
                                     f.edNbit,   f.cbBaud,   f.cbParidade};
        QList<QWidget *> seen;
        // The walk starts from a known control, so the list compares as a sequence and not merely
        // as a set.
        f.btInicia->setFocus();
        for (int i = 0; i < expected.size(); ++i) {
            QWidget *focus = QApplication::focusWidget();
            // The edit field of a combo box stands for the box.
            while (focus && !expected.contains(focus) && focus->parentWidget())
                focus = focus->parentWidget();
            seen << focus;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(seen, expected);
    }

    // Every row of the equipment table as the window shows and drives it.
    void equipmentTable_data() {
        QTest::addColumn<int>("number");
        // The rows come from the table itself, so an equipment type added there is tested without
        // a change here. The figures a type should have are written out in layouts_data(), because
        // a wrong figure in the table would agree with itself in this test.
        for (const equipment::Type &type : equipment::types())
            QTest::newRow(qPrintable(type.name)) << type.number;
    }
    void equipmentTable() {
        QFETCH(int, number);
        const equipment::Type &type = *equipment::byNumber(number);
        QCOMPARE(type.number, number);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QCOMPARE(f.rgTipo->itemText(number), type.name);
        w.chooseType(number);
        // Compares addresses: the window has to hand out the row of the table, not a copy of it.
        QCOMPARE(f.equipmentRow(), &type);
        QCOMPARE(f.frameGeometry().width(), type.windowWidth);
        // The rate is stored with the item as data and shown as its text; both are checked,
        // because a list entry could show one rate and carry another.
        QCOMPARE(f.cbBaud->currentData().toInt(), type.baudRate);
        QCOMPARE(f.cbBaud->text(), QString::number(type.baudRate));
        QCOMPARE(f.rgModo->isVisible(), type.group == equipment::OptionGroup::Mode);
        QCOMPARE(f.rgVGA->isVisible(), type.group == equipment::OptionGroup::Vga);

        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        w.connectTo(pty);
        QCOMPARE(f.btInicia->text(), QStringLiteral("Desconectar"));
        const QList<equipment::Control> every = {equipment::Control::Message,
                                                 equipment::Control::ClearDisplay,
                                                 equipment::Control::Backlight,
                                                 equipment::Control::PrintSerial,
                                                 equipment::Control::PrintParallel,
                                                 equipment::Control::Mode,
                                                 equipment::Control::Vga};
        for (const equipment::Control control : every) {
            QWidget *widget = f.testControl(control);
            QVERIFY(widget);
            // Buttons stay on screen and are judged by being enabled, while an option group is
            // judged by being visible. Each control is checked both ways: one that the type does
            // not list has to be off.
            const bool listed = type.controls.contains(control);
            if (qobject_cast<QPushButton *>(widget))
                QCOMPARE(widget->isEnabled(), listed);
            else
                QCOMPARE(widget->isVisible(), listed);
        }
        // A terminal's key comes back; other equipment's bytes are read and dropped.
        pty.write(QByteArray("k"));
        // For equipment without echo the read has to come back empty, so a byte passed on by
        // mistake fails the row.
        QCOMPARE(pty.read(), type.echo ? QByteArray("k") : QByteArray());
        // pty is declared after w and is therefore destroyed first; disconnecting here ends the
        // connection before the line goes away.
        f.btInicia->click();
    }

    void layouts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("modo");
        QTest::addColumn<bool>("vga");
        QTest::addColumn<QString>("baud");
        QTest::newRow("Display Multilinhas") << 1 << 560 << true << false << "9600";
        QTest::newRow("Terminal RS-232") << 2 << 435 << false << false << "9600";
        QTest::newRow("Conversor VGA") << 3 << 660 << false << true << "38400";
    }
    void layouts() {
        QFETCH(int, type);
        QFETCH(int, width);
        QFETCH(bool, modo);
        QFETCH(bool, vga);
        QFETCH(QString, baud);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        // The window may grow to the right only: its left edge is noted before the type is chosen
        // and compared after.
        const int left = f.frameGeometry().left();
        f.cbBaud->setItemIndex(7); // "Customizado" is replaced without a prompt
        w.chooseType(type);
        QCOMPARE(f.frameGeometry().width(), width);
        QCOMPARE(f.frameGeometry().left(), left);
        QCOMPARE(f.rgModo->isVisible(), modo);
        QCOMPARE(f.rgVGA->isVisible(), vga);
        QCOMPARE(f.cbBaud->text(), baud);
        QVERIFY(w.dialogs->prompts.isEmpty());
        // Back to the tower display.
        w.chooseType(0);
        QCOMPARE(f.frameGeometry().width(), 435);
        QVERIFY(f.rgModo->isHidden() && f.rgVGA->isHidden());
    }

    void choosingTheSelectedTypeChangesNothing() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        w.chooseType(3);
        // Choosing type 3 sets 38400, then index 6 sets 115200. If a second choice of the same
        // type ran the change again, the rate would fall back to 38400.
        w.chooseBaud(6);
        w.chooseType(3);
        QCOMPARE(f.cbBaud->text(), QStringLiteral("115200"));
        QCOMPARE(f.frameGeometry().width(), 660);
    }

    void keyFilters_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("takesText");
        QTest::newRow("baud box") << "cbBaud" << false;
        QTest::newRow("parity box") << "cbParidade" << false;
        QTest::newRow("data bits") << "edNbit" << false;
        QTest::newRow("port box") << "cbPorta" << true;
        QTest::newRow("message box") << "edMsg1" << true;
    }
    void keyFilters() {
        QFETCH(QString, control);
        QFETCH(bool, takesText);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QWidget *target = f.findChild<QWidget *>(QString()) ? nullptr : nullptr;
        QString before;
        std::function<QString()> text;
        if (control == "cbBaud") {
            target = f.cbBaud;
            text = [&] { return f.cbBaud->text(); };
        } else if (control == "cbParidade") {
            target = f.cbParidade;
            text = [&] { return f.cbParidade->text(); };
        } else if (control == "edNbit") {
            target = f.edNbit;
            text = [&] { return f.edNbit->text(); };
        } else if (control == "cbPorta") {
            target = f.cbPorta;
            text = [&] { return f.cbPorta->text(); };
        } else {
            target = f.edMsg1;
            text = [&] { return f.edMsg1->text(); };
        }
        target->setFocus();
        // Keys are sent to the widget that really has the focus, which for an editable box may be
        // its inner field.
        QWidget *input = QApplication::focusWidget();
        QVERIFY(input);
        before = text();
        // A digit, a letter, Backspace and Delete all meet the filter. In the message box "Teste
        // de Escrita CrLf" first gains "7a9", loses the 9 to Backspace and its first letter to
        // Delete, and ends as "este de Escrita CrLf7a". In a control that takes no text nothing
        // may change at all, so deleting has to be refused as well as typing.
        QTest::keyClick(input, Qt::Key_End);
        QTest::keyClicks(input, QStringLiteral("7a9"));
        QTest::keyClick(input, Qt::Key_Backspace);
        QTest::keyClick(input, Qt::Key_Home);
        QTest::keyClick(input, Qt::Key_Delete);
        if (takesText)
            QCOMPARE(text(), (before + QStringLiteral("7a")).mid(1));
        else
            QCOMPARE(text(), before);
    }

    // Every way text gets into a control meets the same filter as the keys: the selection
    // pasted with the middle button (where the window system has a selection), a drop, and the
    // text of an input method. The port and the message boxes take text from each of them.
    void textDoors_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("door");
        QTest::addColumn<bool>("takesText");
        const std::pair<const char *, bool> controls[] = {{"cbBaud", false},
                                                          {"cbParidade", false},
                                                          {"edNbit", false},
                                                          {"cbPorta", true},
                                                          {"edMsg1", true}};
        // Three ways in times five controls give fifteen rows.
        for (const char *door : {"selection", "drop", "input method"}) {
            for (const auto &[name, takesText] : controls)
                QTest::addRow("%s, %s", door, name) << name << door << takesText;
        }
    }
    void textDoors() {
        QFETCH(QString, control);
        QFETCH(QString, door);
        QFETCH(bool, takesText);
        if (door == "selection" && !QGuiApplication::clipboard()->supportsSelection()) {
            // A run started for the sake of the selection sets this variable, and then the missing
            // selection is a failure. Otherwise a wrong window system would let these rows pass
            // unnoticed as skipped.
            if (qEnvironmentVariableIsSet("TESTESERIAL_SELECTION"))
                QFAIL("run for the selection, on a window system without one");
            QSKIP("this window system has no selection (tst_window_x11 runs these rows)");
        }
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        // Without a window manager nothing else gives the window the focus.
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QLineEdit *edit = input(::control(f, control));
        QVERIFY(edit);
        const QString before = edit->text();
        // Begins with a digit, so a filter that lets numbers through would be caught on the data
        // bits too, and goes on with markup, which has to arrive as plain characters.
        const QString text = QStringLiteral("9<b>x</b>");

        if (door == "selection") {
            QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
            // Setting the selection can take a round trip to the window system; clicking before it
            // can be read back could paste an older text or none.
            QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), text);
            QTest::mouseClick(edit, Qt::MiddleButton, {}, edit->rect().center());
        } else if (door == "drop") {
            QMimeData mime;
            mime.setText(text);
            const QPoint at(edit->width() - 2, edit->height() / 2);
            // The drag is played by hand as enter, move and drop. The events hold a pointer to the
            // mime data, which therefore has to outlive them.
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(edit, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(edit, &move);
            // The drop is sent even where the enter was refused: the filter holds at each step.
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(edit, &drop);
            QCOMPARE(enter.isAccepted(), takesText);
        } else {
            edit->setFocus();
            // First a text still being composed, then the commit. The composed "9" must not stay
            // behind in either kind of control.
            QInputMethodEvent compose(QStringLiteral("9"), {});
            QApplication::sendEvent(edit, &compose);
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(edit, &commit);
        }

        if (takesText) {
            // The place where the text lands depends on the way it came in, so length and content
            // are checked instead of the exact result: the 21 characters of the message and the 9
            // of the text make 30.
            QCOMPARE(edit->text().size(), before.size() + text.size());
            QVERIFY2(edit->text().contains(text), qPrintable(edit->text()));
        } else {
            QCOMPARE(edit->text(), before);
        }
        QVERIFY(w.dialogs->messages.isEmpty());
        QVERIFY(w.dialogs->prompts.isEmpty());
    }

    // The wheel changes a box only while it has the focus; over any other box it changes
    // nothing and raises nothing.
    void wheel_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("prompts");
        QTest::newRow("baud, unfocused") << "cbBaud" << 6 << false << "115200" << 0;
        // The step from index 6 lands on index 7, "Customizado", and asks for the rate as a choice
        // by hand does; that is the one prompt expected in this table.
        QTest::newRow("baud, focused") << "cbBaud" << 6 << true << "Customizado" << 1;
        QTest::newRow("parity, unfocused") << "cbParidade" << 0 << false << "Nenhum" << 0;
        QTest::newRow("parity, focused") << "cbParidade" << 0 << true << "Par" << 0;
        QTest::newRow("message, unfocused")
            << "edMsg1" << 0 << false << "Teste de Escrita CrLf" << 0;
        QTest::newRow("message, focused") << "edMsg1" << 0 << true << "Teste de Escrita" << 0;
    }
    void wheel() {
        QFETCH(QString, control);
        QFETCH(int, start);
        QFETCH(bool, focused);
        QFETCH(QString, after);
        QFETCH(int, prompts);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // The cast is not checked at run time, so the names in this table have to be combo boxes;
        // the data bits field would not do.
        auto *box = static_cast<TComboBox *>(::control(f, control));
        box->setItemIndex(start);
        if (focused)
            box->setFocus();
        else
            f.btInicia->setFocus();
        QCOMPARE(box->hasFocus(), focused);
        // The pointer rests over the box's text; one notch down.
        QLineEdit *edit = box->lineEdit();
        const QPointF at = edit->rect().center();
        // An angle delta of -120 is one notch of a common wheel, turned towards the user, which
        // moves a focused box one entry down: parity 0, "Nenhum", becomes 1, "Par".
        QWheelEvent notch(at, edit->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Delivered as from the window system (as QTest delivers mouse clicks), so that what
        // the text ignores goes on to the box.
        QSpontaneKeyEvent::setSpontaneous(&notch);
        qApp->notify(edit, &notch);
        QCOMPARE(box->text(), after);
        QCOMPARE(w.dialogs->prompts.size(), prompts);
    }

    // Whatever a value holds, a box shows it as those characters: an error's text, a port name
    // and a stored value never become markup.
    void boxesShowText_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("port name")
            << "port"
            << "Erro ao abrir a porta <b>ttyNada</b>.\r\nVerifique se ela existe ou em uso por "
               "outro aplicativo.";
        QTest::newRow("error report of the data bits")
            << "nbits"
            << "'<i>7</i>' is not a valid integer value.";
        QTest::newRow("custom rate prompt") << "prompt"
                                            << "Digite a velocidade";
    }
    void boxesShowText() {
        QFETCH(QString, source);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        FormEnvironment environment;
        environment.ports = std::make_unique<ScriptedPorts>();
        environment.dialogs = std::make_shared<Dialogs>(); // the real boxes
        environment.configPath = dir.filePath(QStringLiteral("Config.ini"));
        TForm1 f(std::move(environment));
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // The reader has to exist before a box can open. With the real boxes, click() does not
        // return until the box is closed, and here nobody but the reader closes it.
        BoxReader reader;
        if (source == "port") {
            f.cbPorta->setText(QStringLiteral("<b>ttyNada</b>"));
            f.btInicia->click();
        } else if (source == "nbits") {
            f.edNbit->setText(QStringLiteral("<i>7</i>"));
            // /dev/null cannot be opened as a port, so an attempt to open it would raise a second
            // box. The single box expected below shows that the data bits are checked before the
            // port is tried.
            f.cbPorta->setText(QStringLiteral("/dev/null"));
            f.btInicia->click();
        } else {
            f.cbBaud->setFocus();
            // Selecting from code does not emit activated(), which Qt keeps for a choice by the
            // user, so the signal is emitted by hand to bring up the prompt.
            f.cbBaud->setCurrentIndex(7);
            emit f.cbBaud->activated(7);
        }
        QCOMPARE(reader.boxes.size(), 1);
        const auto &labels = reader.boxes.at(0).labels;
        // One label is expected, so the text of the value cannot have been split over several, and
        // its format has to be plain text for tags to be shown as typed.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.at(0).first, shown);
        QCOMPARE(labels.at(0).second, Qt::PlainText);
    }

    // A text as long as anyone can paste comes in whole (a line edit holds 32767 characters
    // unless told otherwise).
    void longPaste_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("port box") << "cbPorta";
        QTest::newRow("message box") << "edMsg1";
    }
    void longPaste() {
        QFETCH(QString, control);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QString text;
        // The digits 0 to 9 repeat up to 40000 characters, more than the 32767 a line edit takes
        // by default. Since neighbouring characters differ, a lost or doubled one shifts the rest
        // and is noticed.
        for (int i = 0; text.size() < 40000; ++i)
            text += QString::number(i % 10);
        QGuiApplication::clipboard()->setText(text);
        QLineEdit *edit = input(::control(f, control));
        edit->setFocus();
        // The paste replaces the old contents, so the result can be compared with the pasted text
        // alone.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text().size(), text.size());
        QCOMPARE(edit->text(), text);
    }

    void openListTakesNoTypedSearch() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.cbParidade->showPopup();
        QAbstractItemView *list = f.cbParidade->view();
        QTRY_VERIFY(list->isVisible());
        // A Qt list normally jumps to the entry that begins with the typed letters. Here that
        // would be "Ímpar", and Return would take it; the box has to stay on "Nenhum".
        QTest::keyClicks(list, QStringLiteral("Ím"));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(f.cbParidade->text(), QStringLiteral("Nenhum"));
        // The arrows and Enter still choose.
        f.cbParidade->showPopup();
        QTRY_VERIFY(list->isVisible());
        // One step down from index 0, which is still current because the typed letters moved
        // nothing, gives index 1, "Par".
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(f.cbParidade->text(), QStringLiteral("Par"));
    }

    void dataBitsArrows() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QCOMPARE(f.edNbit->text(), QStringLiteral("8"));
        // The arrows move between 7 and 8 and stop at both ends: up from 8 stays 8, and down from
        // 7 stays 7.
        f.UpDown1->step(+1);
        QCOMPARE(f.edNbit->text(), QStringLiteral("8")); // no wrap past 8
        f.UpDown1->step(-1);
        QCOMPARE(f.edNbit->text(), QStringLiteral("7"));
        f.UpDown1->step(-1);
        QCOMPARE(f.edNbit->text(), QStringLiteral("7"));
        f.edNbit->setFocus();
        // The arrow keys in the field do the same as the buttons, although the field refuses a
        // typed digit, as keyFilters() checks.
        QTest::keyClick(f.edNbit, Qt::Key_Up);
        QCOMPARE(f.edNbit->text(), QStringLiteral("8"));
        QTest::keyClick(f.edNbit, Qt::Key_Down);
        QCOMPARE(f.edNbit->text(), QStringLiteral("7"));
    }

    void connectionStates_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("backlight");
        QTest::addColumn<bool>("printers");
        QTest::newRow("Display Torre") << 0 << true << false;
        QTest::newRow("Display Multilinhas") << 1 << false << false;
        QTest::newRow("Terminal RS-232") << 2 << false << true;
        QTest::newRow("Conversor VGA") << 3 << false << false;
    }
    void connectionStates() {
        QFETCH(int, type);
        QFETCH(bool, backlight);
        QFETCH(bool, printers);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        PseudoTerminal pty;
        w.chooseType(type);
        w.connectTo(pty);
        QVERIFY(w.dialogs->messages.isEmpty());
        QVERIFY(f.Serial->connected());
        QCOMPARE(f.btInicia->text(), QStringLiteral("Desconectar"));
        QCOMPARE(f.windowTitle(), kConnected);
        // While connected the settings are locked, so what the window shows cannot drift away from
        // what the open line uses.
        for (QWidget *c : settingsControls(f))
            QVERIFY(!c->isEnabled());
        QVERIFY(f.btMsg->isEnabled());
        QVERIFY(f.btApagaTela->isEnabled());
        // These three buttons depend on the type: the backlight is offered for type 0 and the two
        // printers for type 2, while the message and clear buttons are offered for all four.
        QCOMPARE(f.btBackLight->isEnabled(), backlight);
        QCOMPARE(f.btSerial->isEnabled(), printers);
        QCOMPARE(f.btParalela->isEnabled(), printers);
        QVERIFY(f.edMsg1->isEnabled() && f.btFechar->isEnabled() && f.UpDown1->isEnabled());

        f.btInicia->click();
        QVERIFY(!f.Serial->connected());
        QCOMPARE(f.btInicia->text(), QStringLiteral("Conectar"));
        // After a connection the caption lacks the version that the start caption carries.
        QCOMPARE(f.windowTitle(), kDisconnected);
        for (QWidget *c : settingsControls(f))
            QVERIFY(c->isEnabled());
        for (auto *b : {f.btMsg, f.btApagaTela, f.btBackLight, f.btSerial, f.btParalela})
            QVERIFY(!b->isEnabled());
        QCOMPARE(f.equipmentType(), type);
    }

    void baudOnTheLine_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<unsigned>("rate");
        // In the order of the entries in the box, so the position here is the index chosen there:
        // index 4, for example, has to put 38400 on the line. Index 7, the custom rate, has tests
        // of its own.
        const unsigned rates[] = {1200, 2400, 4800, 9600, 38400, 57600, 115200};
        for (int i = 0; i < 7; ++i)
            QTest::addRow("index %d", i) << i << rates[i];
    }
    void baudOnTheLine() {
        QFETCH(int, index);
        QFETCH(unsigned, rate);
        FormWindow w(kOnePort);
        PseudoTerminal pty;
        w.chooseBaud(index);
        w.connectTo(pty);
        QVERIFY(w.form->Serial->connected());
        // A pseudo-terminal keeps the speed that was set on it, although no bits are timed by it,
        // so the rate can be read back from the test's end.
        QCOMPARE(pty.lineRate(), rate);
    }

    void flowControlOnTheLine_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("xonxoff");
        QTest::addColumn<bool>("dtrRts");
        QTest::newRow("Nenhum") << 0 << false << false;
        QTest::newRow("Rts / Cts (Hardware)") << 1 << false << true;
        QTest::newRow("Xon / Xoff") << 2 << true << false;
    }
    void flowControlOnTheLine() {
        QFETCH(int, index);
        QFETCH(bool, xonxoff);
        QFETCH(bool, dtrRts);
        FormWindow w(kOnePort);
        PseudoTerminal pty;
        w.form->rgControle->setItemIndex(index);
        w.connectTo(pty);
        QVERIFY(w.form->Serial->connected());
        // Xon/Xoff can be seen in the terminal attributes. DTR and RTS cannot, since a
        // pseudo-terminal has no such lines, so they are checked further down in the settings that
        // were asked of the port.
        const termios t = pty.attributes();
        QCOMPARE(bool(t.c_iflag & IXON), xonxoff);
        QCOMPARE(bool(t.c_iflag & IXOFF), xonxoff);
        QVERIFY(!(t.c_cflag & CRTSCTS)); // lines held on, no handshake
        QVERIFY(!(t.c_cflag & CSTOPB));
        const auto &asked = w.form->Serial->settings();
        QCOMPARE(asked.controlDTR == TComPort::dtrEnable, dtrRts);
        QCOMPARE(asked.controlRTS == TComPort::rtsEnable, dtrRts);
    }

    void frameAskedOfThePort_data() {
        QTest::addColumn<QString>("bits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("askedBits");
        QTest::addColumn<int>("askedParity");
        QTest::newRow("8 Nenhum") << "8" << 0 << int(TComPort::dbEight) << int(TComPort::prNone);
        QTest::newRow("7 Par") << "7" << 1 << int(TComPort::dbSeven) << int(TComPort::prEven);
        QTest::newRow("7 Ímpar") << "7" << 2 << int(TComPort::dbSeven) << int(TComPort::prOdd);
        // The dollar sign marks a hexadecimal number, so "$8" is read as 8 and gives eight data
        // bits.
        QTest::newRow("hex 8") << "$8" << 1 << int(TComPort::dbEight) << int(TComPort::prEven);
    }
    void frameAskedOfThePort() {
        QFETCH(QString, bits);
        QFETCH(int, parity);
        QFETCH(int, askedBits);
        QFETCH(int, askedParity);
        FormWindow w(kOnePort);
        PseudoTerminal pty;
        w.form->edNbit->setText(bits);
        w.form->cbParidade->setItemIndex(parity);
        w.connectTo(pty);
        QVERIFY(w.form->Serial->connected());
        // A Linux pseudo-terminal stays at eight bits without parity whatever is set on it, so the
        // frame is checked in the settings asked of the port and not on the line. The values
        // travel as int because the table columns are of that type.
        QCOMPARE(int(w.form->Serial->settings().dataBits), askedBits);
        QCOMPARE(int(w.form->Serial->settings().parity), askedParity);
        QCOMPARE(w.form->Serial->settings().stopBits, TComPort::sbOneStopBit);
    }

    void settingOutsideItsTableKeepsThePreviousConnection() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        PseudoTerminal pty;
        // First connection of the run: nothing selected means the design values.
        f.cbBaud->setItemIndex(-1);
        // An index of -1 means that no entry is selected, and 9 is a number but not an offered
        // count of data bits. With no earlier connection to fall back on, these give 9600, eight
        // bits, no parity and no flow control.
        f.cbParidade->setItemIndex(-1);
        f.rgControle->setItemIndex(-1);
        f.edNbit->setText(QStringLiteral("9"));
        w.connectTo(pty);
        QVERIFY(f.Serial->connected());
        QCOMPARE(pty.lineRate(), 9600u);
        QCOMPARE(f.Serial->settings().dataBits, TComPort::dbEight);
        QCOMPARE(f.Serial->settings().parity, TComPort::prNone);
        QVERIFY(!(pty.attributes().c_iflag & IXON));
        f.btInicia->click();

        // The second connection uses values that each differ from the design values, 38400, seven
        // bits, odd parity and Xon/Xoff, so that it can be told afterwards which of the two sets
        // was kept.
        f.cbBaud->setItemIndex(4);
        f.cbParidade->setItemIndex(2);
        f.rgControle->setItemIndex(2);
        f.edNbit->setText(QStringLiteral("7"));
        f.btInicia->click();
        QCOMPARE(pty.lineRate(), 38400u);
        f.btInicia->click();

        // The same four inputs as for the first connection now have another result: each keeps
        // what the second connection used, even though the window was disconnected in between.
        f.cbBaud->setItemIndex(-1);
        f.cbParidade->setItemIndex(-1);
        f.rgControle->setItemIndex(-1);
        f.edNbit->setText(QStringLiteral("9"));
        f.btInicia->click();
        QVERIFY(f.Serial->connected());
        QCOMPARE(pty.lineRate(), 38400u);
        QCOMPARE(f.Serial->settings().dataBits, TComPort::dbSeven);
        QCOMPARE(f.Serial->settings().parity, TComPort::prOdd);
        QVERIFY(pty.attributes().c_iflag & IXON);
    }

    void customRatePrompt_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("invalid");
        QTest::newRow("a number") << QStringList{"57600"} << 57600 << false;
        // 7080 in hexadecimal is 7 x 4096 + 128 = 28800.
        QTest::newRow("hexadecimal") << QStringList{"$7080"} << 28800 << false;
        // An empty list of answers stands for cancelling, and the rate that was offered, 28800, is
        // then taken.
        QTest::newRow("cancel gives the default") << QStringList{} << 28800 << false;
        // The first answer is refused and the second prompt finds no answer left, which counts as
        // cancel. That prompt offered the rate held so far, 0, so 0 is the result.
        QTest::newRow("letters keep the old rate") << QStringList{"abc"} << 0 << true;
        QTest::newRow("letters, then a number") << QStringList{"abc", "4800"} << 4800 << true;
        // The prompt accepts any whole number. That a rate is unusable is found out when the port
        // is opened, as customRateNeverEnteredCannotOpen() shows for 0.
        QTest::newRow("zero is stored") << QStringList{"0"} << 0 << false;
        QTest::newRow("negative is stored") << QStringList{"-5"} << -5 << false;
    }
    void customRatePrompt() {
        QFETCH(QStringList, answers);
        QFETCH(int, rate);
        QFETCH(bool, invalid);
        FormWindow w(kOnePort);
        w.dialogs->answers = answers;
        w.chooseBaud(7);
        // The recorder joins title, question and offered value with a bar. The first prompt of a
        // new window offers 28800, although no custom rate is held yet.
        QStringList prompts{"Configuração de baud Rate customizada|Digite a velocidade|28800"};
        // "Tente novamente": asked again, the rate there was offered.
        if (invalid)
            prompts << "Configuração de baud Rate customizada|Digite a velocidade|0";
        // For the answers "abc" and "4800" the offers are 28800 and then 0, and the rate ends as
        // 4800; one error box stands between the two prompts.
        QCOMPARE(w.dialogs->prompts, prompts);
        QCOMPARE(w.form->customBaudRate(), rate);
        QCOMPARE(w.form->cbBaud->text(), QStringLiteral("Customizado"));
        if (invalid) {
            QCOMPARE(w.dialogs->messages.size(), 1);
            QCOMPARE(w.dialogs->messages[0].text,
                     QStringLiteral("Valor inválido! Tente novamente"));
            QCOMPARE(w.dialogs->messages[0].caption, QStringLiteral("Erro"));
            QCOMPARE(w.dialogs->messages[0].icon, QMessageBox::Critical);
        } else {
            QVERIFY(w.dialogs->messages.isEmpty());
        }
    }

    void arrowKeysChooseFromTheBaudList() {
        FormWindow w(kOnePort);
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        // Selected from code, so no prompt is raised by this step and the counts below belong to
        // the keys alone.
        w.form->cbBaud->setItemIndex(6);
        w.form->cbBaud->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(w.form->cbBaud->text(), QStringLiteral("Customizado"));
        QCOMPARE(w.dialogs->prompts.size(), 1);
        // Going back up leaves the custom entry without asking again, so the count of prompts
        // stays at one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(w.form->cbBaud->text(), QStringLiteral("115200"));
        QCOMPARE(w.dialogs->prompts.size(), 1);
    }

    void customRateOnTheLine() {
        FormWindow w(kOnePort);
        PseudoTerminal pty;
        // The second choice gets "x", which is refused; the prompt that follows has no answer left
        // and so returns the rate it offered, 31250.
        w.dialogs->answers = {QStringLiteral("31250"), QStringLiteral("x")};
        w.chooseBaud(7);
        w.chooseBaud(7); // an invalid second answer keeps 31250
        QCOMPARE(w.form->customBaudRate(), 31250);
        w.connectTo(pty);
        QVERIFY(w.form->Serial->connected());
        // 31250 has no speed constant of its own in termios, so it shows that a rate outside the
        // standard list reaches the line exactly.
        QCOMPARE(pty.lineRate(), 31250u);
    }

    void customRateNeverEnteredCannotOpen() {
        // "Customizado" selected from code (as the settings file does) with no rate typed.
        FormWindow w(kOnePort);
        PseudoTerminal pty;
        w.form->cbBaud->setItemIndex(7);
        w.connectTo(pty);
        QVERIFY(w.dialogs->prompts.isEmpty());
        QVERIFY(!w.form->Serial->connected());
        QCOMPARE(w.dialogs->messages.size(), 1);
        QCOMPARE(w.dialogs->messages[0].caption, QStringLiteral("Erro de abertura"));
        // Only the beginning of the text is pinned: it names the rate, 0, as the cause, so the
        // operator is not sent looking for a fault in the port.
        QVERIFY2(w.dialogs->messages[0].text.startsWith(
                     QStringLiteral("A velocidade customizada (0) não pode ser usada")),
                 qPrintable(w.dialogs->messages[0].text));
    }

    void openFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing device") << "missing";
        QTest::newRow("regular file") << "file";
        QTest::newRow("held by another program") << "held";
        QTest::newRow("/dev/null") << "null";
    }
    void openFailures() {
        QFETCH(QString, kind);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        PseudoTerminal pty;
        // Holds the device in the "held" row. It is a local of the test, so the port stays taken
        // until the checks are done.
        TComPort other;
        QString port;
        if (kind == "missing") {
            // Given without a folder, as an operator may type it; the message below has to repeat
            // the name in just that form.
            port = QStringLiteral("ttyNaoExiste9");
        } else if (kind == "file") {
            port = w.dir.filePath(QStringLiteral("porta.txt"));
            QFile file(port);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == "held") {
            other.setPort(pty.slavePath());
            other.open();
            port = pty.slavePath();
        } else {
            port = QStringLiteral("/dev/null");
        }
        f.cbPorta->setText(port);
        f.btInicia->click();
        QCOMPARE(w.dialogs->messages.size(), 1);
        const auto &box = w.dialogs->messages[0];
        QCOMPARE(box.caption, QStringLiteral("Erro de abertura"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QString expected = QStringLiteral("Erro ao abrir a porta ") + port +
                           QStringLiteral(".\r\nVerifique se ela existe ou em uso por outro "
                                          "aplicativo.");
        // A held port says so, and the system's text follows; the program is this one, which
        // is not named (tst_failures names other programs).
        if (kind == "held")
            expected += QStringLiteral("\r\nA porta está em uso por outro programa: feche-o e "
                                       "clique em Conectar de novo.\r\nUnable to open %1: held "
                                       "by another program (")
                            .arg(port);
        // The first check compares the known beginning, the second the length. Three of the rows
        // have to match whole, while the "held" row has to go on after the bracket, with details
        // that are not pinned here.
        QCOMPARE(box.text.left(expected.size()), expected);
        QCOMPARE(box.text.size() > expected.size(), kind == "held");
        QVERIFY(!f.Serial->connected());
        QCOMPARE(f.btInicia->text(), QStringLiteral("Conectar"));
        // The caption still carries the version: a failed open does not count as a connection that
        // has ended.
        QCOMPARE(f.windowTitle(), kStartCaption);
        for (QWidget *c : settingsControls(f))
            QVERIFY(c->isEnabled());
        QVERIFY(!f.btMsg->isEnabled());
        // The refused file has to be left untouched, with no byte written to it.
        if (kind == "file")
            QCOMPARE(QFileInfo(port).size(), 0);
    }

    // Linux names and the links of the virtual equipment fit the box whole; the box stays in
    // the middle column, so the narrow layout still holds it. A longer path shows its end,
    // where the device's name is, and the whole path as the box's tip.
    void portBoxFitsLinuxNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        QTest::newRow("USB adapter") << "/dev/ttyUSB0" << true;
        QTest::newRow("CDC device") << "/dev/ttyACM12" << true;
        QTest::newRow("motherboard port") << "/dev/ttyS3" << true;
        QTest::newRow("USB adapter by its tty name") << "ttyUSB0" << true;
        QTest::newRow("Windows name") << "COM10" << true;
        for (const char *kind : {"torre", "terminal", "vga"})
            QTest::addRow("virtual equipment link, %s", kind)
                << QStringLiteral("/tmp/testeserial-0/") + kind << true;
        QTest::newRow("longest link without a session")
            << "/tmp/testeserial-0/multilinhas" << false;
        QTest::newRow("link in a desktop session")
            << "/run/user/1000/testeserial/multilinhas" << false;
    }
    void portBoxFitsLinuxNames() {
        QFETCH(QString, name);
        QFETCH(bool, whole);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        const QRect box = f.cbPorta->geometry();
        QCOMPARE(box.topLeft(), QPoint(232, 25));
        QCOMPARE(box.height(), 21);
        // The box begins at x = 232 and has to end by 401, so it can be at most 169 pixels wide.
        QVERIFY2(box.x() + box.width() <= 401, qPrintable(QString::number(box.width())));
        QCOMPARE(f.frameGeometry().width(), 435);
        f.cbPorta->setText(name);
        QCOMPARE(f.cbPorta->text(), name);
        QLineEdit *edit = f.cbPorta->lineEdit();
        // A point just inside the right edge of the field. The text position under it tells how
        // far the text can be seen.
        const QPoint rightEnd(edit->width() - 3, edit->height() / 2);
        // As set, the end of the text is in view (the field scrolls when it paints).
        edit->grab();
        // The position equals the length of the name when the last character is in view.
        QCOMPARE(edit->cursorPositionAt(rightEnd), int(name.size()));
        // Scrolled to its start, the last character is still inside the field.
        edit->setCursorPosition(0);
        edit->grab();
        // With the field scrolled to its start, the end of the name is under the same point only
        // if the whole name fits. A longer path gives a smaller position, and then the tip has to
        // hold the full path.
        QCOMPARE(edit->cursorPositionAt(rightEnd) == int(name.size()), whole);
        QCOMPARE(f.cbPorta->toolTip(), whole ? QString() : name);
    }

    // The open list says what each device is; the box and the settings keep the path alone.
    void portListDescribesTheDevices() {
        const QStringList names = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
        const QStringList descriptions = {
            "", "FT232R USB UART — FTDI — A50285BI",
            "CP2102 USB to UART Bridge Controller — Silicon Labs — 0001"};
        // The second argument is the position at which the scripted listing fails, as
        // portListFailureInTheMiddle() uses it; -1 lets the listing run to its end.
        FormWindow w(names, -1, descriptions);
        TForm1 &f = *w.form;
        f.cbPorta->showPopup();
        QAbstractItemView *list = f.cbPorta->view();
        // The list has to be on screen before it is measured and copied as an image.
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        QCOMPARE(f.cbPorta->count(), 3);
        const QFontMetrics metrics(list->font());
        const QImage shown = list->viewport()->grab().toImage();
        for (int row = 0; row < names.size(); ++row) {
            QCOMPARE(f.cbPorta->itemText(row), names[row]);
            const QString line =
                descriptions[row].isEmpty() ? names[row] : names[row] + " — " + descriptions[row];
            // Relative to the viewport, as is the image taken of it, so the rectangle of a row can
            // be used to look up pixels there.
            const QRect item = list->visualRect(list->model()->index(row, 0));
            // As wide as its longest entry: every line has room in the list.
            QVERIFY2(metrics.horizontalAdvance(line) < list->viewport()->width(), qPrintable(line));
            QVERIFY(item.width() >= metrics.horizontalAdvance(line));
            // Beyond the path something is drawn only where there is a description.
            const int afterPath = item.x() + metrics.horizontalAdvance(names[row] + "  ") + 4;
            // Looks at the part of the row to the right of the path, with a margin of two blanks
            // and four pixels, and leaves out the row's top and bottom lines. A row without a
            // description has to be bare background there.
            const int inked = inkedColumns(shown, item.top() + 1, item.bottom() - 1, afterPath);
            if (descriptions[row].isEmpty())
                QCOMPARE(inked, 0);
            else
                QVERIFY2(inked > metrics.horizontalAdvance(descriptions[row]) / 3,
                         qPrintable(QString::number(inked)));
        }
        QVERIFY(list->window()->width() > f.cbPorta->width());

        // Choosing an entry puts the path alone into the box, and the path is what is stored.
        const QModelIndex chosen = list->model()->index(2, 0);
        // Clicked at the place where the row is drawn, so the choice takes the same way as the
        // operator's.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(chosen).center());
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(f.cbPorta->itemIndex(), 2);
        QCOMPARE(f.cbPorta->text(), QStringLiteral("/dev/ttyUSB1"));
        // The path is put together before the window goes. The folder belongs to w and outlives
        // the form.
        const QString config = w.dir.filePath(QStringLiteral("Config.ini"));
        // Destroying the window leaves the settings written, so the file can be read afterwards.
        // Its lines end in CR and LF, and the stored port has to be the path without the
        // description.
        w.form.reset();
        QFile file(config);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\r\nPorta=/dev/ttyUSB1\r\n"));
    }

    // Short names only: the list keeps the box's own width.
    void portListOfShortNamesKeepsTheBoxWidth() {
        FormWindow w({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1")});
        w.form->cbPorta->showPopup();
        QAbstractItemView *list = w.form->cbPorta->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        // The counterpart of the test above: the list grows beyond the box only when an entry
        // needs the room.
        QCOMPARE(list->window()->width(), w.form->cbPorta->width());
        w.form->cbPorta->hidePopup();
    }

    // A refused open says who may open the device and how to become one of them; any other
    // failure keeps its two lines.
    void openRefused_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("device"); // "own": a file of this process's group; "other":
                                             // of a group it is not in; "missing"
        QTest::addColumn<int>("mode");
        QTest::newRow("refused, group the user is not in") << true << "other" << 0660;
        QTest::newRow("refused, group of its own") << true << "own" << 0660;
        QTest::newRow("refused, the group may not read") << true << "other" << 0620;
        QTest::newRow("refused, device gone") << true << "missing" << 0;
        QTest::newRow("another failure") << false << "other" << 0660;
    }
    void openRefused() {
        QFETCH(bool, refused);
        QFETCH(QString, device);
        QFETCH(int, mode);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        const QString path = w.dir.filePath(QStringLiteral("ttyUSB0"));
        // The user and group functions return pointers to storage that later calls may overwrite,
        // so the names are copied into strings at once.
        QString group = QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name);
        if (device != "missing") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            if (device == "other") {
                // Changing a file to a group the process does not belong to takes the superuser's
                // rights, so these rows are skipped for other users.
                if (::geteuid() != 0)
                    QSKIP("only the superuser can give a file a group it is not in");
                // dialout: the group of serial devices on Debian, which root is not in.
                const struct group *dialout = ::getgrnam("dialout");
                QVERIFY2(dialout, "no dialout group");
                group = QString::fromLocal8Bit(dialout->gr_name);
                // A user id of -1 leaves the owner as it is, so the group alone changes.
                QVERIFY(::chown(QFile::encodeName(path).constData(), uid_t(-1), dialout->gr_gid) ==
                        0);
            }
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        }
        // The line layer stands in for the system refusing (or failing otherwise).
        f.Serial->openLine =
            [refused](const TComPort::Settings &settings) -> std::unique_ptr<SerialLine> {
            // The refusal is thrown here because file modes cannot bring it about for every run:
            // the superuser, needed for the rows with a foreign group, opens a file whatever its
            // mode. The mode and group set above still matter, since the advice in the message
            // depends on them.
            throw EComPort("Unable to open " + settings.devicePath().toStdString() +
                               (refused ? ": Permission denied" : ": Input/output error"),
                           refused ? EComPort::Cause::AccessDenied : EComPort::Cause::Other);
        };
        f.cbPorta->setText(path);
        f.btInicia->click();

        QCOMPARE(w.dialogs->messages.size(), 1);
        const auto &box = w.dialogs->messages[0];
        QCOMPARE(box.caption, QStringLiteral("Erro de abertura"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        const QString user = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
        const QString refusal = QStringLiteral("\r\nSem permissão para abrir ") + path;
        QString expected = QStringLiteral("Erro ao abrir a porta ") + path + kOpenError;
        // Joining the group is advised only where it would help. With mode 0660 and a foreign
        // group it would; with 0620 the group may not read, with its own group the user is already
        // a member, and a device that is gone has no group to name. Those three send the operator
        // to the administrator.
        if (refused && device == "other" && mode == 0660)
            expected += refusal + QStringLiteral(": adicione o usuário %1 ao grupo %2 com "
                                                 "\"sudo adduser %1 %2\" e entre de novo na "
                                                 "sessão.")
                                      .arg(user, group);
        else if (refused)
            expected += refusal + QStringLiteral(": peça ao administrador do sistema acesso a este "
                                                 "dispositivo.");
        QCOMPARE(box.text, expected);
        QVERIFY(!f.Serial->connected());
        QCOMPARE(f.btInicia->text(), QStringLiteral("Conectar"));
    }

    // Terminal devices that are no serial line: the process's own terminal, the console, a
    // virtual console and the pseudo-terminal multiplexer, by their names, through a link or
    // as a device node of the same number elsewhere. None is opened, none is changed.
    void systemTerminalsAreNoPorts_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("how");
        QTest::newRow("tty") << "/dev/tty" << 5 << 0 << "name";
        QTest::newRow("/dev/console") << "/dev/console" << 5 << 1 << "path";
        QTest::newRow("/dev/tty1") << "/dev/tty1" << 4 << 1 << "path";
        QTest::newRow("/dev/tty63") << "/dev/tty63" << 4 << 63 << "path";
        QTest::newRow("/dev/ptmx") << "/dev/ptmx" << 5 << 2 << "path";
        QTest::newRow("link to /dev/ptmx") << "/dev/ptmx" << 5 << 2 << "link";
        QTest::newRow("console node elsewhere") << "" << 5 << 1 << "node";
        QTest::newRow("virtual console node elsewhere") << "" << 4 << 2 << "node";
        QTest::newRow("multiplexer node elsewhere") << "" << 5 << 2 << "node";
    }
    void systemTerminalsAreNoPorts() {
        QFETCH(QString, device);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, how);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QString port = device;
        if (how == "name") {
            // "/dev/tty" becomes "tty", which checks that the refusal also holds for a name
            // without its folder.
            port = QFileInfo(device).fileName();
        } else if (how == "link") {
            port = w.dir.filePath(QStringLiteral("porta"));
            QVERIFY(QFile::link(device, port));
        } else if (how == "node") {
            port = w.dir.filePath(QStringLiteral("ttyS9"));
            // From here on the new node is the device that is checked and watched.
            device = port;
            if (::mknod(QFile::encodeName(port).constData(), S_IFCHR | 0600,
                        makedev(major, minor)) != 0)
                QSKIP("no device nodes can be made here");
        }
        struct stat info {};
        // Confirms that the path really is the device of this row. In a container, for instance,
        // /dev/console can be something else, and the result would then say nothing about the
        // refusal.
        if (::stat(QFile::encodeName(device).constData(), &info) != 0 || !S_ISCHR(info.st_mode) ||
            info.st_rdev != makedev(major, minor))
            QSKIP("no such device here");
        // The settings of the terminal behind it, where one can be looked at (a new
        // pseudo-terminal would be made for the multiplexer).
        const bool watched = major != 5 || minor != 2;
        // Taken before the click, so a change made during the attempt shows in the comparison at
        // the end, even if the device was closed again.
        const QString before = watched ? settingsOf(device) : QString();

        f.cbPorta->setText(port);
        f.btInicia->click();
        QCOMPARE(w.dialogs->messages.size(), 1);
        QCOMPARE(w.dialogs->messages[0].caption, QStringLiteral("Erro de abertura"));
        QVERIFY(!f.Serial->connected());
        QCOMPARE(f.btInicia->text(), QStringLiteral("Conectar"));
        if (watched)
            QCOMPARE(settingsOf(device), before);
    }

    // An adapter pulled out while connected: one report, then the window is disconnected as
    // "Desconectar" leaves it, and one click connects again once the adapter is back.
    void deviceGoneEndsTheConnection_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("Display Torre") << 0;
        QTest::newRow("Display Multilinhas") << 1;
        QTest::newRow("Terminal RS-232") << 2;
        QTest::newRow("Conversor VGA") << 3;
    }
    void deviceGoneEndsTheConnection() {
        QFETCH(int, type);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        // The window is given a link and not the pseudo-terminal's own path: a new pseudo-terminal
        // can have another number, and the link can be pointed at it as if the same adapter had
        // come back.
        const QString link = w.dir.filePath(QStringLiteral("adaptador"));
        auto adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(adapter->slavePath(), link));
        w.chooseType(type);
        f.cbPorta->setText(link);
        f.btInicia->click();
        QVERIFY(f.Serial->connected());
        QCOMPARE(f.windowTitle(), kConnected);
        // The lock is named after the device behind the link: "/dev/pts/5" loses its first five
        // characters and becomes "pts_5", so the file is /run/lock/LCK..pts_5.
        QString lock = adapter->slavePath().mid(5).replace(u'/', u'_');
        lock = QStringLiteral("/run/lock/LCK..") + lock;
        const bool locked = QFile::exists(lock);
        // A lock file is expected exactly where the folder can be written to, so the test also
        // runs on machines where it cannot.
        QCOMPARE(locked, ::access("/run/lock", W_OK) == 0);

        adapter->hangUp();
        // The loss is noticed from the event loop, so the notice is waited for. It has to arrive
        // among the notices, which hold nothing up, and not among the modal messages.
        QTRY_COMPARE(w.dialogs->notices.size(), 1);
        QCOMPARE(w.dialogs->messages.size(), 0);
        const auto &box = w.dialogs->notices[0];
        // A Portuguese line, then the system's own words (never the Windows API's on Linux).
        QCOMPARE(box.text,
                 QStringLiteral("A porta ") + link +
                     QStringLiteral(" deixou de responder: o cabo ou o adaptador USB foi "
                                    "desconectado. Reconecte-o e clique em Conectar.\r\n") +
                     systemText(EIO) + u'.');
        QCOMPARE(box.caption, QStringLiteral("tst_window"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(!f.Serial->connected());
        QCOMPARE(f.btInicia->text(), QStringLiteral("Conectar"));
        QCOMPARE(f.windowTitle(), kDisconnected);
        for (QWidget *c : settingsControls(f))
            QVERIFY(c->isEnabled());
        for (auto *b : {f.btMsg, f.btApagaTela, f.btBackLight, f.btSerial, f.btParalela})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        QCOMPARE(f.equipmentType(), type);
        // Closed: its lock file went with it.
        QVERIFY(!QFile::exists(lock));
        // Time for a second report, which must not come: one loss is told once.
        pumpEvents(100);
        QCOMPARE(w.dialogs->notices.size(), 1);

        // The adapter is plugged in again and comes back under the same link.
        adapter.reset();
        PseudoTerminal again;
        // QFile::link() fails if the name already exists, so the old link has to go before the new
        // one is made.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again.slavePath(), link));
        f.btInicia->click();
        QVERIFY(f.Serial->connected());
        QCOMPARE(f.windowTitle(), kConnected);
        QCOMPARE(f.btInicia->text(), QStringLiteral("Desconectar"));
        // Clearing the display sends bytes, which shows that the new connection leads to the new
        // pseudo-terminal and is not merely displayed.
        f.btApagaTela->click();
        QVERIFY(!again.read().isEmpty());
        QCOMPARE(w.dialogs->notices.size(), 1);
        QCOMPARE(w.dialogs->messages.size(), 0);
    }

    // A terminal that sends and never reads its echo (or is held by flow control): the echo
    // stops at the first write the line does not take, the rest of what came is not echoed,
    // the stall is told once in a box that holds nothing up, and the window answers at once.
    void terminalThatNeverReadsTheEcho() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        PseudoTerminal pty;
        w.chooseType(2); // Terminal RS-232
        w.connectTo(pty);
        QVERIFY(f.Serial->connected());
        // 40 960 keys, sent as the line takes them; the test never reads what comes back.
        const QByteArray keys(40 * 1024, 'k');
        qsizetype sent = 0;
        const auto sendSome = [&] {
            while (sent < keys.size()) {
                // Hands over at most 512 bytes at a time and stops at the first write that takes
                // nothing; the next call goes on from sent. The event loop has to run between the
                // calls, or the window could not read and make room.
                const ssize_t n = ::write(pty.masterFd(), keys.constData() + sent,
                                          size_t(qMin<qsizetype>(keys.size() - sent, 512)));
                if (n <= 0)
                    break;
                sent += n;
            }
        };
        sendSome();
        // The comma expression sends another portion at each poll and then tests whether all keys
        // are gone, so sending and the window's reading take turns.
        QTRY_VERIFY_WITH_TIMEOUT((sendSome(), sent == keys.size()), 60000);
        // The window goes on reading the keys, but their echo piles up because nobody reads it,
        // until the line takes no more and the port reports a stall.
        QTRY_VERIFY_WITH_TIMEOUT((sendSome(), f.Serial->stalled()), 10000);
        QCOMPARE(w.dialogs->notices.size(), 1);
        const auto &box = w.dialogs->notices[0];
        // The text holds the measured number of seconds, which varies, so the parts before and
        // after it are checked.
        QVERIFY2(box.text.startsWith(
                     QStringLiteral("O equipamento não está recebendo: o envio parou por ")),
                 qPrintable(box.text));
        QVERIFY2(box.text.endsWith(QStringLiteral(
                     " s. Verifique o controle de fluxo (Xon/Xoff, RTS/CTS) e o cabo.")),
                 qPrintable(box.text));
        QCOMPARE(box.caption, QStringLiteral("Envio parado"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(w.dialogs->messages.size(), 0);

        // More keys while stalled: none of them waits, none is told again.
        pty.write(QByteArray(2048, 'm'));
        pumpEvents(200);
        QCOMPARE(w.dialogs->notices.size(), 1);
        // The monitor's log tells the stall once.
        int stallLines = 0;
        const traffic::Log &log = f.Serial->traffic();
        // Entries are counted from firstNumber(), which need not be 0, up to but not including
        // endNumber().
        for (qint64 i = log.firstNumber(); i < log.endNumber(); ++i)
            stallLines += log.at(i).text.startsWith(
                QStringLiteral("Envio parado (eco): o equipamento não recebeu nada por "));
        QCOMPARE(stallLines, 1);

        // "Desconectar" answers within a second, and "Sair" after it.
        QTimer::singleShot(0, f.btInicia, &QPushButton::click);
        QTRY_COMPARE_WITH_TIMEOUT(f.windowTitle(), kDisconnected, 1000);
        QVERIFY(!f.Serial->connected());
        QCOMPARE(w.dialogs->messages.size(), 0);
    }

    // With "Reconectar automaticamente" on, a device gone is reported once, then waited for
    // with the caption saying so; the same device back (a link made again to a new
    // pseudo-terminal, as udev makes a by-id link again) is connected to within a second with
    // the same settings, and bytes flow. The monitor tells the loss, the wait and the return.
    void reconnectsWhenTheDeviceComesBack() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        QCOMPARE(f.ReconectarAutomaticamente1->objectName(),
                 QStringLiteral("ReconectarAutomaticamente1"));
        QVERIFY(f.ReconectarAutomaticamente1->isCheckable());
        QVERIFY(!f.ReconectarAutomaticamente1->isChecked());
        // Off by default, so the test switches it on through the menu item, as the operator would.
        f.ReconectarAutomaticamente1->trigger();
        QVERIFY(f.ReconectarAutomaticamente1->isChecked());
        const QString link = w.dir.filePath(QStringLiteral("adaptador"));
        auto adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(adapter->slavePath(), link));
        w.chooseType(1);
        // Looked up by the rate and not by position. 57600 is not the rate the type brings with
        // it, so finding it on the new line later proves that the operator's setting was kept.
        w.chooseBaud(f.cbBaud->findData(57600));
        f.cbPorta->setText(link);
        f.btInicia->click();
        QCOMPARE(f.windowTitle(), kConnected);
        // Entries of the log from this number on belong to the loss and the return.
        const qint64 from = f.Serial->traffic().endNumber();

        adapter->hangUp();
        QTRY_COMPARE(w.dialogs->notices.size(), 1);
        QCOMPARE(w.dialogs->notices[0].text,
                 QStringLiteral("A porta ") + link +
                     QStringLiteral(" deixou de responder: o cabo ou o adaptador USB foi "
                                    "desconectado. Reconecte-o: a conexão volta sozinha.\r\n") +
                     systemText(EIO) + u'.');
        QCOMPARE(f.windowTitle(), kWaiting);
        QVERIFY(f.waitingForDevice());
        QVERIFY(!f.Serial->connected());
        // While waiting, the button reads as if connected and stays enabled, because a click on it
        // is the way to end the waiting; the test buttons are off, since there is no line to send
        // on.
        QCOMPARE(f.btInicia->text(), QStringLiteral("Desconectar"));
        QVERIFY(f.btInicia->isEnabled());
        for (auto *b : {f.btMsg, f.btApagaTela, f.btBackLight, f.btSerial, f.btParalela})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        QVERIFY(!f.cbPorta->isEnabled());
        // The old link leads to a device that is gone: still waiting, nothing more told.
        pumpEvents(600);
        QCOMPARE(f.windowTitle(), kWaiting);
        QCOMPARE(w.dialogs->notices.size(), 1);

        adapter.reset();
        PseudoTerminal again;
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again.slavePath(), link));
        // The window finds the device by itself: nothing is clicked between making the link and
        // this check.
        QTRY_COMPARE_WITH_TIMEOUT(f.windowTitle(), kConnected, 1000);
        QVERIFY(f.Serial->connected());
        QCOMPARE(f.cbPorta->text(), link);
        QCOMPARE(again.lineRate(), 57600u);
        f.btApagaTela->click();
        QVERIFY(!again.read().isEmpty());
        QCOMPARE(w.dialogs->notices.size(), 1);
        QCOMPARE(w.dialogs->messages.size(), 0);
        const QStringList lines = summaries(f.Serial->traffic(), from);
        // At least five lines, because the clear command sent just before may have added more
        // after them. The first five are compared in order: loss, disconnection, wait, connection,
        // return.
        QVERIFY2(lines.size() >= 5, qPrintable(lines.join(u'\n')));
        QVERIFY2(lines[0].startsWith(QStringLiteral("!! Dispositivo perdido")),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines[1], QStringLiteral("-- Desconectado"));
        QCOMPARE(lines[2],
                 QStringLiteral("-- Aguardando o equipamento voltar (reconexão automática)"));
        QVERIFY2(lines[3].startsWith(QStringLiteral("-- Conectado: ") + link),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines[4], QStringLiteral("-- Reconectado automaticamente"));
    }

    // The report of the loss waits for nobody, and the technician may be at the equipment: the
    // port is let go (caption, button, lock) or waited for before it shows, and the device
    // that comes back while it is still open is connected to at once.
    void reconnectsWhileTheLossIsReported_data() { reconnectsOrNot(); }
    void reconnectsWhileTheLossIsReported() {
        QFETCH(bool, reconnects);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        if (reconnects)
            f.ReconectarAutomaticamente1->trigger();
        const QString link = w.dir.filePath(QStringLiteral("adaptador"));
        auto adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(adapter->slavePath(), link));
        w.chooseType(0);
        f.cbPorta->setText(link);
        f.btInicia->click();
        QCOMPARE(f.windowTitle(), kConnected);

        QString lock = adapter->slavePath().mid(5).replace(u'/', u'_');
        lock = QStringLiteral("/run/lock/LCK..") + lock;
        // Makes sure that the name of the lock is right; otherwise its absence later on would
        // prove nothing.
        QCOMPARE(QFile::exists(lock), ::access("/run/lock", W_OK) == 0);

        std::unique_ptr<PseudoTerminal> again;
        QString titleWhileShown;
        QString buttonWhileShown;
        // The two flags start with the values that fail the test, so they have to be set by the
        // code that runs while the notice shows.
        bool lockWhileShown = true;
        bool connectedWhileShown = false;
        // Runs inside the window's report of the loss. It notes what the operator would see at
        // that moment and then plays the adapter's return. Results are stored and checked later,
        // outside, because a failing check in here would leave this function only.
        w.dialogs->whileNoticeShows = [&] {
            titleWhileShown = f.windowTitle();
            buttonWhileShown = f.btInicia->text();
            lockWhileShown = QFile::exists(lock);
            adapter.reset();
            again = std::make_unique<PseudoTerminal>();
            QFile::remove(link);
            QFile::link(again->slavePath(), link);
            // Without reconnection the window is not waiting, so there is no return to look for.
            if (titleWhileShown != kWaiting)
                return;
            // The box's own event loop runs meanwhile.
            QDeadlineTimer deadline(1000);
            // Runs events in steps of 20 ms for up to a second. The window has to connect within
            // this loop, that is, before the call that reports the loss has returned.
            while (f.windowTitle() != kConnected && !deadline.hasExpired())
                QTest::qWait(20);
            connectedWhileShown = f.windowTitle() == kConnected && f.Serial->connected();
        };
        adapter->hangUp();
        QTRY_COMPARE(w.dialogs->notices.size(), 1);
        QVERIFY(again);
        QVERIFY(!lockWhileShown);
        // Without reconnection the port is let go before the notice shows, and the device that
        // came back meanwhile is left alone.
        if (!reconnects) {
            QCOMPARE(titleWhileShown, kDisconnected);
            QCOMPARE(buttonWhileShown, QStringLiteral("Conectar"));
            QCOMPARE(f.windowTitle(), kDisconnected);
            QVERIFY(!f.Serial->connected());
            return;
        }
        QCOMPARE(titleWhileShown, kWaiting);
        QCOMPARE(buttonWhileShown, QStringLiteral("Desconectar"));
        QVERIFY(connectedWhileShown);
        QCOMPARE(f.windowTitle(), kConnected);
        QCOMPARE(f.btInicia->text(), QStringLiteral("Desconectar"));
        f.btApagaTela->click();
        // Exactly the two bytes of the clear command for type 0: reconnecting has sent nothing of
        // its own before them.
        QCOMPARE(again->read().toHex(' '), QByteArray("1b 41"));
        QCOMPARE(w.dialogs->notices.size(), 1);
        QCOMPARE(w.dialogs->messages.size(), 0);
    }

    // An adapter that comes back under a new name (ttyUSB0, then ttyUSB1) is the same adapter
    // by its USB serial number: connected to under its new name. Another adapter that takes
    // the old name is not.
    void reconnectsToTheSameAdapterUnderANewName() {
        FakeSysfs sysfs;
        QVERIFY(sysfs.isValid());
        // The last value is the serial number by which the adapter is known again; the other
        // adapter further down differs in it.
        sysfs.usbDevice("1-1", {"0403", "6001", "FT232R USB UART", "FTDI", "A50285BI"});
        sysfs.usbSerial("ttyUSB0", "1-1");
        QTemporaryDir dev;
        auto adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(adapter->slavePath(), dev.filePath(QStringLiteral("ttyUSB0"))));
        // The window is given the made-up system tree and device folder, so it looks up adapters
        // there and not among those of the machine.
        FormWindow w({}, -1, {}, {sysfs.root().toStdString(), dev.path()});
        TForm1 &f = *w.form;
        f.ReconectarAutomaticamente1->trigger();
        w.chooseType(0);
        f.cbPorta->setText(dev.filePath(QStringLiteral("ttyUSB0")));
        f.btInicia->click();
        QCOMPARE(f.windowTitle(), kConnected);

        // Pulled out: the kernel forgets it, its node goes.
        adapter->hangUp();
        QTRY_COMPARE(w.dialogs->notices.size(), 1);
        QCOMPARE(f.windowTitle(), kWaiting);
        // Both traces of the adapter have to go, the entry in the system tree and the node in the
        // device folder, before another one can take the name.
        QVERIFY(QFile::remove(sysfs.root() + QStringLiteral("/class/tty/ttyUSB0")));
        QVERIFY(QFile::remove(dev.filePath(QStringLiteral("ttyUSB0"))));
        adapter.reset();

        // Another adapter is plugged in first and takes the name.
        sysfs.usbDevice("1-2", {"1a86", "7523", "USB Serial", "QinHeng", "OUTRO"});
        // Uses the old name but leads to the second USB device, so the name alone would be a match
        // and the serial number is not.
        sysfs.usbSerial("ttyUSB0", "1-2");
        PseudoTerminal other;
        QVERIFY(QFile::link(other.slavePath(), dev.filePath(QStringLiteral("ttyUSB0"))));
        pumpEvents(600);
        QCOMPARE(f.windowTitle(), kWaiting);
        // Not even a byte may have reached the wrong adapter, which the caption alone would not
        // show.
        QCOMPARE(other.read(50), QByteArray());

        // The same adapter comes back as ttyUSB1.
        PseudoTerminal back;
        // The entry comes before the node, so whoever finds the node can already read which
        // adapter it is.
        sysfs.usbSerial("ttyUSB1", "1-1");
        QVERIFY(QFile::link(back.slavePath(), dev.filePath(QStringLiteral("ttyUSB1"))));
        QTRY_COMPARE_WITH_TIMEOUT(f.windowTitle(), kConnected, 1000);
        // The port box takes over the new path, so it names the device that is really in use.
        QCOMPARE(f.cbPorta->text(), dev.filePath(QStringLiteral("ttyUSB1")));
        f.btApagaTela->click();
        QVERIFY(!back.read().isEmpty());
        QCOMPARE(other.read(50), QByteArray());
        QCOMPARE(w.dialogs->notices.size(), 1);
        QCOMPARE(w.dialogs->messages.size(), 0);
    }

    // "Desconectar" while waiting ends the waiting: the device back is left alone.
    void disconnectStopsTheWaiting() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        f.ReconectarAutomaticamente1->trigger();
        const QString link = w.dir.filePath(QStringLiteral("adaptador"));
        auto adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(adapter->slavePath(), link));
        f.cbPorta->setText(link);
        f.btInicia->click();
        QCOMPARE(f.windowTitle(), kConnected);
        adapter->hangUp();
        QTRY_COMPARE(f.windowTitle(), kWaiting);

        // The same button that ends a connection ends the waiting, and the window is then as after
        // any disconnection, with the settings unlocked.
        f.btInicia->click();
        QCOMPARE(f.windowTitle(), kDisconnected);
        QCOMPARE(f.btInicia->text(), QStringLiteral("Conectar"));
        QVERIFY(!f.waitingForDevice());
        QVERIFY(f.cbPorta->isEnabled());
        adapter.reset();
        PseudoTerminal again;
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again.slavePath(), link));
        // In the other tests the window connects within a second of the device's return. Here the
        // device is back under its link and 600 ms of events must bring no attempt.
        pumpEvents(600);
        QCOMPARE(f.windowTitle(), kDisconnected);
        QVERIFY(!f.Serial->connected());
        // Free for the operator's own click.
        f.btInicia->click();
        QCOMPARE(f.windowTitle(), kConnected);
    }

    // Losses one after the other, each box left unread: one box on screen at a time, that
    // holds nothing up, saying the latest; with reconnection "Desconectar" stops the waiting
    // while it shows.
    void lossesShowOneBoxAtATime_data() { reconnectsOrNot(); }
    void lossesShowOneBoxAtATime() {
        QFETCH(bool, reconnects);
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        // Makes the recorder put real boxes on screen besides noting them, so the windows
        // themselves can be counted.
        w.dialogs->showsNotices = true;
        if (reconnects)
            f.ReconectarAutomaticamente1->trigger();
        const QString link = w.dir.filePath(QStringLiteral("adaptador"));
        auto adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(adapter->slavePath(), link));
        f.cbPorta->setText(link);
        f.btInicia->click();
        QCOMPARE(f.windowTitle(), kConnected);
        const auto boxesShown = [] {
            QList<QMessageBox *> shown;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                // Qt's list of top-level widgets includes hidden ones, so a box counts only while
                // it is visible.
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    shown << box;
            }
            return shown;
        };
        for (int loss = 1; loss <= 4; ++loss) {
            adapter->hangUp();
            // The notices add up while the boxes do not: at the third loss three have been
            // recorded and one box is on screen.
            QTRY_COMPARE(w.dialogs->notices.size(), loss);
            QCOMPARE(f.windowTitle(), reconnects ? kWaiting : kDisconnected);
            const QList<QMessageBox *> shown = boxesShown();
            QCOMPARE(shown.size(), 1);
            // A modal box would block the window, and the clicks on its button below would not
            // reach it for a real user.
            QVERIFY(!shown[0]->isModal());
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
            QVERIFY(shown[0]->text().startsWith(QStringLiteral("A porta ") + link));
            // The device back, under the same link.
            adapter = std::make_unique<PseudoTerminal>();
            QVERIFY(QFile::remove(link));
            QVERIFY(QFile::link(adapter->slavePath(), link));
            // Without reconnection the operator's own click connects again, with the box of the
            // last loss still unread.
            if (!reconnects)
                f.btInicia->click();
            QTRY_COMPARE_WITH_TIMEOUT(f.windowTitle(), kConnected, 2000);
            QCOMPARE(boxesShown().size(), 1);
        }
        // The fifth loss is the last one and leaves the window waiting, so that ending the wait
        // can be tried with the box still on screen.
        adapter->hangUp();
        QTRY_COMPARE(w.dialogs->notices.size(), 5);
        QCOMPARE(boxesShown().size(), 1);
        QCOMPARE(w.dialogs->messages.size(), 0);
        if (!reconnects)
            return;
        QCOMPARE(f.windowTitle(), kWaiting);
        QVERIFY(f.btInicia->isEnabled());
        f.btInicia->click();
        QCOMPARE(f.windowTitle(), kDisconnected);
        QVERIFY(!f.waitingForDevice());
        adapter = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(adapter->slavePath(), link));
        pumpEvents(600);
        QCOMPARE(f.windowTitle(), kDisconnected);
        QVERIFY(!f.Serial->connected());
    }

    // The choice is kept in a section of its own; the file's other lines stay as they were.
    void reconnectChoiceIsRemembered() {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("Config.ini"));
        // Starts with a comment line and uses CR and LF throughout, so a window that rewrote the
        // file in a form of its own would fail the exact comparisons below.
        const QByteArray before = "; notas da bancada\r\n[Geral]\r\nTipo=2\r\nPorta=ttyUSB3\r\n"
                                  "Baud=4\r\nParidade=0\r\nNBits=8\r\nControle=1\r\n";
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        // Each call is a new run of the program on the same file. The file is compared after the
        // window of a block has been destroyed, so it holds what that run left behind.
        const auto open = [&config] {
            FormEnvironment environment;
            environment.ports = std::make_unique<ScriptedPorts>();
            environment.dialogs = std::make_shared<RecordingDialogs>();
            environment.configPath = config;
            auto form = std::make_unique<TForm1>(std::move(environment));
            form->show();
            return form;
        };
        const auto contents = [&config] {
            QFile file(config);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        {
            auto form = open();
            QVERIFY(!form->ReconectarAutomaticamente1->isChecked());
        }
        // Never chosen: the file as it was.
        QCOMPARE(contents(), before);
        {
            auto form = open();
            form->ReconectarAutomaticamente1->trigger();
        }
        // The new section goes to the end, after the untouched lines.
        QCOMPARE(contents(), before + "[Conexao]\r\nReconectar=1\r\n");
        {
            auto form = open();
            QVERIFY(form->ReconectarAutomaticamente1->isChecked());
            form->ReconectarAutomaticamente1->trigger();
        }
        // The value is replaced in its section: a second section or a second line would make the
        // file longer than this.
        QCOMPARE(contents(), before + "[Conexao]\r\nReconectar=0\r\n");
        auto form = open();
        QVERIFY(!form->ReconectarAutomaticamente1->isChecked());
    }

    // The open port list follows the system's ports: an adapter plugged in or pulled out shows
    // while it is open; the items are rebuilt only when the ports changed, the item under the
    // pointer stays, and once it closes the list is no longer read.
    void openPortListFollowsTheDevices() {
        FormWindow w({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")});
        TForm1 &f = *w.form;
        f.cbPorta->showPopup();
        QTRY_VERIFY(f.cbPorta->view()->isVisible());
        QCOMPARE(f.cbPorta->count(), 2);
        // Puts the marker on row 1, /dev/ttyUSB0, as if the pointer rested there.
        f.cbPorta->view()->setCurrentIndex(f.cbPorta->model()->index(1, 0));
        const QString text = f.cbPorta->text();
        // Rows are inserted whenever the list is rebuilt, so the count of this signal tells a
        // rebuild from a mere reading of the ports.
        QSignalSpy rebuilt(f.cbPorta->model(), &QAbstractItemModel::rowsInserted);

        // The new port is placed before the marked one, which moves from row 1 to row 2. The
        // marker therefore has to follow the name; one that stayed on its row would end on
        // /dev/ttyACM0.
        w.portSource->names = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyACM0"),
                               QStringLiteral("/dev/ttyUSB0")};
        w.portSource->descriptions = {{}, QStringLiteral("USB Modem"), {}};
        QTRY_COMPARE_WITH_TIMEOUT(f.cbPorta->count(), 3, 2000);
        QCOMPARE(f.cbPorta->itemText(1), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(f.cbPorta->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("USB Modem"));
        QVERIFY(f.cbPorta->view()->isVisible());
        QCOMPARE(f.cbPorta->view()->currentIndex().data().toString(),
                 QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(f.cbPorta->text(), text);
        const int rebuilds = int(rebuilt.count());
        const int refills = w.portSource->refills;
        pumpEvents(1200);
        // The ports were read again at least once during this time, yet nothing was rebuilt,
        // because the listing had not changed.
        QVERIFY(w.portSource->refills > refills);
        QCOMPARE(int(rebuilt.count()), rebuilds);

        w.portSource->names = {QStringLiteral("/dev/ttyS0")};
        w.portSource->descriptions = {};
        QTRY_COMPARE_WITH_TIMEOUT(f.cbPorta->count(), 1, 2000);

        f.cbPorta->hidePopup();
        QTRY_VERIFY(!f.cbPorta->view()->isVisible());
        // A reading already under way when the list closes is given 700 ms to finish. After that
        // the count has to stand still.
        pumpEvents(700);
        const int closedAt = w.portSource->refills;
        pumpEvents(1200);
        QCOMPARE(w.portSource->refills, closedAt);
    }

    void dataBitsThatAreNoNumber() {
        FormWindow w(kOnePort);
        TForm1 &f = *w.form;
        PseudoTerminal pty;
        // Text that is no number stops the attempt with a message, unlike "9" in
        // settingOutsideItsTableKeepsThePreviousConnection(), which is a number and falls back to
        // a usable value.
        f.edNbit->setText(QStringLiteral("abc"));
        w.connectTo(pty);
        QCOMPARE(w.dialogs->messages.size(), 1);
        QCOMPARE(w.dialogs->messages[0].text,
                 QStringLiteral("'abc' is not a valid integer value."));
        QCOMPARE(w.dialogs->messages[0].caption, QStringLiteral("tst_window"));
        QCOMPARE(w.dialogs->messages[0].icon, QMessageBox::Critical);
        QVERIFY(!f.Serial->connected());
        QCOMPARE(f.btInicia->text(), QStringLiteral("Conectar"));
    }

    void portListRefill() {
        FormWindow w(
            {QStringLiteral("COM3"), QStringLiteral("COM1"), QString(), QStringLiteral("COM3")});
        TForm1 &f = *w.form;
        QStringList items;
        for (int i = 0; i < f.cbPorta->count(); ++i)
            items << f.cbPorta->itemText(i);
        // The window shows the listing as it came: in its order, with the empty name and the
        // duplicate.
        QCOMPARE(items, (QStringList{"COM3", "COM1", "", "COM3"}));
        // Opening the list refills it from a fresh listing; what was typed stays until an item
        // is chosen.
        f.cbPorta->setText(QStringLiteral("COM7"));
        w.portSource->names = {QStringLiteral("/dev/ttyUSB0")};
        const int before = w.portSource->refills;
        f.cbPorta->showPopup();
        f.cbPorta->hidePopup();
        // Opening the list reads the ports exactly once, even though it is closed again at once.
        QCOMPARE(w.portSource->refills, before + 1);
        QCOMPARE(f.cbPorta->count(), 1);
        QCOMPARE(f.cbPorta->itemText(0), QStringLiteral("/dev/ttyUSB0"));
        // "COM7" is not in the new list, so no entry is selected, while the typed text stays in
        // the box.
        QCOMPARE(f.cbPorta->itemIndex(), -1);
        QCOMPARE(f.cbPorta->text(), QStringLiteral("COM7"));
    }

    void portListFailureInTheMiddle() {
        // The listing fails at position 2, the third port. The two before it stay in the list, and
        // the failure is shown in one message.
        FormWindow w({QStringLiteral("COM2"), QStringLiteral("COM5"), QStringLiteral("COM9")}, 2);
        TForm1 &f = *w.form;
        QCOMPARE(f.cbPorta->count(), 2);
        QCOMPARE(f.cbPorta->itemText(1), QStringLiteral("COM5"));
        QCOMPARE(w.dialogs->messages.size(), 1);
        QCOMPARE(w.dialogs->messages[0].text,
                 QStringLiteral("Invalid data type for '\\Device\\Serial2'"));
        QCOMPARE(w.dialogs->messages[0].icon, QMessageBox::Critical);
        // The rest of the start was skipped: design width, no message selected.
        QCOMPARE(f.width(), 653);
        QCOMPARE(f.edMsg1->itemIndex(), -1);
        QCOMPARE(f.edMsg1->text(), QString());
    }

    void emptyPortListAtStart() {
        FormWindow w(QStringList{});
        QCOMPARE(w.form->cbPorta->count(), 0);
        QCOMPARE(w.form->cbPorta->itemIndex(), -1);
        // An empty listing is no failure: the start runs to its end and sets the narrow layout,
        // unlike the start above that broke off.
        QCOMPARE(w.form->frameGeometry().width(), 435);
    }

    // "Envio parado" again and again: one box, saying the latest, beside the window and never
    // over "Desconectar".
    void oneNoticeBesideTheWindow() {
        FormWindow w(kOnePort);
        // Placed near the corner of the screen, which leaves room beside the window for the box.
        w.form->move(40, 40);
        QApplication::setActiveWindow(w.form.get());
        QTRY_COMPARE(QApplication::activeWindow(), w.form.get());
        Dialogs dialogs;
        // Three notices without closing any of them. The box has to show the last text, "parado
        // 3", so a later notice replaces the earlier one instead of opening another box.
        for (int i = 1; i <= 3; ++i)
            dialogs.notice(QStringLiteral("parado %1").arg(i), QStringLiteral("Envio parado"),
                           QMessageBox::Warning);
        QList<QMessageBox *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                shown << box;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0)->text(), QStringLiteral("parado 3"));
        QVERIFY(!shown.at(0)->frameGeometry().intersects(w.form->frameGeometry()));
        shown.at(0)->close();
        // Compares the address only and does not touch the box, which may already have been
        // deleted after closing.
        QTRY_VERIFY(QApplication::topLevelWidgets().count(shown.at(0)) == 0);
        // Closed, the next stall has its box again.
        dialogs.notice(QStringLiteral("parado 4"), QStringLiteral("Envio parado"),
                       QMessageBox::Warning);
        // Counts the visible boxes with the new text, so the result has to be one: a closed box
        // must not keep the next notice from showing.
        int again = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                again += box->text() == QStringLiteral("parado 4");
        QCOMPARE(again, 1);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
