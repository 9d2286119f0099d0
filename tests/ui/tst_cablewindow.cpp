// "Autoteste do Cabo" in the main window: opened from the menu, the test of the window's port
// with the connection given back, and what it says when nothing comes back. The engine's own
// tests are tests/engines/tst_cabletest.cpp.
#include "common/farend.h"
#include "common/formwindow.h"
#include "common/pty.h"
#include "engines/cabletest.h"
#include "history/recorder.h"
#include "settings/guidedsettings.h"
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TestCableTest : public QObject {
    Q_OBJECT
private slots:
    void menuOpensTheWindow();
    void windowTestsThePortAndGivesTheConnectionBack();
    void windowSaysWhenNothingComesBack();
    void progressShowsHowTheRunEnded_data();
    void progressShowsHowTheRunEnded();
    void aPortThatCannotBeOpenedLeavesNoReport();
    void connectingThePortTheSelfTestHoldsSaysSo_data();
    void connectingThePortTheSelfTestHoldsSaysSo();
    void opensOnTheScreen_data();
    void opensOnTheScreen();
};

namespace {

// Only the rates named ticked.
void tickOnly(CableWindow &window, const QStringList &rates) {
    for (QCheckBox *box : window.ckTaxas)
        box->setChecked(rates.contains(box->text()));
}

// The files of reports under `folder`.
QStringList reportFiles(const QString &folder) {
    QStringList out;
    for (const QFileInfo &file :
         QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        out << file.fileName();
    return out;
}

} // namespace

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
    // The control rows a pseudo-terminal cannot test are counted apart from those that passed.
    QVERIFY2(window->lbResultado->text().startsWith(
                 QStringLiteral("Resultado: Aprovado\nPassos aprovados: 2 de 6 (4 não testados)")),
             qPrintable(window->lbResultado->text()));

    // The report, as the guided test writes it.
    const guided::Report &report = window->report();
    QCOMPARE(report.equipment, QStringLiteral("Autoteste do Cabo"));
    QCOMPARE(report.port, pty.slavePath());
    QCOMPARE(report.result, guided::Result::Aprovado);
    QCOMPARE(report.steps.size(), 6);
    QCOMPARE(report.steps[0].name, QStringLiteral("Dados a 9600 baud"));
    QVERIFY(report.steps[0].details.join(u'\n').contains(
        QStringLiteral("Enviados: 1024; recebidos: 1024; perdidos: 0")));
    // A block that came back whole is its counts, not pages of bytes.
    for (const guided::StepRecord &step : report.steps)
        QVERIFY2(step.sent.isEmpty() && step.received.isEmpty(), qPrintable(step.name));
    // The files are written off the window's thread: the window says when they are there.
    QTRY_VERIFY_WITH_TIMEOUT(!window->writingReport(), 30000);
    QVERIFY(!window->reportPath().isEmpty());
    QVERIFY(QFile::exists(window->reportPath()));
    QVERIFY(window->lbResultado->text().contains(QDir::toNativeSeparators(window->reportPath())));
    QFile html(window->reportPath());
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    QVERIFY(
        page.contains(QStringLiteral("<th>Passos aprovados</th><td>2 de 6 (4 não testados)</td>")));
    QVERIFY(!page.contains(QStringLiteral("Enviado: ")));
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
    // What went out, not the block the silent plug held back.
    const QTreeWidgetItem *first = window->lvResultados->topLevelItem(0);
    QCOMPARE(first->text(2), QStringLiteral("32"));
    QCOMPARE(first->text(3), QStringLiteral("0"));
    QCOMPARE(first->text(4), QStringLiteral("32"));
    QCOMPARE(window->report().steps[0].sent, loopback::pattern().first(32));
    // Not connected before, not connected after.
    QVERIFY(!w.form->Serial->connected());
}

void TestCableTest::progressShowsHowTheRunEnded_data() {
    QTest::addColumn<int>("farEnd");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("text");
    QTest::newRow("every row run") << int(FarEnd::Loop) << false << true << "100%";
    QTest::newRow("nothing back") << int(FarEnd::Silent) << false << false
                                  << "Parado após 1 de 5 passos";
    QTest::newRow("cancelled") << int(FarEnd::Loop) << true << false << "Parado após 0 de 5 passos";
}

// At the end the bar is full, or empty and saying where the run stopped; never left part-way
// as if it were still going. The next run starts from nothing.
void TestCableTest::progressShowsHowTheRunEnded() {
    QFETCH(int, farEnd);
    QFETCH(bool, cancel);
    QFETCH(bool, full);
    QFETCH(QString, text);
    PseudoTerminal pty;
    FormWindow w;
    w.form->cbPorta->setText(pty.slavePath());
    auto far = std::make_unique<FarEnd>(pty.masterFd(), FarEnd::Mode(farEnd));
    w.form->AutotesteCabo1->trigger();
    CableWindow *window = w.form->cableWindow();
    tickOnly(*window, {QStringLiteral("9600")});
    window->btIniciar->click();
    if (cancel)
        window->btCancelar->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 60000);
    QProgressBar *bar = window->pbProgresso;
    QCOMPARE(bar->maximum(), 5);
    QCOMPARE(bar->value(), full ? bar->maximum() : bar->minimum());
    QCOMPARE(bar->text(), text);

    far.reset();
    far = std::make_unique<FarEnd>(pty.masterFd(), FarEnd::Loop);
    window->btIniciar->click();
    QCOMPARE(bar->text(), QStringLiteral("0%"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 60000);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bar->text(), QStringLiteral("100%"));
}

// No port, no test: the reason, and neither report files nor a line in the history.
void TestCableTest::aPortThatCannotBeOpenedLeavesNoReport() {
    QTemporaryDir reports;
    FormWindow w;
    guidedsettings::write(w.form->configPath(), guidedsettings::kReportSection,
                          guidedsettings::kPasta, reports.path());
    QSignalSpy recorded(&w.form->history(), &history::Service::recorded);
    const QString missing = QStringLiteral("/dev/nao-existe-ttyCabo");
    w.form->cbPorta->setText(missing);
    w.form->AutotesteCabo1->trigger();
    CableWindow *window = w.form->cableWindow();
    tickOnly(*window, {QStringLiteral("9600")});
    window->btIniciar->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 60000);
    QCOMPARE(window->test()->outcome(), cable::CableTest::Outcome::Error);
    const QString reason = window->test()->message();
    QVERIFY2(reason.startsWith(QStringLiteral("Não foi possível abrir a porta ") + missing),
             qPrintable(reason));
    QCOMPARE(window->lbResultado->text(), reason);
    QCOMPARE(w.dialogs->messages.size(), 1);
    QCOMPARE(w.dialogs->messages.first().text, reason);
    QCOMPARE(w.dialogs->messages.first().caption, QStringLiteral("Autoteste do Cabo"));
    QVERIFY(window->reportPath().isEmpty());
    QVERIFY(window->report().steps.isEmpty());

    // A run that does test comes next; its record is the first and only one the history gets,
    // its files the only ones in the folder.
    PseudoTerminal pty;
    FarEnd far(pty.masterFd(), FarEnd::Silent);
    w.form->cbPorta->setText(pty.slavePath());
    window->btIniciar->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 60000);
    QVERIFY(!window->reportPath().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        window->lbResultado->text().contains(QStringLiteral("Registrado no histórico")), 30000);
    QCOMPARE(recorded.size(), 1);
    const QStringList files = reportFiles(reports.path());
    QCOMPARE(files.size(), 3); // the HTML, the PDF and relatorios.csv
    for (const QString &file : files)
        QVERIFY2(!file.contains(QStringLiteral("nao-existe")), qPrintable(file));
    QFile csv(QDir(reports.path()).filePath(QStringLiteral("relatorios.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(csv.readAll());
    QCOMPARE(lines.count(QStringLiteral("\r\n")), 2); // the columns' names and this run
    QVERIFY(!lines.contains(QStringLiteral("nao-existe")));
}

void TestCableTest::connectingThePortTheSelfTestHoldsSaysSo_data() {
    QTest::addColumn<int>("which"); // the main window asks for: 0 the port tested, 1 the
                                    // second port of a null-modem run, 2 a port not in the test
    QTest::newRow("the port tested") << 0;
    QTest::newRow("the second port") << 1;
    QTest::newRow("a port the test does not hold") << 2;
}

// "Conectar" in the main window while its own self-test holds the port: the message names the
// self-test, not some other program, and the port stays the test's. Another port connects.
void TestCableTest::connectingThePortTheSelfTestHoldsSaysSo() {
    QFETCH(int, which);
    PseudoTerminal a;
    PseudoTerminal b;
    PseudoTerminal other;
    FarEnd farA(a.masterFd(), FarEnd::Silent);
    FarEnd farB(b.masterFd(), FarEnd::Silent);
    FormWindow w;
    w.form->cbPorta->setText(a.slavePath());
    w.form->AutotesteCabo1->trigger();
    CableWindow *window = w.form->cableWindow();
    tickOnly(*window, {QStringLiteral("9600")});
    window->ckDuasPortas->click();
    window->cbPorta2->setEditText(b.slavePath());
    window->btIniciar->click();
    QVERIFY(window->test()->running());

    const QString asked = QList<QString>{a.slavePath(), b.slavePath(), other.slavePath()}[which];
    w.form->cbPorta->setText(asked);
    w.form->btInicia->click();
    if (which == 2) {
        QVERIFY(w.connected());
        QVERIFY(w.dialogs->messages.isEmpty());
        w.disconnect();
    } else {
        QVERIFY(!w.connected());
        QCOMPARE(w.dialogs->messages.size(), 1);
        QCOMPARE(w.dialogs->messages.first().caption, QStringLiteral("Erro de abertura"));
        QCOMPARE(w.dialogs->messages.first().text,
                 QStringLiteral("A porta %1 está em uso pelo Autoteste do Cabo desta janela.\r\n"
                                "Espere o autoteste terminar, ou cancele-o, e clique em Conectar "
                                "de novo.")
                     .arg(asked));
    }
    QVERIFY(window->test()->running());
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 60000);
    // Once the test has let it go, the port connects.
    w.dialogs->messages.clear();
    w.form->btInicia->click();
    QVERIFY(w.connected());
    QVERIFY(w.dialogs->messages.isEmpty());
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
