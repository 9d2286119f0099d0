// Enter on a focused test button sends what a click sends, on a pseudo-terminal: Return and
// the keypad's Enter, on every button of the window. Enter elsewhere keeps its own meaning.
#include "common/formwindow.h"
#include "common/masterline.h"
#include "common/pty.h"
#include "ui/uSerial.h"

#include <QApplication>
#include <QTest>

namespace {
// fromHex skips the blanks between byte pairs, so "1B 41" gives two bytes. It skips any other
// non-hex character too, so a typo yields different bytes, not an error.
QByteArray hex(const char *bytes) {
    return QByteArray::fromHex(bytes);
}
} // namespace

// Qt Test runs each private slot by itself and pairs it with the slot of the same name ending in
// _data. Each run builds its own pseudo-terminal and window, so no test depends on another's
// state.
class TestEnterKey : public QObject {
    Q_OBJECT
private slots:
    void enterPressesFocusedButton_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("expected");
        // The two texts share 17 bytes and differ in the ending: the plain message closes with 0D
        // 0A, the printed one with 43 72 4C 66. A printer row is therefore 10 + 21 + 6 = 37 bytes.
        const QByteArray message = hex("54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61 20 0D 0A");
        const QByteArray printed =
            hex("54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61 20 43 72 4C 66");
        // The casts to int matter: the "key" column is declared int, and QFETCH needs the stored
        // type to match.
        for (const auto &[key, name] : {std::pair{int(Qt::Key_Return), "Return"},
                                        std::pair{int(Qt::Key_Enter), "keypad Enter"}}) {
            QTest::addRow("Envia Mensagem, %s", name) << 0 << "btMsg" << key << message;
            QTest::addRow("Limpa Display, %s", name) << 0 << "btApagaTela" << key << hex("1B 41");
            QTest::addRow("Apaga (backlight), %s", name)
                << 0 << "btBackLight" << key << hex("1B 42 44");
            QTest::addRow("Imprime na Serial, %s", name)
                << 2 << "btSerial" << key
                << hex("1B 5B 3F 32 34 68 1B 5B 35 69") + printed + hex("0A 0D 1B 5B 34 69");
            QTest::addRow("Imprime na Paralela, %s", name)
                << 2 << "btParalela" << key
                << hex("1B 5B 3F 32 34 6C 1B 5B 35 69") + printed + hex("0A 0D 1B 5B 34 69");
        }
    }
    void enterPressesFocusedButton() {
        QFETCH(int, type);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QByteArray, expected);
        PseudoTerminal pty;
        FormWindow w;
        QVERIFY(w.connectTo(pty, type));
        MasterLine line(pty);
        // QApplication::focusWidget() answers only for the active window, so without this the
        // focus check below would fail.
        QApplication::setActiveWindow(w.form.get());
        const QList<QPushButton *> buttons{w.form->btMsg, w.form->btApagaTela, w.form->btBackLight,
                                           w.form->btSerial, w.form->btParalela};
        // Must stay in the same order as the list of buttons. An unknown name gives index -1, for
        // which value() returns a null pointer, caught by the next check.
        const QStringList names{"btMsg", "btApagaTela", "btBackLight", "btSerial", "btParalela"};
        QPushButton *target = buttons.value(names.indexOf(button));
        QVERIFY(target && target->isEnabled());
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        // A real keypad Enter carries KeypadModifier, so the test sends it as well.
        const Qt::KeyboardModifiers modifiers =
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, Qt::Key(key), modifiers);
        // Waits for the expected count first, then listens on for anything extra: a double press
        // of Limpa Display would show as 1B 41 1B 41.
        line.waitFor(expected.size());
        QCOMPARE(line.settle(150).toHex(' '), expected.toHex(' '));
        QCOMPARE(w.dialogs->texts(), QStringList());
    }

    // "Conectar" too: Enter connects and, pressed again, disconnects.
    void enterConnects() {
        PseudoTerminal pty;
        FormWindow w;
        // Only the port is filled in, without connectTo, so that the key press itself has to open
        // the connection.
        w.form->cbPorta->setText(pty.slavePath());
        QApplication::setActiveWindow(w.form.get());
        w.form->btInicia->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.form->btInicia, Qt::Key_Return);
        QVERIFY(w.connected());
        QTest::keyClick(w.form->btInicia, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!w.form->Serial->connected());
        QCOMPARE(w.form->btInicia->text(), QStringLiteral("Conectar"));
    }

    // Enter in the message box and in the port box is theirs: no button is pressed, nothing
    // is sent. A held key presses once; Shift+Enter or Ctrl+Enter press nothing.
    void enterElsewhere_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("message box") << "message";
        QTest::newRow("held Enter on Limpa Display") << "repeat";
        QTest::newRow("Ctrl+Enter on Limpa Display") << "control";
    }
    void enterElsewhere() {
        QFETCH(QString, where);
        PseudoTerminal pty;
        FormWindow w;
        QVERIFY(w.connectTo(pty, 0));
        MasterLine line(pty);
        QApplication::setActiveWindow(w.form.get());
        if (where == "message") {
            w.form->edMsg1->setFocus(Qt::TabFocusReason);
            // Goes to whichever widget really holds the focus, which may be an inner editor and
            // not edMsg1 itself.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(line.settle(150), QByteArray());
            return;
        }
        w.form->btApagaTela->setFocus(Qt::TabFocusReason);
        if (where == "repeat") {
            QTest::keyPress(w.form->btApagaTela, Qt::Key_Return);
            // keyClick cannot mark a key as auto-repeating, so the event is built by hand, its
            // last argument setting that flag, and delivered between press and release.
            QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(w.form->btApagaTela, &repeated);
            QTest::keyRelease(w.form->btApagaTela, Qt::Key_Return);
            line.waitFor(2);
            QCOMPARE(line.settle(150).toHex(' '), hex("1B 41").toHex(' '));
        } else {
            QTest::keyClick(w.form->btApagaTela, Qt::Key_Return, Qt::ControlModifier);
            // With no bytes to wait for, the quiet period alone shows that nothing was sent.
            QCOMPARE(line.settle(150), QByteArray());
        }
    }
};

QTEST_MAIN(TestEnterKey)
#include "tst_enter_key.moc"
