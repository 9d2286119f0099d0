// The guided test through its window, on a pseudo-terminal: each step's bytes against what its
// button sends, the verdicts and the keys that give them, the steps that decide by themselves,
// scripts of one's own, and the report written at the end whatever ends the test.
#include "common/fakes.h"
#include "common/farend.h"
#include "common/formwindow.h"
#include "common/pty.h"
#include "core/guided.h"
#include "core/reporttext.h"
#include "engines/cabletest.h"
#include "reports/reportwriter.h"
#include "settings/inifile.h"
#include "ui/guidedtest.h"
#include "ui/historymodel.h"
#include "ui/historywindow.h"
#include "ui/keyboardview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <optional>
#include <thread>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What each built-in step's button sends, read off the line as the operator clicks it.
QList<QByteArray> buttonBytes(FormWindow &w, PseudoTerminal &pty, const guided::Script &script) {
    QList<QByteArray> bytes;
    TForm1 &f = *w.form;
    for (const guided::Step &step : script.steps) {
        const guided::Action &action = step.actions.constFirst();
        if (action.kind != guided::Action::Control) {
            bytes << QByteArray();
            continue;
        }
        switch (action.control) {
        case equipment::Control::Mode:
            FormWindow::choose(f.rgModo, action.item);
            break;
        case equipment::Control::Vga:
            FormWindow::choose(f.rgVGA, action.item);
            break;
        default:
            static_cast<QAbstractButton *>(f.testControl(action.control))->click();
        }
        bytes << pty.read(150);
    }
    // The backlight's caption back where the guided test finds it.
    f.btBackLight->setText(QStringLiteral("Apaga"));
    f.rgModo->setItemIndex(-1);
    f.rgVGA->setItemIndex(-1);
    return bytes;
}

GuidedTest *openGuided(TForm1 &f) {
    f.TesteGuiado1->trigger();
    GuidedTest *g = f.guidedTest();
    // The answer keys are the window's: it takes them once it is the active one.
    return g && QTest::qWaitForWindowActive(g) ? g : nullptr;
}

void writeScript(const QString &folder, const QString &name, const QByteArray &text) {
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A tower display's script with the cable self-test between two steps of the equipment.
GuidedTest *startCableScript(FormWindow &w, PseudoTerminal &pty, const QByteArray &rates) {
    if (!w.connectTo(pty, 0))
        return nullptr;
    writeScript(w.dir.filePath(QStringLiteral("Roteiros")), QStringLiteral("cabo.txt"),
                "nome: Torre com cabo\n"
                "tipo: Display Torre\n"
                "passo: Limpar\n"
                "envia hex: 1B 41\n"
                "pergunta: Limpou?\n"
                "passo: Cabo\n"
                "autoteste do cabo: " +
                    rates +
                    "\n"
                    "passo: Apagar\n"
                    "envia hex: 1B 42 44\n");
    GuidedTest *g = openGuided(*w.form);
    if (!g)
        return nullptr;
    g->cbRoteiro->setCurrentIndex(g->cbRoteiro->findText(QStringLiteral("Torre com cabo")));
    g->edSerie->setText(QStringLiteral("CABO-1"));
    g->btIniciar->click();
    if (pty.read(150) != QByteArray::fromHex("1B 41"))
        return nullptr;
    QTest::keyClick(g, Qt::Key_P);
    return g;
}
} // namespace

class TestGuidedTest : public QObject {
    Q_OBJECT
private slots:
    void menu() {
        FormWindow w;
        TForm1 &f = *w.form;
        const QList<QAction *> menus = f.menuBar()->actions();
        QStringList titles;
        for (const QAction *a : menus)
            titles << a->text();
        QCOMPARE(titles, (QStringList{"&Arquivo", "&Teste", "&Exibir"}));
        QCOMPARE(f.TesteGuiado1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
        QCOMPARE(f.TesteGuiado1->text().remove(u'&'), QStringLiteral("Teste Guiado…"));
        QCOMPARE(f.Historico1->text().remove(u'&'), QStringLiteral("Histórico…"));
        GuidedTest *g = openGuided(f);
        QVERIFY(g);
        QCOMPARE(g->windowTitle(), QStringLiteral("Teste Guiado"));
        QVERIFY(!g->isModal());
        // Beside the main window, not over it, where the screen has room for both.
        const QRect screen = f.screen()->availableGeometry();
        if (screen.width() >= f.frameGeometry().width() + g->frameGeometry().width() + 16)
            QVERIFY(!g->frameGeometry().intersects(f.frameGeometry()));
        for (QLineEdit *e :
             {g->edSerie, g->edModelo, g->edOperador, g->edBancada, g->edObservacoes})
            QVERIFY(!e->accessibleName().isEmpty());
        QCOMPARE(g->edSerie->accessibleName(), QStringLiteral("Nº de série"));
        QCOMPARE(g->btPassou->text(), QStringLiteral("Passou (P)"));
        QCOMPARE(g->btPular->text(), QStringLiteral("Pular (U)"));
    }

    // Every built-in step sends what its button sends, and the report has it all.
    void eachType_data() {
        QTest::addColumn<int>("type");
        for (const equipment::Type &type : equipment::types())
            QTest::newRow(qPrintable(type.name)) << type.number;
    }
    void eachType() {
        QFETCH(int, type);
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, type));
        TForm1 &f = *w.form;
        const guided::Script script = guided::builtinScript(*equipment::byNumber(type));
        const QList<QByteArray> expected = buttonBytes(w, pty, script);

        GuidedTest *g = openGuided(f);
        QVERIFY(g);
        QCOMPARE(g->cbRoteiro->currentText(), script.name);
        g->edSerie->setText(QStringLiteral("SN-%1").arg(type));
        g->edOperador->setText(QStringLiteral("Ana"));
        g->btIniciar->click();
        QVERIFY(g->running());
        for (int i = 0; i < script.steps.size(); ++i) {
            QCOMPARE(g->lvPassos->currentItem()->text(0), script.steps.at(i).name);
            QCOMPARE(pty.read(150), expected.at(i));
            if (script.steps.at(i).actions.constFirst().kind == guided::Action::Keyboard) {
                pty.write(QByteArray("a\r"));
                QTRY_VERIFY(g->teclado->view()->seen().contains(QStringLiteral("A")));
                QCOMPARE(pty.read(150), QByteArray("aCR")); // the echo goes on
            }
            QTest::keyClick(g, Qt::Key_P);
        }
        QVERIFY(!g->running());
        const guided::Report &report = g->report();
        QCOMPARE(report.result, guided::Result::Aprovado);
        QCOMPARE(report.steps.size(), script.steps.size());
        for (int i = 0; i < script.steps.size(); ++i) {
            QCOMPARE(report.steps.at(i).verdict, guided::Verdict::Passed);
            if (!expected.at(i).isEmpty())
                QCOMPARE(report.steps.at(i).sent, expected.at(i));
        }
        // The files are written off the window's thread: the window says when they are there.
        QTRY_VERIFY_WITH_TIMEOUT(!g->writingReport(), 30000);
        // The report beside Config.ini.
        const QString folder = w.dir.filePath(QStringLiteral("Relatórios"));
        QCOMPARE(QFileInfo(g->htmlPath()).absolutePath(), folder);
        const QString html = QString::fromUtf8(readFile(g->htmlPath()));
        QVERIFY(html.contains(QStringLiteral("Aprovado")));
        for (const guided::Step &step : script.steps)
            QVERIFY2(html.contains(step.name.toHtmlEscaped()), qPrintable(step.name));
        QString pdf = g->htmlPath();
        pdf.replace(QStringLiteral(".html"), QStringLiteral(".pdf"));
        QVERIFY(readFile(pdf).startsWith("%PDF"));
        const QByteArray csv = readFile(folder + QStringLiteral("/relatorios.csv"));
        QVERIFY(csv.contains(QStringLiteral("SN-%1").arg(type).toUtf8()));
        QVERIFY(csv.contains("Aprovado"));
        QVERIFY(g->btAbrirRelatorio->isVisible());
        g->btAbrirRelatorio->click();
        QCOMPARE(w.dialogs->opened, QStringList{g->htmlPath()});
        // The operator is remembered for the next start.
        QCOMPARE(IniFile(f.configPath())
                     .readString(GuidedTest::kSection, QStringLiteral("Operador"), {}),
                 QStringLiteral("Ana"));
    }

    void verdictsAndResult_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("result");
        // Display Torre: Limpa Display, Envia Mensagem, Apaga, Acende.
        QTest::newRow("one failed") << "PFPP" << int(guided::Result::Reprovado);
        QTest::newRow("one skipped") << "PUPP" << int(guided::Result::Incompleto);
        QTest::newRow("failed beats skipped") << "UFPP" << int(guided::Result::Reprovado);
        QTest::newRow("repeat then pass") << "RPPPP" << int(guided::Result::Aprovado);
    }
    void verdictsAndResult() {
        QFETCH(QString, keys);
        QFETCH(int, result);
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        GuidedTest *g = openGuided(*w.form);
        g->edSerie->setText(QStringLiteral("X1"));
        g->btIniciar->click();
        pty.read(150);
        for (const QChar key : keys) {
            // Enter on the focused "Passou" answers as its key does.
            if (key == u'P' && g->btPassou->hasFocus()) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                pty.read(150);
                continue;
            }
            if (key == u'F')
                g->edNota->setText(QStringLiteral("mancha no canto"));
            QTest::keyClick(g, key.toLatin1());
            // "Repetir" sends the step again.
            if (key == u'R')
                QCOMPARE(pty.read(150), QByteArray::fromHex("1B 41"));
            else
                pty.read(150);
        }
        QVERIFY(!g->running());
        QCOMPARE(int(g->report().result), result);
        for (const guided::StepRecord &step : g->report().steps) {
            if (step.verdict == guided::Verdict::Failed)
                QCOMPARE(step.note, QStringLiteral("mancha no canto"));
        }
    }

    void keysDoNotAnswerWhileTyping() {
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        GuidedTest *g = openGuided(*w.form);
        g->edSerie->setText(QStringLiteral("X2"));
        g->btIniciar->click();
        g->edNota->setFocus();
        QTest::keyClicks(g->edNota, QStringLiteral("pfru"));
        QCOMPARE(g->edNota->text(), QStringLiteral("pfru"));
        QCOMPARE(g->lvPassos->currentItem()->text(0), QStringLiteral("Limpa Display"));
        QVERIFY(g->running());
        g->btInterromper->click();
    }

    // A terminal that streams during its keyboard step: the report keeps the start and says so.
    void longStepKeepsItsStart() {
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 2));
        GuidedTest *g = openGuided(*w.form);
        g->edSerie->setText(QStringLiteral("X7"));
        g->btIniciar->click();
        while (g->lvPassos->currentItem()->text(0) != QStringLiteral("Teclado")) {
            pty.read(100);
            QTest::keyClick(g, Qt::Key_P);
        }
        pty.read(100);
        const QByteArray chunk(1000, 'q');
        for (int i = 0; i < 70; ++i) {
            pty.write(chunk);
            pty.read(20);
        }
        pty.read(200);
        QTest::keyClick(g, Qt::Key_P);
        QVERIFY(!g->running());
        const guided::StepRecord &step = g->report().steps.constLast();
        QCOMPARE(step.name, QStringLiteral("Teclado"));
        QCOMPARE(step.received.size(), 64 * 1024);
        QCOMPARE(step.sent.size(), 64 * 1024);
        QVERIFY(step.received.startsWith(chunk));
        QVERIFY2(step.details.join(u'|').contains(QStringLiteral("70000 bytes recebidos")),
                 qPrintable(step.details.join(u'|')));
        QVERIFY(g->teclado->view()->seen().contains(QStringLiteral("Q")));
    }

    void serialNumberRequired() {
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        GuidedTest *g = openGuided(*w.form);
        g->edSerie->setText(QStringLiteral("   "));
        g->btIniciar->click();
        QVERIFY(!g->running());
        QCOMPARE(w.dialogs->texts(), QStringList{"Informe o Nº de série do equipamento."});
        QCOMPARE(pty.read(100), QByteArray());
    }

    // "Iniciar" connects as "Conectar" does, with its message when the port does not open.
    void startConnects() {
        FormWindow w;
        PseudoTerminal pty;
        TForm1 &f = *w.form;
        f.cbPorta->setText(QStringLiteral("/dev/nao-existe"));
        GuidedTest *g = openGuided(f);
        g->edSerie->setText(QStringLiteral("X3"));
        g->btIniciar->click();
        QVERIFY(!g->running());
        QCOMPARE(w.dialogs->messages.size(), 1);
        QCOMPARE(w.dialogs->messages.at(0).caption, QStringLiteral("Erro de abertura"));
        f.cbPorta->setText(pty.slavePath());
        g->btIniciar->click();
        QVERIFY(g->running());
        QVERIFY(w.connected());
        QCOMPARE(pty.read(150), QByteArray::fromHex("1B 41"));
        g->btInterromper->click();
    }

    void interruptedWritesTheReport_data() {
        QTest::addColumn<bool>("deviceGone");
        QTest::newRow("Interromper") << false;
        QTest::newRow("device gone") << true;
    }
    void interruptedWritesTheReport() {
        QFETCH(bool, deviceGone);
        FormWindow w;
        auto pty = std::make_unique<PseudoTerminal>();
        QVERIFY(w.connectTo(*pty, 0));
        GuidedTest *g = openGuided(*w.form);
        g->edSerie->setText(QStringLiteral("X4"));
        g->btIniciar->click();
        QTest::keyClick(g, Qt::Key_P);
        if (deviceGone) {
            pty->hangUp();
            QTRY_VERIFY(!g->running());
            QVERIFY2(g->report().interruption.contains(QStringLiteral("encerrada")),
                     qPrintable(g->report().interruption));
        } else {
            g->btInterromper->click();
            QVERIFY(!g->running());
            QCOMPARE(g->report().interruption, QStringLiteral("Interrompido pelo operador."));
        }
        QCOMPARE(g->report().result, guided::Result::Interrompido);
        QCOMPARE(g->report().steps.at(0).verdict, guided::Verdict::Passed);
        // The files are written off the window's thread: the window says when they are there.
        QTRY_VERIFY_WITH_TIMEOUT(!g->writingReport(), 30000);
        QVERIFY(QFileInfo::exists(g->htmlPath()));
        QVERIFY(readFile(w.dir.filePath(QStringLiteral("Relatórios/relatorios.csv")))
                    .contains("Interrompido"));
    }

    // The equipment lost during a step, its box left open a while: the report says what the
    // window says (the test and the step interrupted), its times are the loss's, and its
    // reason is a Portuguese line and then the system's own words.
    void deviceLostDuringAStep_data() {
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("without reconnection") << false;
        QTest::newRow("Reconectar automaticamente") << true;
    }
    void deviceLostDuringAStep() {
        QFETCH(bool, reconnects);
        FormWindow w;
        auto pty = std::make_unique<PseudoTerminal>();
        QVERIFY(w.connectTo(*pty, 0));
        if (reconnects)
            w.form->ReconectarAutomaticamente1->trigger();
        GuidedTest *g = openGuided(*w.form);
        g->edSerie->setText(QStringLiteral("X8"));
        g->btIniciar->click();
        QTest::keyClick(g, Qt::Key_P);
        QVERIFY(g->running());
        QDateTime boxShownAt;
        // The technician reads the box for a while before closing it.
        const auto boxStaysOpen = [&] {
            boxShownAt = QDateTime::currentDateTime();
            QTest::qWait(2000);
        };
        w.dialogs->whileMessageShows = boxStaysOpen;
        w.dialogs->whileNoticeShows = boxStaysOpen;
        pty->hangUp();
        QTRY_VERIFY(!g->running());
        QVERIFY(boxShownAt.isValid());

        const guided::Report &report = g->report();
        QCOMPARE(report.result, guided::Result::Interrompido);
        QVERIFY2(report.ended <= boxShownAt, qPrintable(report.ended.toString(Qt::ISODateWithMs)));
        const guided::StepRecord &step = report.steps.at(1);
        QCOMPARE(step.verdict, guided::Verdict::Pending);
        QVERIFY2(step.durationMs < step.started.msecsTo(boxShownAt) + 500,
                 qPrintable(QString::number(step.durationMs)));
        const QString systemWords = QString::fromLocal8Bit(std::strerror(EIO));
        QVERIFY2(report.interruption.startsWith(
                     QStringLiteral("A conexão com o equipamento foi encerrada durante o teste.")),
                 qPrintable(report.interruption));
        QVERIFY2(report.interruption.endsWith(systemWords), qPrintable(report.interruption));
        QVERIFY2(!report.interruption.contains(QStringLiteral("win error")),
                 qPrintable(report.interruption));
        QCOMPARE(g->lvPassos->topLevelItem(1)->text(1), QStringLiteral("Interrompido"));

        QTRY_VERIFY_WITH_TIMEOUT(!g->writingReport(), 30000);
        const QString html = QString::fromUtf8(readFile(g->htmlPath()));
        QCOMPARE(html.count(QStringLiteral("<b>Interrompido</b>")), 1);
        const qsizetype row = html.indexOf(QStringLiteral("<b>Interrompido</b>"));
        QVERIFY2(html.lastIndexOf(QStringLiteral("<tr><td class=\"curto\">2</td>"), row) >
                     html.lastIndexOf(QStringLiteral("<tr><td class=\"curto\">1</td>"), row),
                 qPrintable(html));
        QVERIFY(
            html.contains(QStringLiteral("Interrompido: ") + report.interruption.toHtmlEscaped()));
    }

    // A folder that cannot be written: a clear message, and "Salvar como…" saves the report
    // still in memory.
    void unwritableFolder() {
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        // A regular file where the folder should be: refused to root too.
        QFile blocker(w.dir.filePath(QStringLiteral("bloqueio")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        w.dialogs->folders << blocker.fileName() + QStringLiteral("/Relatórios");
        GuidedTest *g = openGuided(*w.form);
        g->btPasta->click();
        QCOMPARE(g->reportsFolder(), blocker.fileName() + QStringLiteral("/Relatórios"));
        g->edSerie->setText(QStringLiteral("X5"));
        g->btIniciar->click();
        g->btInterromper->click();
        // The files are written off the window's thread: the window says when they are there.
        QTRY_VERIFY_WITH_TIMEOUT(!g->writingReport(), 30000);
        QCOMPARE(w.dialogs->messages.size(), 1);
        QVERIFY(w.dialogs->messages.at(0).text.contains(QStringLiteral("Salvar como")));
        QVERIFY(g->btSalvarComo->isVisible());
        const QString target = w.dir.filePath(QStringLiteral("salvo.html"));
        w.dialogs->savePaths << target;
        g->btSalvarComo->click();
        QVERIFY2(readFile(target).contains("X5"), qPrintable(w.dialogs->texts().join(u'|')));
        QVERIFY(g->btAbrirRelatorio->isVisible());
    }

    // A script of one's own: text and hex sent, an answer awaited, a time-out; a broken file
    // listed with its line.
    void scripts() {
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        const QString folder = w.dir.filePath(QStringLiteral("Roteiros"));
        writeScript(folder, QStringLiteral("bom.txt"),
                    "nome: Torre XYZ\n"
                    "tipo: Display Torre\n"
                    "passo: Versao\n"
                    "envia texto: V?\\r\n"
                    "aguarda texto: OK 3000\n"
                    "passo: Eco\n"
                    "envia hex: 05\n"
                    "aguarda hex: 06 300\n"
                    "passo: Olhar\n"
                    "envia hex: 1B 41\n"
                    "espera: 50\n"
                    "pergunta: O display apagou?\n");
        writeScript(folder, QStringLiteral("ruim.txt"), "nome: Ruim\ntipo: Display Torre\nxyz\n");
        writeScript(folder, QStringLiteral("outro.txt"),
                    "nome: Do VGA\ntipo: Conversor VGA\npasso: a\nenvia hex: 00\n");
        GuidedTest *g = openGuided(*w.form);
        QStringList offered;
        for (int i = 0; i < g->cbRoteiro->count(); ++i)
            offered << g->cbRoteiro->itemText(i);
        QCOMPARE(offered, (QStringList{"Padrão: Display Torre", "Torre XYZ"}));
        QCOMPARE(g->lbRoteirosErro->count(), 1);
        QVERIFY2(g->lbRoteirosErro->item(0)->text().contains(QStringLiteral("ruim.txt")) &&
                     g->lbRoteirosErro->item(0)->text().contains(QStringLiteral("3")),
                 qPrintable(g->lbRoteirosErro->item(0)->text()));
        g->cbRoteiro->setCurrentIndex(1);
        g->edSerie->setText(QStringLiteral("X6"));
        g->btIniciar->click();
        QCOMPARE(pty.read(100), QByteArray("V?\r"));
        pty.write("O");
        pumpEvents(50);
        pty.write("K\r\n");
        // Passed by itself on the answer, then the next step times out.
        QCOMPARE(pty.readExactly(1, 3000), QByteArray::fromHex("05"));
        QTRY_COMPARE(g->btPassou->isEnabled(), true);
        QCOMPARE(pty.read(100), QByteArray::fromHex("1B 41"));
        QTest::keyClick(g, Qt::Key_P);
        QVERIFY(!g->running());
        const guided::Report &report = g->report();
        QCOMPARE(report.steps.at(0).verdict, guided::Verdict::Passed);
        QCOMPARE(report.steps.at(0).received, QByteArray("OK\r\n"));
        QCOMPARE(report.steps.at(1).verdict, guided::Verdict::Failed);
        QVERIFY2(report.steps.at(1).reason.contains(QStringLiteral("300")),
                 qPrintable(report.steps.at(1).reason));
        QCOMPARE(report.steps.at(2).verdict, guided::Verdict::Passed);
        QCOMPARE(report.result, guided::Result::Reprovado);
    }

    // A script that gives its serial numbers' pattern refuses another number before a byte
    // goes out, and its version line is in the report.
    void serialPatternAndVersion_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("matches") << "DT200-2026-0042" << true;
        QTest::newRow("one digit short") << "DT200-2026-042" << false;
        QTest::newRow("another model") << "DT300-2026-0042" << false;
    }
    void serialPatternAndVersion() {
        QFETCH(QString, serial);
        QFETCH(bool, accepted);
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        writeScript(w.dir.filePath(QStringLiteral("Roteiros")), QStringLiteral("dt.txt"),
                    "nome: DT-200\n"
                    "tipo: Display Torre\n"
                    "versao: 1.3\n"
                    "serie: ^DT200-[0-9]{4}-[0-9]{4}$\n"
                    "passo: Limpar\n"
                    "envia hex: 1B 41\n");
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        g->cbRoteiro->setCurrentIndex(g->cbRoteiro->findText(QStringLiteral("DT-200")));
        g->edSerie->setText(serial);
        g->btIniciar->click();
        if (!accepted) {
            QCOMPARE(w.dialogs->messages.size(), 1);
            QCOMPARE(w.dialogs->messages[0].text,
                     QStringLiteral("O número de série \"%1\" não segue o padrão do roteiro "
                                    "\"DT-200\": ^DT200-[0-9]{4}-[0-9]{4}$")
                         .arg(serial));
            QVERIFY(!g->running());
            QCOMPARE(pty.read(200), QByteArray());
            QVERIFY(g->edSerie->hasFocus() || !g->isActiveWindow());
            return;
        }
        QCOMPARE(pty.read(150), QByteArray::fromHex("1B 41"));
        QTRY_VERIFY_WITH_TIMEOUT(!g->running(), 10000);
        QCOMPARE(g->report().scriptVersion, QStringLiteral("1.3"));
        QVERIFY(reports::reportHtml(g->report()).contains(QStringLiteral("DT-200 (versão 1.3)")));
        QVERIFY(w.dialogs->messages.isEmpty());
    }

    // Steps that decide by themselves run one after the other, not one call deeper each: 37 845
    // of them overflowed the stack. CTest runs this again with a small stack
    // (tst_guidedtest_small_stack), where a few thousand levels would overflow it.
    void manyAutomaticSteps() {
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        constexpr int kSteps = 3000;
        QByteArray script = "nome: Muitos\ntipo: Display Torre\n";
        for (int i = 0; i < kSteps; ++i)
            script += "passo: a\nenvia hex: 00\n";
        writeScript(w.dir.filePath(QStringLiteral("Roteiros")), QStringLiteral("muitos.txt"),
                    script);
        // The equipment takes every byte.
        std::atomic<bool> stop = false;
        std::atomic<qint64> taken = 0;
        std::thread drain([&] {
            char buffer[4096];
            while (!stop) {
                pollfd p{pty.masterFd(), POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                    const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
                    if (n > 0)
                        taken += n;
                }
            }
        });
        GuidedTest *g = openGuided(*w.form);
        g->cbRoteiro->setCurrentIndex(g->cbRoteiro->findText(QStringLiteral("Muitos")));
        QVERIFY(g->cbRoteiro->currentText() == QStringLiteral("Muitos"));
        g->edSerie->setText(QStringLiteral("MUITOS"));
        g->btIniciar->click();
        QTRY_VERIFY_WITH_TIMEOUT(!g->running(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(taken == kSteps, 10000);
        stop = true;
        drain.join();
        QCOMPARE(g->report().steps.size(), kSteps);
        QCOMPARE(g->report().steps.last().verdict, guided::Verdict::Passed);
        QCOMPARE(g->report().result, guided::Result::Aprovado);
    }

    // A step's checks hold in the order written: "OK" and then 06.
    void expectsInTheirOrder_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("passes");
        QTest::newRow("in order") << QByteArray("OK\r\n\x06") << true;
        QTest::newRow("reversed") << QByteArray("\x06OK\r\n") << false;
        QTest::newRow("06 again after OK") << QByteArray("\x06OK\x06") << true;
    }
    void expectsInTheirOrder() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, passes);
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        writeScript(w.dir.filePath(QStringLiteral("Roteiros")), QStringLiteral("ordem.txt"),
                    "nome: Ordem\n"
                    "tipo: Display Torre\n"
                    "passo: Versao\n"
                    "envia texto: V?\\r\n"
                    "aguarda texto: OK 2000\n"
                    "aguarda hex: 06 300\n");
        GuidedTest *g = openGuided(*w.form);
        g->cbRoteiro->setCurrentIndex(g->cbRoteiro->findText(QStringLiteral("Ordem")));
        g->edSerie->setText(QStringLiteral("ORDEM"));
        g->btIniciar->click();
        QCOMPARE(pty.read(100), QByteArray("V?\r"));
        pty.write(answer);
        QTRY_VERIFY_WITH_TIMEOUT(!g->running(), 5000);
        QCOMPARE(g->report().steps.at(0).verdict,
                 passes ? guided::Verdict::Passed : guided::Verdict::Failed);
    }

    // The cable self-test as a step: the plug asked for, the test on the guided test's port, its
    // verdict the step's with each row in the report, the cable asked back and the port taken
    // again for the steps after it.
    void cableSelfTestStep_data() {
        QTest::addColumn<QByteArray>("rates");
        QTest::addColumn<int>("farEnd");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("details"); // each row's line, from its start
        QTest::newRow("plug loops back")
            << QByteArray("9600 115200") << int(FarEnd::Loop) << int(guided::Verdict::Passed)
            << QString()
            << QStringList{"Dados a 9600 baud: Aprovado (enviados 1024, recebidos 1024, perdidos "
                           "0, alterados 0, extras 0, erros de linha 0, vazão ",
                           "Dados a 115200 baud: Aprovado (enviados 1024, recebidos 1024, ",
                           "RTS → CTS: Não testado: sem linhas de modem",
                           "DTR → DSR: Não testado: sem linhas de modem",
                           "DTR → DCD: Não testado: sem linhas de modem",
                           "DTR → RI: Não testado: sem linhas de modem"};
        // The port's own rate when the script names none.
        QTest::newRow("plug loops back, the port's rate")
            << QByteArray() << int(FarEnd::Loop) << int(guided::Verdict::Passed) << QString()
            << QStringList{"Dados a 9600 baud: Aprovado (", "RTS → CTS: Não testado",
                           "DTR → DSR: Não testado", "DTR → DCD: Não testado",
                           "DTR → RI: Não testado"};
        QTest::newRow("nothing comes back")
            << QByteArray("9600 115200") << int(FarEnd::Silent) << int(guided::Verdict::Failed)
            << "Nenhum retorno: o plugue de loopback está conectado?"
            << QStringList{"Dados a 9600 baud: Reprovado: 1024 perdidos"};
        QTest::newRow("one byte in 1000 lost")
            << QByteArray("9600 115200") << int(FarEnd::Drop) << int(guided::Verdict::Failed)
            << "Reprovado no autoteste do cabo: Dados a 9600 baud (1 perdido); Dados a 115200 "
               "baud (1 perdido)"
            << QStringList{"Dados a 9600 baud: Reprovado: 1 perdido (enviados 1024, recebidos "
                           "1023, perdidos 1,",
                           "Dados a 115200 baud: Reprovado: 1 perdido (",
                           "RTS → CTS: Não testado",
                           "DTR → DSR: Não testado",
                           "DTR → DCD: Não testado",
                           "DTR → RI: Não testado"};
    }
    void cableSelfTestStep() {
        QFETCH(QByteArray, rates);
        QFETCH(int, farEnd);
        QFETCH(int, verdict);
        QFETCH(QString, reason);
        QFETCH(QStringList, details);
        FormWindow w;
        PseudoTerminal pty;
        GuidedTest *g = startCableScript(w, pty, rates);
        QVERIFY(g);
        // The plug first: nothing runs, the equipment's connection stays, only "Pular" answers.
        QCOMPARE(g->lvPassos->currentItem()->text(0), QStringLiteral("Cabo"));
        QVERIFY(g->btContinuar->isVisible() && g->btContinuar->isEnabled());
        QVERIFY2(g->lbInstrucao->text().contains(QStringLiteral("plugue de loopback")),
                 qPrintable(g->lbInstrucao->text()));
        QVERIFY(!g->btPassou->isEnabled() && !g->btFalhou->isEnabled() &&
                !g->btRepetir->isEnabled());
        QVERIFY(g->btPular->isEnabled());
        QTest::keyClick(g, Qt::Key_P);
        QCOMPARE(g->lvPassos->currentItem()->text(0), QStringLiteral("Cabo"));
        QVERIFY(!g->cableTest());
        QVERIFY(w.connected());

        std::optional<FarEnd> plug(std::in_place, pty.masterFd(), FarEnd::Mode(farEnd), 1000);
        QTest::keyClick(g, Qt::Key_C);
        QVERIFY(g->cableTest());
        // The self-test has the port while it runs.
        QVERIFY(!w.form->Serial->connected());
        QVERIFY(g->running());
        QTRY_VERIFY_WITH_TIMEOUT(g->btContinuar->isEnabled(), 60000);
        plug.reset();
        // Then the cable goes back on the equipment, with the port taken again.
        QVERIFY(w.connected());
        QVERIFY2(g->lbInstrucao->text().contains(QStringLiteral("Retire o plugue de loopback")),
                 qPrintable(g->lbInstrucao->text()));
        QVERIFY(g->running());
        QCOMPARE(g->lvPassos->topLevelItem(1)->text(1),
                 guided::verdictText(guided::Verdict(verdict)) +
                     (reason.isEmpty() ? QString() : QStringLiteral(" — ") + reason));
        QCOMPARE(pty.read(150), QByteArray());
        QTest::keyClick(g, Qt::Key_C);
        QCOMPARE(pty.read(150), QByteArray::fromHex("1B 42 44"));
        QVERIFY(!g->running());
        QVERIFY(!g->btContinuar->isVisible());

        const guided::Report &report = g->report();
        QCOMPARE(report.steps.size(), 3);
        const guided::StepRecord &step = report.steps.at(1);
        QCOMPARE(step.name, QStringLiteral("Cabo"));
        QCOMPARE(int(step.verdict), verdict);
        QCOMPARE(step.reason, reason);
        QCOMPARE(step.details.size(), details.size());
        for (int i = 0; i < details.size(); ++i)
            QVERIFY2(step.details.at(i).startsWith(details.at(i)), qPrintable(step.details.at(i)));
        QCOMPARE(report.steps.at(2).verdict, guided::Verdict::Passed);
        QCOMPARE(report.result, verdict == int(guided::Verdict::Passed)
                                    ? guided::Result::Aprovado
                                    : guided::Result::Reprovado);
        // The files are written off the window's thread: the window says when they are there.
        QTRY_VERIFY_WITH_TIMEOUT(!g->writingReport(), 30000);
        // In the same report as the other steps.
        const QString html = QString::fromUtf8(readFile(g->htmlPath()));
        for (const QString &line : step.details)
            QVERIFY2(html.contains(line.toHtmlEscaped()), qPrintable(line));
        if (!reason.isEmpty())
            QVERIFY2(html.contains(reason.toHtmlEscaped()), qPrintable(reason));
        QString pdf = g->htmlPath();
        pdf.replace(QStringLiteral(".html"), QStringLiteral(".pdf"));
        QVERIFY(readFile(pdf).startsWith("%PDF"));
        const QString csv = QString::fromUtf8(
            readFile(w.dir.filePath(QStringLiteral("Relatórios/relatorios.csv"))));
        QVERIFY(csv.contains(QStringLiteral("CABO-1")));
        QVERIFY(csv.contains(guided::resultText(report.result)));
    }

    // No plug at hand: "Pular" skips the self-test, the port stays the equipment's.
    void cableSelfTestSkipped() {
        FormWindow w;
        PseudoTerminal pty;
        GuidedTest *g = startCableScript(w, pty, "9600");
        QVERIFY(g);
        QVERIFY(!g->btContinuar->isHidden());
        QTest::keyClick(g, Qt::Key_U);
        QVERIFY(!g->cableTest());
        QVERIFY(g->btContinuar->isHidden());
        QVERIFY(w.connected());
        // The next step at once, with no plug to take off.
        QCOMPARE(pty.read(150), QByteArray::fromHex("1B 42 44"));
        QVERIFY(!g->running());
        QCOMPARE(g->report().steps.at(1).verdict, guided::Verdict::Skipped);
        QVERIFY(g->report().steps.at(1).details.isEmpty());
        QCOMPARE(g->report().result, guided::Result::Incompleto);
        // "Continuar" after the end does nothing.
        QTest::keyClick(g, Qt::Key_C);
        QVERIFY(!g->cableTest());
    }

    // "Interromper" while the self-test runs stops it: the port free and the main window's
    // connection back, the rows it ran in the report.
    void cableSelfTestInterrupted() {
        FormWindow w;
        PseudoTerminal pty;
        GuidedTest *g = startCableScript(w, pty, "1200 2400");
        QVERIFY(g);
        FarEnd plug(pty.masterFd(), FarEnd::Loop);
        g->btContinuar->click();
        QTRY_VERIFY(g->cableTest()->running() && g->cableTest()->done() == 0);
        g->btInterromper->click();
        QVERIFY(!g->running());
        QCOMPARE(g->cableTest()->outcome(), cable::CableTest::Outcome::Cancelled);
        QVERIFY(w.connected());
        QVERIFY(!g->btContinuar->isVisible());
        const guided::Report &report = g->report();
        QCOMPARE(report.result, guided::Result::Interrompido);
        QCOMPARE(report.steps.at(1).verdict, guided::Verdict::Pending);
        QCOMPARE(report.steps.at(1).reason, QStringLiteral("Interrompido pelo operador."));
        QCOMPARE(report.steps.at(1).details, QStringList{"Dados a 1200 baud: Cancelado"});
        // The files are written off the window's thread: the window says when they are there.
        QTRY_VERIFY_WITH_TIMEOUT(!g->writingReport(), 30000);
        QCOMPARE(report.steps.at(2).verdict, guided::Verdict::Pending);
        QVERIFY(QFileInfo::exists(g->htmlPath()));
    }

    // Each test ended is in the history the menu opens, newest first, its report at hand.
    void testsInTheHistory() {
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        for (const QString &serie : {QStringLiteral("AAA-1"), QStringLiteral("BBB-2")}) {
            g->edSerie->setText(serie);
            g->btIniciar->click();
            g->btInterromper->click();
            QTRY_VERIFY(g->lbResultado->text().contains(QStringLiteral("Registrado no histórico")));
        }
        w.form->Historico1->trigger();
        HistoryWindow *history = w.form->historyWindow();
        QVERIFY(history);
        QCOMPARE(history->model()->rowCount(), 2);
        QCOMPARE(history->model()->test(0).serie, QStringLiteral("BBB-2"));
        QCOMPARE(history->model()->test(1).serie, QStringLiteral("AAA-1"));
        history->edSerie->setText(QStringLiteral("aaa"));
        history->btFiltrar->click();
        QCOMPARE(history->model()->rowCount(), 1);
        history->btAbrir->click();
        QCOMPARE(w.dialogs->opened.size(), 1);
        QVERIFY(w.dialogs->opened.at(0).contains(QStringLiteral("AAA-1")));
        QVERIFY(w.dialogs->opened.at(0).startsWith(g->reportsFolder()));
        QVERIFY(QFileInfo::exists(w.dialogs->opened.at(0)));
    }
};

QTEST_MAIN(TestGuidedTest)
#include "tst_guidedtest.moc"
