// "Teste prolongado" through the main window's menu: several ports at once, each with its own
// far end, each with its own verdict, report and record.
#include "common/farend.h"
#include "common/formwindow.h"
#include "ui/longtestwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// Drives the "Teste prolongado" window from the main window's menu, through one full run on three
// pseudo-terminals and through a table of choices that must be refused. In the full run each
// terminal has its own far end, and the outcome is followed from the rows of the list to the
// reports, the history and the exported JSON files. Rows and reports share one index per port, so
// b, whose far end flips bits, is expected at 1 in both. Both tests tick the ports through the
// same helper, which also unticks those not named.
class TestLongTestWindow : public QObject {
    Q_OBJECT
private slots:
    void portsAtOnceEachWithItsVerdict();
    void refusedChoices_data();
    void refusedChoices();
};

namespace {

// Goes through the whole list, so a tick the window set by itself does not survive unless that
// port is named. An empty list leaves no port chosen, which the "no port" row relies on; a name
// absent from the list is passed over.
void check(LongTestWindow *window, const QStringList &ports) {
    for (int row = 0; row < window->lbPortas->count(); ++row) {
        QListWidgetItem *item = window->lbPortas->item(row);
        item->setCheckState(ports.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace

void TestLongTestWindow::portsAtOnceEachWithItsVerdict() {
    PseudoTerminal a, b, c;
    FormWindow w;
    QVERIFY(w.connectTo(a, 0));
    // The port list has the three, as the system lists them.
    for (const PseudoTerminal *pty : {&a, &b, &c})
        w.form->cbPorta->addItem(pty->slavePath());
    // The far ends are declared after the terminals, so they are destroyed first and the terminals
    // whose descriptors they use outlive them.
    FarEnd farA(a.masterFd(), FarEnd::Loop);
    // b's plug flips one bit in every 2000 bytes.
    FarEnd farB(b.masterFd(), FarEnd::Flip, 2000);
    FarEnd farC(c.masterFd(), FarEnd::Loop);

    // A factory's system watches this folder: chosen from the menu, kept in Config.ini.
    QTemporaryDir exports;
    // Queued before the menu item is triggered, because the folder is asked for during the
    // trigger.
    w.dialogs->folders << exports.path();
    w.form->PastaExportacao1->trigger();
    QCOMPARE(w.form->exportFolder(), QDir::cleanPath(exports.path()));

    w.form->TesteProlongado1->trigger();
    LongTestWindow *window = w.form->longTestWindow();
    QVERIFY(window && window->isVisible());
    // The main window's port comes ticked, at its rate.
    QCOMPARE(window->lbPortas->findItems(a.slavePath(), Qt::MatchExactly).value(0)->checkState(),
             Qt::Checked);
    check(window, {a.slavePath(), b.slavePath(), c.slavePath()});
    window->cbCriterio->setCurrentIndex(2);
    QVERIFY(window->edBits->isEnabled());
    QVERIFY(!window->cbAlvo->isEnabled());
    // At eight bits a byte this is 100000 bytes, so one flip in every 2000 bytes gives b about 50
    // faults: plenty to fail it.
    window->edBits->setText(QStringLiteral("800000"));
    window->cbTaxa->setCurrentText(QStringLiteral("115200"));
    window->btIniciar->click();
    // The main window's port is the test's while it runs.
    QVERIFY(!w.form->Serial->connected());
    QVERIFY(window->btParar->isEnabled());
    QCOMPARE(window->lvPortas->topLevelItemCount(), 3);
    // The wait ends as soon as the run does. A real line at 115200 baud carries 11520 bytes a
    // second, about 9 seconds for 100000 bytes, so the two minutes are only a ceiling.
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 120000);
    QVERIFY(w.connected());

    QCOMPARE(window->lvPortas->topLevelItem(0)->text(1), QStringLiteral("Aprovado"));
    QCOMPARE(window->lvPortas->topLevelItem(2)->text(1), QStringLiteral("Aprovado"));
    const QTreeWidgetItem *noisy = window->lvPortas->topLevelItem(1);
    QVERIFY2(noisy->text(1).startsWith(QStringLiteral("Reprovado: ")), qPrintable(noisy->text(1)));
    // The count on show must equal the flips the far end made, not merely be above zero; both are
    // read after the run has ended.
    QCOMPARE(noisy->text(3).toLongLong(), qint64(farB.faults.load()));
    QVERIFY(noisy->text(2).toLongLong() >= 800000);

    for (int i = 0; i < 3; ++i) {
        const guided::Report &report = window->report(i);
        QCOMPARE(report.equipment, QStringLiteral("Teste prolongado"));
        QCOMPARE(report.steps.size(), 1);
        QCOMPARE(report.steps[0].name, QStringLiteral("Teste prolongado a 115200 baud"));
        QCOMPARE(report.result, i == 1 ? guided::Result::Reprovado : guided::Result::Aprovado);
        QVERIFY(QFile::exists(window->reportPath(i)));
        QVERIFY(window->lbResultado->text().contains(window->test(i).options().settings.port +
                                                     QStringLiteral(": ")));
    }
    QVERIFY(window->report(1).steps[0].details.join(u'\n').contains(
        QStringLiteral("Erros de bit: %1;").arg(farB.faults.load())));
    // And each is in the bench's history.
    QTRY_COMPARE_WITH_TIMEOUT(
        window->lbResultado->text().count(QStringLiteral("Registrado no histórico")), 3, 20000);
    QVERIFY(w.dialogs->messages.isEmpty());
    // One JSON file per port in the export folder, with the attempt the history gave.
    QTRY_COMPARE_WITH_TIMEOUT(window->lbResultado->text().count(QStringLiteral("Exportado: ")), 3,
                              20000);
    const QStringList files = QDir(exports.path()).entryList({QStringLiteral("*.json")});
    QCOMPARE(files.size(), 3);
    for (const QString &name : files) {
        QFile file(QDir(exports.path()).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(json.value(QStringLiteral("tipo")).toString(), QStringLiteral("prolongado"));
        // All three files carry attempt 1: a count shared by the ports would give 1, 2 and 3 and
        // fail here.
        QCOMPARE(json.value(QStringLiteral("tentativa")).toInt(), 1);
        QCOMPARE(json.value(QStringLiteral("passos")).toArray().size(), 1);
    }
}

// Each row spoils one choice and leaves the other two usable, so the expected message can only
// come from that choice.
void TestLongTestWindow::refusedChoices_data() {
    QTest::addColumn<bool>("port");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << false << "9600"
                             << "1000"
                             << "Escolha ao menos uma porta.";
    QTest::newRow("rate 0") << true << "0"
                            << "1000"
                            << "Velocidade inválida: \"0\". Escolha uma da lista ou digite um "
                               "número de baud.";
    QTest::newRow("no bits") << true << "9600"
                             << ""
                             << "Número de bits inválido: \"\".";
}

void TestLongTestWindow::refusedChoices() {
    QFETCH(bool, port);
    QFETCH(QString, rate);
    QFETCH(QString, bits);
    QFETCH(QString, message);
    PseudoTerminal a;
    FormWindow w;
    // The path is only typed, with no connection made. The helper can tick it only if the window
    // has put it in its list by then.
    w.form->cbPorta->setText(a.slavePath());
    w.form->TesteProlongado1->trigger();
    LongTestWindow *window = w.form->longTestWindow();
    check(window, port ? QStringList{a.slavePath()} : QStringList{});
    window->cbTaxa->setCurrentText(rate);
    window->cbCriterio->setCurrentIndex(2);
    window->edBits->setText(bits);
    window->btIniciar->click();
    QVERIFY(!window->running());
    // A refusal leaves nothing behind: no test is made, and exactly one message is shown.
    QCOMPARE(window->testCount(), 0);
    QCOMPARE(w.dialogs->messages.size(), 1);
    QCOMPARE(w.dialogs->messages[0].text, message);
    QCOMPARE(w.dialogs->messages[0].caption, QStringLiteral("Teste prolongado"));
}

QTEST_MAIN(TestLongTestWindow)
#include "tst_longtestwindow.moc"
