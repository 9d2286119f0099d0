// The tools menu of the window: its items and pictures, and the three tools, which work alike
// connected and disconnected and never touch the serial port.
#include "common/fakes.h"
#include "common/pty.h"
#include "platform/platform.h"
#include "platform/standin_xdg_open.h"
#include "ui/dialogs.h"
#include "ui/uSerial.h"

#include <QImageReader>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What the window shows of itself; a tool must leave all of it as it was.
QStringList windowState(const TForm1 &form) {
    // The six single values stand at fixed places, so a failed comparison of two snapshots points
    // at its cause by index: 4 is the width, 5 the connection.
    QStringList state{form.windowTitle(),
                      form.btInicia->text(),
                      form.cbPorta->text(),
                      form.cbBaud->text(),
                      QString::number(form.width()),
                      form.Serial->connected() ? QStringLiteral("open") : QStringLiteral("closed")};
    // Each child widget adds two digits, enabled then visible, so "10" is an enabled but hidden
    // control. Widgets whose names begin with qt_ are Qt's own helpers, which it makes and shows
    // as it needs them; counting them could make two snapshots differ with no change by a tool. A
    // control added or removed changes the length of the list.
    for (const QWidget *control : form.findChildren<QWidget *>())
        if (!control->objectName().startsWith(QLatin1String("qt_")))
            state << QString::number(control->isEnabled()) + QString::number(control->isVisible());
    return state;
}
} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows. The
// recorder of messages is new each time, but the settings folder is shared by the whole run, so a
// test sets what it depends on, such as the port, instead of relying on what a new window starts
// with.
class TstToolsMenu : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuHoldsTheThreeTools();
    void pictures_data();
    void pictures();
    void toolsLeaveTheLineAndTheWindowAlone_data();
    void toolsLeaveTheLineAndTheWindowAlone();
    void explorerOpensTheSettingsFolder_data();
    void explorerOpensTheSettingsFolder();
    void missingFileManagerIsNotReported();

private:
    std::unique_ptr<TForm1> makeForm(const QString &configPath = QString());

    QTemporaryDir m_configDir;
    std::shared_ptr<RecordingDialogs> m_dialogs;
};

void TstToolsMenu::init() {
    m_dialogs = std::make_shared<RecordingDialogs>();
}
void TstToolsMenu::cleanup() {
    // The window of the test held the recorder too, but it was a local of the test function and is
    // gone by now.
    m_dialogs.reset();
}

// Shows a window whose port list and message boxes are fakes. The environment is moved into the
// form, so it has to be complete before the form is made. An empty path stands for Config.ini in
// the shared folder.
std::unique_ptr<TForm1> TstToolsMenu::makeForm(const QString &configPath) {
    FormEnvironment environment;
    environment.ports = std::make_unique<ScriptedPorts>();
    environment.dialogs = m_dialogs;
    environment.configPath =
        configPath.isEmpty() ? m_configDir.filePath(QStringLiteral("Config.ini")) : configPath;
    auto form = std::make_unique<TForm1>(std::move(environment));
    form->show();
    pumpEvents(50);
    // Messages raised by the start itself are dropped once 50 ms of events have run, so the counts
    // in the tests begin at zero.
    m_dialogs->messages.clear();
    return form;
}

void TstToolsMenu::menuHoldsTheThreeTools() {
    auto form = makeForm();
    const QList<QAction *> menus = form->MainMenu1->actions();
    // The tools menu first, the test menu, the view menu last.
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus.first()->menu(), form->Arquivo1);
    QCOMPARE(menus.at(1)->menu(), form->Teste1);
    QCOMPARE(menus.last()->menu(), form->Exibir1);
    QCOMPARE(form->Arquivo1->title(), QStringLiteral("&Arquivo"));
    // The order matters beyond this test: the data rows below pick a tool by its position, 0 to 2,
    // in this same list.
    const QList<QAction *> all = form->Arquivo1->actions();
    // The three tools, then, after a separator, the choice of reconnecting by itself.
    QCOMPARE(all.size(), 5);
    QVERIFY(all[3]->isSeparator());
    QCOMPARE(all[4], form->ReconectarAutomaticamente1);
    QVERIFY(all[4]->isCheckable());
    const QList<QAction *> items = all.first(3);
    QCOMPARE(items,
             (QList<QAction *>{form->Explorar1, form->GerenciadorDispositivo1, form->ListaCOM1}));
    const QStringList captions{QStringLiteral("&Explorar"),
                               QStringLiteral("&Gerenciador Dispositivo"),
                               QStringLiteral("&Limpa Lista COM")};
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i]->text(), captions[i]);
        QVERIFY(!items[i]->isSeparator());
        QVERIFY(items[i]->isEnabled());
        QVERIFY(items[i]->isVisible());
        QVERIFY(items[i]->shortcut().isEmpty());
    }
}

void TstToolsMenu::pictures_data() {
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("item");
    QTest::newRow("folder") << QStringLiteral(":/menu/explorar") << QSize(15, 15) << 0;
    QTest::newRow("desktop computer") << QStringLiteral(":/menu/gerenciador") << QSize(20, 20) << 1;
    QTest::newRow("serial plug and cable")
        << QStringLiteral(":/menu/listacom") << QSize(32, 32) << 2;
}

void TstToolsMenu::pictures() {
    QFETCH(QString, resource);
    QFETCH(QSize, size);
    QFETCH(int, item);
    // The name carries no suffix, so the reader has to tell the format from the data itself.
    QImageReader reader(resource);
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.size(), size);

    // The picture the menu item shows is drawn, not an empty square.
    auto form = makeForm();
    const QIcon icon = form->Arquivo1->actions().at(item)->icon();
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    // More than a third of the pixels must be at least partly opaque: for 15 x 15 that is 225 / 3
    // = 75, so 76 pixels are needed; for 32 x 32 it is 342.
    QVERIFY2(drawn > image.width() * image.height() / 3, qPrintable(QString::number(drawn)));

    // A screen with twice the pixels gets the picture made for it, not the small one enlarged.
    const QImage twice = icon.pixmap(size, 2.0).toImage();
    QCOMPARE(twice.size(), size * 2);
    const QImage large = QImageReader(resource + QStringLiteral("@2x")).read();
    QCOMPARE(large.size(), size * 2);
    // Images of different formats do not compare equal, so both are converted first. The
    // premultiplied format also turns each fully transparent pixel into zero, whatever colour was
    // stored behind it.
    QCOMPARE(twice.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             large.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TstToolsMenu::toolsLeaveTheLineAndTheWindowAlone_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("caption"); // of the message shown; empty for none
    for (bool connected : {false, true}) {
        const char *state = connected ? "connected" : "disconnected";
        QTest::addRow("Explorar, %s", state) << 0 << connected << QString();
        QTest::addRow("Gerenciador Dispositivo, %s", state)
            << 1 << connected << QStringLiteral("Gerenciador Dispositivo");
        QTest::addRow("Limpa Lista COM, %s", state)
            << 2 << connected << QStringLiteral("Limpa Lista COM");
    }
}

void TstToolsMenu::toolsLeaveTheLineAndTheWindowAlone() {
    QFETCH(int, item);
    QFETCH(bool, connected);
    QFETCH(QString, caption);
    StandInXdgOpen xdgOpen;
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    auto form = makeForm();
    // The port is filled in for the disconnected rows too: a tool that opened it and wrote would
    // leave bytes for pty.read() to find below.
    form->cbPorta->setText(pty.slavePath());
    if (connected) {
        form->btInicia->click();
        QCOMPARE(form->btInicia->text(), QStringLiteral("Desconectar"));
        QVERIFY(form->Serial->connected());
        // Connecting sent nothing, so any byte read after the tool has run comes from the tool.
        QCOMPARE(pty.read(), QByteArray());
    }
    QVERIFY(m_dialogs->messages.isEmpty());
    // Taken after the connection is made, because connecting itself changes the caption, the
    // button and the enabled controls.
    const QStringList before = windowState(*form);

    form->Arquivo1->actions().at(item)->trigger();
    pumpEvents(50);

    if (caption.isEmpty()) {
        QVERIFY(m_dialogs->messages.isEmpty());
    } else {
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages[0].caption, caption);
        QCOMPARE(m_dialogs->messages[0].icon, QMessageBox::Information);
        QVERIFY(!m_dialogs->messages[0].text.isEmpty());
    }
    QCOMPARE(pty.read(), QByteArray());
    QCOMPARE(windowState(*form), before);
    QCOMPARE(form->windowTitle(),
             connected ? QStringLiteral("Teste de Terminais e Displays RS-232: Conectado")
                       : QStringLiteral("Teste de Terminais e Displays RS-232: Desconectado - "
                                        "Versão 1.0.0.3"));

    // The connection is still the window's: it closes as always.
    if (connected) {
        form->btInicia->click();
        QCOMPARE(form->btInicia->text(), QStringLiteral("Conectar"));
        QVERIFY(!form->Serial->connected());
    }
}

void TstToolsMenu::explorerOpensTheSettingsFolder_data() {
    QTest::addColumn<QString>("folder"); // below the test's own folder
    QTest::newRow("a folder of its own") << QStringLiteral("app");
    QTest::newRow("the user's settings folder") << QStringLiteral("home/.config/testeserial");
    QTest::newRow("blanks and accents") << QStringLiteral("Teste Serial/Versão 1.0");
}

// The file manager shows where Config.ini is, wherever that is, and not the executable's folder.
void TstToolsMenu::explorerOpensTheSettingsFolder() {
    QFETCH(QString, folder);
    StandInXdgOpen xdgOpen;
    QVERIFY(xdgOpen.isValid());
    const QString settingsFolder = m_configDir.filePath(folder);
    // The folder is made before the window, since a path such as "home/.config/testeserial" has
    // parents that do not exist yet in the temporary folder.
    QVERIFY(QDir().mkpath(settingsFolder));
    auto form = makeForm(settingsFolder + QStringLiteral("/Config.ini"));
    form->Explorar1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(xdgOpen.arguments().has_value(), 10000);
    // Exactly one argument is allowed: a path split at the blank of "Teste Serial", or with its
    // accent percent-encoded, fails here.
    QCOMPARE(*xdgOpen.arguments(), QStringList{settingsFolder});
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TstToolsMenu::missingFileManagerIsNotReported() {
    StandInXdgOpen noXdgOpen(false);
    QVERIFY(noXdgOpen.isValid());
    auto form = makeForm();
    // Opening the folder cannot succeed here, and the test pins that this is silent: no message,
    // and a snapshot equal to this one.
    const QStringList before = windowState(*form);
    form->Explorar1->trigger();
    pumpEvents(50);
    QVERIFY(m_dialogs->messages.isEmpty());
    QCOMPARE(windowState(*form), before);
    // The window carries on: the next tool runs as always.
    form->ListaCOM1->trigger();
    // The count of one covers both tools: a late message from the first would make it two.
    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages[0].caption, QStringLiteral("Limpa Lista COM"));
}

QTEST_MAIN(TstToolsMenu)
#include "tst_toolsmenu.moc"
