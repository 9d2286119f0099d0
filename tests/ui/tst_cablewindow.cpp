// "Autoteste do Cabo" in the main window: opened from the menu, the test of the window's port
// with the connection given back, and what it says when nothing comes back. The engine's own
// tests are tests/engines/tst_cabletest.cpp.
#include "common/farend.h"
#include "common/formwindow.h"
#include "common/pty.h"
#include "engines/cabletest.h"
#include "ui/cablewindow.h"
#include "ui/uSerial.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

class TestCableTest : public QObject {
    Q_OBJECT
private slots:
    void menuOpensTheWindow();
    void windowTestsThePortAndGivesTheConnectionBack();
    void windowSaysWhenNothingComesBack();
    void opensOnTheScreen_data();
    void opensOnTheScreen();
};

void TestCableTest::menuOpensTheWindow() {
    FormWindow w;
    TForm1 &f = *w.form;
    const QList<QAction *> actions = f.Teste1->actions();
    QCOMPARE(actions.indexOf(f.AutotesteCabo1), actions.indexOf(f.Historico1) + 1);
    QCOMPARE(f.AutotesteCabo1->text().remove(u'&'), QStringLiteral("Autoteste do Cabo…"));
    QVERIFY(!f.cableWindow());
    f.AutotesteCabo1->trigger();
    CableWindow *window = f.cableWindow();
    QVERIFY(window && window->isVisible() && window->isWindow());
    QCOMPARE(window->windowTitle(), QStringLiteral("Autoteste do Cabo"));
    const QString wiring =
        QAccessible::queryAccessibleInterface(window->drawing)->text(QAccessible::Description);
    QVERIFY(wiring.contains(QStringLiteral("DB-9: 2–3 (TX–RX), 7–8 (RTS–CTS), 4–6–1")));
    QVERIFY(wiring.contains(QStringLiteral("DB-25: 2–3 (TX–RX), 4–5 (RTS–CTS), 6–8–20")));
    QCOMPARE(window->ckTaxas.size(), 8);
    for (QCheckBox *box : window->ckTaxas)
        QVERIFY(box->isChecked());
    QVERIFY(!window->cbPorta2->isEnabled());
    window->ckDuasPortas->click();
    QVERIFY(window->cbPorta2->isEnabled());
    f.AutotesteCabo1->trigger();
    QCOMPARE(f.cableWindow(), window);
}

void TestCableTest::windowTestsThePortAndGivesTheConnectionBack() {
    PseudoTerminal pty;
    FormWindow w;
    QVERIFY(w.connectTo(pty, 0));
    FarEnd far(pty.masterFd(), FarEnd::Loop);
    w.form->AutotesteCabo1->trigger();
    CableWindow *window = w.form->cableWindow();
    for (QCheckBox *box : window->ckTaxas)
        box->setChecked(box->text() == u"9600" || box->text() == u"115200");
    window->btIniciar->click();
    // The port is the test's while it runs.
    QVERIFY(!w.form->Serial->connected());
    QCOMPARE(w.form->btInicia->text(), QStringLiteral("Conectar"));
    QVERIFY(window->btCancelar->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 60000);
    QVERIFY(w.connected());
    QCOMPARE(window->lvResultados->topLevelItemCount(), 6);
    const QTreeWidgetItem *first = window->lvResultados->topLevelItem(0);
    QCOMPARE(first->text(0), QStringLiteral("Dados a 9600 baud"));
    QCOMPARE(first->text(1), QStringLiteral("Aprovado"));
    QCOMPARE(first->text(2), QStringLiteral("1024"));
    QCOMPARE(first->text(3), QStringLiteral("1024"));
    QCOMPARE(first->text(4), QStringLiteral("0"));
    QCOMPARE(window->lvResultados->topLevelItem(2)->text(1),
             QStringLiteral("Não testado: sem linhas de modem"));
    QCOMPARE(window->pbProgresso->value(), window->pbProgresso->maximum());
    QVERIFY(window->lbResultado->text().startsWith(QStringLiteral("Resultado: Aprovado")));

    // The report, as the guided test writes it.
    const guided::Report &report = window->report();
    QCOMPARE(report.equipment, QStringLiteral("Autoteste do Cabo"));
    QCOMPARE(report.port, pty.slavePath());
    QCOMPARE(report.result, guided::Result::Aprovado);
    QCOMPARE(report.steps.size(), 6);
    QCOMPARE(report.steps[0].name, QStringLiteral("Dados a 9600 baud"));
    QVERIFY(report.steps[0].details.join(u'\n').contains(
        QStringLiteral("Enviados: 1024; recebidos: 1024; perdidos: 0")));
    // The files are written off the window's thread: the window says when they are there.
    QTRY_VERIFY_WITH_TIMEOUT(!window->writingReport(), 30000);
    QVERIFY(!window->reportPath().isEmpty());
    QVERIFY(QFile::exists(window->reportPath()));
    QVERIFY(window->lbResultado->text().contains(QDir::toNativeSeparators(window->reportPath())));
    QFile csv(QFileInfo(window->reportPath()).dir().filePath(QStringLiteral("relatorios.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(csv.readAll()).contains(QStringLiteral("Autoteste do Cabo")));
}

void TestCableTest::windowSaysWhenNothingComesBack() {
    PseudoTerminal pty;
    FormWindow w;
    w.form->cbPorta->setText(pty.slavePath());
    FarEnd far(pty.masterFd(), FarEnd::Silent);
    w.form->AutotesteCabo1->trigger();
    CableWindow *window = w.form->cableWindow();
    window->btIniciar->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 60000);
    QVERIFY(window->lbResultado->text().contains(
        QStringLiteral("Nenhum retorno: o plugue de loopback está conectado?")));
    QCOMPARE(window->report().result, guided::Result::Reprovado);
    // Not connected before, not connected after.
    QVERIFY(!w.form->Serial->connected());
}

// On a notebook's screen (1366×768) the window opens wholly on it, its title bar too, wherever
// the main window is, and its table shows every column at that size.
void TestCableTest::opensOnTheScreen_data() {
    QTest::addColumn<QPoint>("mainAt");
    QTest::newRow("top left") << QPoint(0, 0);
    QTest::newRow("middle") << QPoint(500, 300);
    QTest::newRow("bottom right") << QPoint(1100, 600);
}

void TestCableTest::opensOnTheScreen() {
    QFETCH(QPoint, mainAt);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (screen.width() < 1366 || screen.height() < 768)
        QSKIP("needs a 1366x768 screen: ctest runs it as tst_cablewindow_1366x768");
    FormWindow w;
    w.form->move(mainAt);
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.form->AutotesteCabo1->trigger();
    CableWindow *window = w.form->cableWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect frame = window->frameGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())));
    QVERIFY(window->geometry().top() > frame.top()); // the title bar is there, on the screen
    // Beside the main window, not over it, where the screen has room for both.
    const QRect main = w.form->frameGeometry();
    const bool room = screen.right() - main.right() > frame.width() + 8 ||
                      main.left() - screen.left() > frame.width() + 8 ||
                      screen.bottom() - main.bottom() > frame.height() + 8 ||
                      main.top() - screen.top() > frame.height() + 8;
    if (room)
        QVERIFY(!frame.intersects(main));
    QTreeWidget *table = window->lvResultados;
    QVERIFY2(table->header()->length() <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2")
                            .arg(table->header()->length())
                            .arg(table->viewport()->width())));
}

QTEST_MAIN(TestCableTest)
#include "tst_cablewindow.moc"
