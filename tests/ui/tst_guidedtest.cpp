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
#include "settings/guidedsettings.h"
#include "settings/inifile.h"
#include "ui/answerkeys.h"
#include "ui/guidedtest.h"
#include "ui/historymodel.h"
#include "ui/historywindow.h"
#include "ui/keyboardview.h"
#include "ui/production.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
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

// An answer key typed alone, as the technician answers: it counts once no other key follows.
bool answerKey(GuidedTest *g, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(g, key, modifiers);
    return QTest::qWaitFor([g] { return !g->answerWaiting(); });
}

void writeScript(const QString &folder, const QString &name, const QByteArray &text) {
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The main window connected on the tower display, a script of one's own written into
// "Roteiros" and the guided test open on it; g stays null where the set-up fails the test.
void openWithScript(FormWindow &w, PseudoTerminal &pty, GuidedTest *&g, const QString &file,
                    const QByteArray &text, const QString &name) {
    QVERIFY(w.connectTo(pty, 0));
    writeScript(w.dir.filePath(QStringLiteral("Roteiros")), file, text);
    if (QTest::currentTestFailed())
        return;
    GuidedTest *opened = openGuided(*w.form);
    QVERIFY(opened);
    const int index = opened->cbRoteiro->findText(name);
    QVERIFY2(index >= 0, qPrintable(name));
    opened->cbRoteiro->setCurrentIndex(index);
    g = opened;
}

// A tower display's script with the cable self-test between two steps of the equipment.
GuidedTest *startCableScript(FormWindow &w, PseudoTerminal &pty, const QByteArray &rates) {
    GuidedTest *g = nullptr;
    openWithScript(w, pty, g, QStringLiteral("cabo.txt"),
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
                       "envia hex: 1B 42 44\n",
                   QStringLiteral("Torre com cabo"));
    if (!g)
        return nullptr;
    g->edSerie->setText(QStringLiteral("CABO-1"));
    g->btIniciar->click();
    if (pty.read(150) != QByteArray::fromHex("1B 41"))
        return nullptr;
    if (!answerKey(g, Qt::Key_P))
        return nullptr;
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
            QVERIFY(answerKey(g, Qt::Key_P));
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
            QVERIFY(answerKey(g, Qt::Key(key.unicode())));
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

    // Typing while a verdict button has the focus (a slip, or a barcode scanner, which types
    // its characters a few ms apart and then Enter) answers nothing.
    void typingAnswersNothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::newRow("scanned with Enter") << "fru-9" << true;
        QTest::newRow("scanned, no Enter") << "fru-9" << false;
        QTest::newRow("letters only") << "PFRU" << false;
        QTest::newRow("two letters") << "pp" << false;
        QTest::newRow("letter then digit") << "p9" << false;
        QTest::newRow("digit then letter") << "9p" << false;
        QTest::newRow("with a space") << "fu u" << true;
        QTest::newRow("capitals") << "FRU-9" << true;
    }
    void typingAnswersNothing() {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        g->edSerie->setText(QStringLiteral("X3"));
        g->btIniciar->click();
        QCOMPARE(pty.read(150), QByteArray::fromHex("1B 41"));
        QTRY_VERIFY(g->btPassou->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), typed);
        if (enter)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Longer than any answer waits for the typing to go on.
        QTest::qWait(3 * AnswerKeys::kGapMs);
        QVERIFY(g->running());
        QCOMPARE(g->lvPassos->currentItem()->text(0), QStringLiteral("Limpa Display"));
        QCOMPARE(g->lvPassos->currentItem()->text(1), QStringLiteral("Em andamento"));
        QCOMPARE(g->report().steps.at(0).verdict, guided::Verdict::Pending);
        // No "Repetir" either: nothing more went out.
        QCOMPARE(pty.read(100), QByteArray());
        // The technician's own key answers as before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F);
        QTRY_COMPARE(g->lvPassos->currentItem()->text(0), QStringLiteral("Envia Mensagem"));
        QCOMPARE(g->lvPassos->topLevelItem(0)->text(1), QStringLiteral("Falhou"));
        g->btInterromper->click();
    }

    // A letter with Shift (or Caps Lock) answers as the letter; the note typed before any
    // answer is kept with it, "Pular"'s being the reason the step was skipped.
    void answerKeysAndNote_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("verdict");
        QTest::newRow("P") << int(Qt::Key_P) << int(Qt::NoModifier) << QString()
                           << int(guided::Verdict::Passed);
        QTest::newRow("Shift+P") << int(Qt::Key_P) << int(Qt::ShiftModifier) << QString()
                                 << int(guided::Verdict::Passed);
        QTest::newRow("Shift+F") << int(Qt::Key_F) << int(Qt::ShiftModifier) << "riscos"
                                 << int(guided::Verdict::Failed);
        QTest::newRow("Shift+U") << int(Qt::Key_U) << int(Qt::ShiftModifier) << QString()
                                 << int(guided::Verdict::Skipped);
        QTest::newRow("passed with a note")
            << int(Qt::Key_P) << int(Qt::NoModifier) << "brilho fraco, aceito"
            << int(guided::Verdict::Passed);
        QTest::newRow("skipped with its reason")
            << int(Qt::Key_U) << int(Qt::NoModifier) << "sem fonte na bancada"
            << int(guided::Verdict::Skipped);
        QTest::newRow("Ctrl+P answers nothing") << int(Qt::Key_P) << int(Qt::ControlModifier)
                                                << QString() << int(guided::Verdict::Pending);
    }
    void answerKeysAndNote() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, note);
        QFETCH(int, verdict);
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        g->edSerie->setText(QStringLiteral("X4"));
        g->btIniciar->click();
        pty.read(150);
        QTRY_VERIFY(g->btPassou->hasFocus());
        if (!note.isEmpty()) {
            // Typed in the field, then Tab back to the buttons, as from the keyboard.
            g->edNota->setFocus();
            QTest::keyClicks(g->edNota, note);
            QTest::keyClick(g->edNota, Qt::Key_Tab);
            QVERIFY(!g->edNota->hasFocus());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        QVERIFY(QTest::qWaitFor([g] { return !g->answerWaiting(); }));
        if (verdict == int(guided::Verdict::Pending)) {
            QTest::qWait(2 * AnswerKeys::kGapMs);
            QCOMPARE(g->lvPassos->currentItem()->text(0), QStringLiteral("Limpa Display"));
        } else {
            QTRY_COMPARE(g->lvPassos->currentItem()->text(0), QStringLiteral("Envia Mensagem"));
        }
        g->btInterromper->click();
        QVERIFY(!g->running());
        const guided::StepRecord &step = g->report().steps.at(0);
        QCOMPARE(int(step.verdict), verdict);
        QCOMPARE(step.note, note);
    }

    // On a notebook's screen (1366×768) the window opens wholly on it, wherever the main
    // window is, and stays within it in the keyboard step and with a long report path.
    void fitsTheScreen_data() {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("longPath");
        QTest::newRow("keyboard step") << QPoint(0, 0) << 2 << false;
        QTest::newRow("keyboard step, main window right") << QPoint(900, 200) << 2 << false;
        QTest::newRow("long report path") << QPoint(0, 0) << 0 << true;
        QTest::newRow("long report path, main window low") << QPoint(300, 500) << 0 << true;
    }
    void fitsTheScreen() {
        QFETCH(QPoint, mainAt);
        QFETCH(int, type);
        QFETCH(bool, longPath);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        if (screen.width() < 1366 || screen.height() < 768)
            QSKIP("needs a 1366x768 screen: ctest runs it as tst_guidedtest_1366x768");
        FormWindow w;
        PseudoTerminal pty;
        w.form->move(mainAt);
        if (longPath) {
            QString folder = w.dir.path();
            for (const char *part : {"Relatorios_do_setor_de_manutencao_de_terminais_e_displays",
                                     "Bancada_numero_3_da_linha_de_montagem_de_paineis_de_LED",
                                     "Equipamentos_devolvidos_pelos_clientes_para_reparo_2026"})
                folder += u'/' + QLatin1String(part);
            QVERIFY(QDir().mkpath(folder));
            guidedsettings::write(w.form->configPath(), GuidedTest::kReportSection,
                                  guidedsettings::kPasta, folder);
        }
        QVERIFY(w.connectTo(pty, type));
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        const auto onScreen = [&] {
            const QRect frame = g->frameGeometry();
            const QSize extra = frame.size() - g->size();
            QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                            .arg(frame.x())
                                                            .arg(frame.y())
                                                            .arg(frame.width())
                                                            .arg(frame.height())));
            QVERIFY2(g->sizeHint().height() + extra.height() <= screen.height(),
                     qPrintable(QString::number(g->sizeHint().height())));
            QVERIFY(g->minimumSizeHint().width() + extra.width() <= screen.width());
        };
        onScreen();
        g->edSerie->setText(QStringLiteral("F1"));
        g->btIniciar->click();
        while (g->running()) {
            pty.read(100);
            if (g->lvPassos->currentItem()->text(0) == QStringLiteral("Teclado")) {
                QVERIFY(g->teclado->isVisible());
                QTRY_VERIFY(!g->answerWaiting());
                onScreen();
                if (QTest::currentTestFailed())
                    return;
            }
            QVERIFY(answerKey(g, Qt::Key_P));
        }
        g->waitForReport();
        QTRY_VERIFY(!g->htmlPath().isEmpty());
        QVERIFY(g->lbResultado->text().contains(QDir::toNativeSeparators(g->htmlPath())));
        onScreen();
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
            QVERIFY(answerKey(g, Qt::Key_P));
        }
        pty.read(100);
        const QByteArray chunk(1000, 'q');
        for (int i = 0; i < 70; ++i) {
            pty.write(chunk);
            pty.read(20);
        }
        pty.read(200);
        QVERIFY(answerKey(g, Qt::Key_P));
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
        QVERIFY(answerKey(g, Qt::Key_P));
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
        QVERIFY(answerKey(g, Qt::Key_P));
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
        QVERIFY(answerKey(g, Qt::Key_P));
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

    // A file with several errors shows them all, each with its line, wrapped to the list's
    // width, and the file's control characters as codes.
    void scriptErrorsReadable() {
        FormWindow w;
        writeScript(w.dir.filePath(QStringLiteral("Roteiros")), QStringLiteral("varios.txt"),
                    "nome: Varios\n"
                    "tipo: Display Torre\n"
                    "passo: a\n"
                    "envia hex: 1B 4\n"
                    "esta linha nao tem os dois pontos e e longa demais para caber na lista sem "
                    "quebrar em varias linhas de texto\n"
                    "espera: \x1b[2J\n");
        w.chooseType(0);
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        QCOMPARE(g->lbRoteirosErro->count(), 1);
        const QString text = g->lbRoteirosErro->item(0)->text();
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("varios.txt, linha 4: ")), qPrintable(text));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("varios.txt, linha 5: ")), qPrintable(text));
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("varios.txt, linha 6: ")) &&
                     lines.at(2).contains(QStringLiteral("\\x1B[2J")),
                 qPrintable(text));
        for (const QChar c : text)
            QVERIFY(c == u'\n' || c.category() != QChar::Other_Control);
        // Read without scrolling sideways: the item is no wider than the list.
        QListWidget *list = g->lbRoteirosErro;
        const QRect item = list->visualItemRect(list->item(0));
        QVERIFY2(
            item.width() <= list->viewport()->width(),
            qPrintable(QStringLiteral("%1 > %2").arg(item.width()).arg(list->viewport()->width())));
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        QVERIFY(item.height() > 3 * list->fontMetrics().lineSpacing());
    }

    // The box shows the scripts of the type chosen in the main window now, and "Iniciar" runs
    // the one it shows.
    void listFollowsTheType() {
        FormWindow w;
        PseudoTerminal pty;
        writeScript(w.dir.filePath(QStringLiteral("Roteiros")), QStringLiteral("torre.txt"),
                    "nome: Torre XYZ\ntipo: Display Torre\npasso: a\nenvia hex: 00\n");
        w.chooseType(0);
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        g->cbRoteiro->setCurrentIndex(g->cbRoteiro->findText(QStringLiteral("Torre XYZ")));
        QCOMPARE(g->cbRoteiro->currentText(), QStringLiteral("Torre XYZ"));
        w.chooseType(1);
        const QString other = guided::builtinScript(*equipment::byNumber(1)).name;
        QCOMPARE(g->cbRoteiro->currentText(), other);
        QCOMPARE(g->cbRoteiro->findText(QStringLiteral("Torre XYZ")), -1);
        // Back to the tower display: its script is offered again.
        w.chooseType(0);
        QVERIFY(g->cbRoteiro->findText(QStringLiteral("Torre XYZ")) >= 0);
        w.chooseType(1);
        QVERIFY(w.connectTo(pty));
        g->edSerie->setText(QStringLiteral("T1"));
        g->btIniciar->click();
        QVERIFY(g->running());
        QCOMPARE(g->report().scriptName, other);
        QCOMPARE(g->lvPassos->topLevelItemCount(),
                 guided::builtinScript(*equipment::byNumber(1)).steps.size());
        g->btInterromper->click();
    }

    // A file put in "Roteiros" while the window is open is offered without opening it again;
    // one taken away is no longer offered.
    void newScriptsAppear() {
        FormWindow w;
        const QString folder = w.dir.filePath(QStringLiteral("Roteiros"));
        w.chooseType(0);
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        QCOMPARE(g->cbRoteiro->count(), 1);
        // The folder itself made after the window opened.
        writeScript(folder, QStringLiteral("novo.txt"),
                    "nome: Torre nova\ntipo: Display Torre\npasso: a\nenvia hex: 00\n");
        QTRY_VERIFY(g->cbRoteiro->findText(QStringLiteral("Torre nova")) >= 0);
        writeScript(folder, QStringLiteral("outra.txt"), "nome: Outra\ntipo: Display Torre\n");
        QTRY_COMPARE(g->lbRoteirosErro->count(), 1);
        // Mended in place.
        writeScript(folder, QStringLiteral("outra.txt"),
                    "nome: Outra\ntipo: Display Torre\npasso: a\nenvia hex: 00\n");
        QTRY_VERIFY(g->cbRoteiro->findText(QStringLiteral("Outra")) >= 0);
        QTRY_COMPARE(g->lbRoteirosErro->count(), 0);
        QVERIFY(QFile::remove(folder + QStringLiteral("/novo.txt")));
        QTRY_COMPARE(g->cbRoteiro->findText(QStringLiteral("Torre nova")), -1);
    }

    // The script chosen is gone when "Iniciar" is clicked: another one never runs instead.
    void chosenScriptGone() {
        FormWindow w;
        PseudoTerminal pty;
        GuidedTest *g = nullptr;
        openWithScript(w, pty, g, QStringLiteral("a.txt"),
                       "nome: Torre A\ntipo: Display Torre\npasso: a\nenvia hex: 41\n",
                       QStringLiteral("Torre A"));
        QVERIFY(g);
        const QString folder = w.dir.filePath(QStringLiteral("Roteiros"));
        g->edSerie->setText(QStringLiteral("G1"));
        // Gone before the window hears of it.
        QVERIFY(QFile::remove(folder + QStringLiteral("/a.txt")));
        w.dialogs->messages.clear();
        g->btIniciar->click();
        QVERIFY(!g->running());
        QCOMPARE(w.dialogs->texts().size(), 1);
        QVERIFY2(w.dialogs->texts().constFirst().contains(QStringLiteral("\"Torre A\"")),
                 qPrintable(w.dialogs->texts().constFirst()));
        QCOMPARE(pty.read(150), QByteArray());
        QCOMPARE(g->cbRoteiro->findText(QStringLiteral("Torre A")), -1);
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
        GuidedTest *g = nullptr;
        openWithScript(w, pty, g, QStringLiteral("dt.txt"),
                       "nome: DT-200\n"
                       "tipo: Display Torre\n"
                       "versao: 1.3\n"
                       "serie: ^DT200-[0-9]{4}-[0-9]{4}$\n"
                       "passo: Limpar\n"
                       "envia hex: 1B 41\n",
                       QStringLiteral("DT-200"));
        QVERIFY(g);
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
        constexpr int kSteps = 3000;
        QByteArray script = "nome: Muitos\ntipo: Display Torre\n";
        for (int i = 0; i < kSteps; ++i)
            script += "passo: a\nenvia hex: 00\n";
        GuidedTest *g = nullptr;
        openWithScript(w, pty, g, QStringLiteral("muitos.txt"), script, QStringLiteral("Muitos"));
        QVERIFY(g);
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
        GuidedTest *g = nullptr;
        openWithScript(w, pty, g, QStringLiteral("ordem.txt"),
                       "nome: Ordem\n"
                       "tipo: Display Torre\n"
                       "passo: Versao\n"
                       "envia texto: V?\\r\n"
                       "aguarda texto: OK 2000\n"
                       "aguarda hex: 06 300\n",
                       QStringLiteral("Ordem"));
        QVERIFY(g);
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
            // What went out before the plug was found silent: the bytes in flight at 9600 baud.
            << QStringList{"Dados a 9600 baud: Reprovado: 96 perdidos, envio parado em 96 de 1024 "
                           "bytes (enviados 96, recebidos 0, perdidos 96,"};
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
        QVERIFY(answerKey(g, Qt::Key_P));
        QCOMPARE(g->lvPassos->currentItem()->text(0), QStringLiteral("Cabo"));
        QVERIFY(!g->cableTest());
        QVERIFY(w.connected());

        std::optional<FarEnd> plug(std::in_place, pty.masterFd(), FarEnd::Mode(farEnd), 1000);
        QVERIFY(answerKey(g, Qt::Key_C));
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
        QVERIFY(answerKey(g, Qt::Key_C));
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
        QVERIFY(answerKey(g, Qt::Key_U));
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
        QVERIFY(answerKey(g, Qt::Key_C));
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
    // The verdict at a glance, the unit's fields cleared for the next one, the attempt and the
    // bench's day once the test is in the history.
    void verdictThenNextUnit_data() {
        QTest::addColumn<QString>("keys"); // "I": "Interromper"
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("approved");
        QTest::newRow("approved") << "PPPP"
                                  << "APROVADO" << 1;
        QTest::newRow("failed") << "PFPP"
                                << "REPROVADO" << 0;
        QTest::newRow("skipped") << "PUPP"
                                 << "INCOMPLETO" << 0;
        QTest::newRow("interrupted") << "PI"
                                     << "INTERROMPIDO" << 0;
    }
    void verdictThenNextUnit() {
        QFETCH(QString, keys);
        QFETCH(QString, word);
        QFETCH(int, approved);
        FormWindow w;
        PseudoTerminal pty;
        QVERIFY(w.connectTo(pty, 0));
        GuidedTest *g = openGuided(*w.form);
        QVERIFY(g);
        QVERIFY(g->edSerie->hasFocus());
        g->edModelo->setText(QStringLiteral("DT-200"));
        g->edOperador->setText(QStringLiteral("Ana"));
        g->edBancada->setText(QStringLiteral("Bancada 7"));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            g->edSerie->setText(QStringLiteral("UN-1"));
            g->edObservacoes->setText(QStringLiteral("caixa amassada"));
            g->btIniciar->click();
            QVERIFY(g->running());
            QVERIFY(!g->pnVeredito->lbVeredito->isVisible());
            for (const QChar key : keys) {
                pty.read(100);
                if (key == u'I')
                    g->btInterromper->click();
                else
                    QVERIFY(answerKey(g, Qt::Key(key.toLatin1())));
            }
            QVERIFY(!g->running());
            QVERIFY(g->pnVeredito->lbVeredito->isVisible());
            QCOMPARE(g->pnVeredito->lbVeredito->text(), word);
            QCOMPARE(g->pnVeredito->lbVeredito->accessibleName(), word);
            // The unit's fields go, the bench's and the model's stay, the report keeps them.
            QCOMPARE(g->edSerie->text(), QString());
            QCOMPARE(g->edObservacoes->text(), QString());
            QCOMPARE(g->edModelo->text(), QStringLiteral("DT-200"));
            QCOMPARE(g->edOperador->text(), QStringLiteral("Ana"));
            QCOMPARE(g->edBancada->text(), QStringLiteral("Bancada 7"));
            QVERIFY(g->edSerie->hasFocus());
            QCOMPARE(g->report().header.serie, QStringLiteral("UN-1"));
            QCOMPARE(g->report().header.observacoes, QStringLiteral("caixa amassada"));
            QSignalSpy ready(g, &GuidedTest::readyForNextUnit);
            QVERIFY(ready.wait(10000));
            QVERIFY(g->edSerie->hasFocus());
            QCOMPARE(g->pnVeredito->lbTentativa->text(),
                     QStringLiteral("%1ª tentativa").arg(attempt));
            QCOMPARE(g->pnVeredito->lbVeredito->accessibleDescription(),
                     QStringLiteral("Resultado do teste, %1ª tentativa").arg(attempt));
            // One unit, however often tested; approved at its first attempt or not at all.
            QCOMPARE(
                g->pnVeredito->lbContagem->text(),
                QStringLiteral("Hoje nesta bancada: 1 unidade testada, %1 %2; primeira "
                               "passagem: %1 de 1 (%3%)")
                    .arg(approved)
                    .arg(approved == 1 ? QStringLiteral("aprovada") : QStringLiteral("aprovadas"))
                    .arg(approved * 100));
        }
    }

    // A scanner types the number and Enter into "Nº de série": the same checks as "Iniciar".
    void scanToStart_data() {
        QTest::addColumn<QString>("field"); // where the scan goes
        QTest::addColumn<QString>("scans"); // "\r": Enter; "!": the step answered "Passou"
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("swallowed");
        QTest::addColumn<QString>("serial"); // of the test under way at the end
        QTest::newRow("number and Enter") << "serie"
                                          << "DT200-1\r" << true << "" << 0 << "DT200-1";
        QTest::newRow("Enter alone")
            << "serie"
            << "\r" << false << "Informe o Nº de série do equipamento." << 0 << "";
        QTest::newRow("against the pattern")
            << "serie"
            << "DT300-1\r" << false
            << "O número de série \"DT300-1\" não segue o padrão do roteiro \"DT-200\": "
               "^DT200-[0-9A-Z]+$"
            << 0 << "";
        // Read twice: one test, and the letters P, R, U, C, F of the second read answer nothing.
        QTest::newRow("double scan")
            << "serie"
            << "DT200-PRUCF\rDT200-PRUCF\r" << true << "" << 1 << "DT200-PRUCF";
        // The next unit at once, its number beginning as the last one's: whole, and tested.
        QTest::newRow("next unit at once")
            << "serie"
            << "DT200-12\r!DT200-13\r" << true << "" << 0 << "DT200-13";
        // A badge: on to "Nº de série", no test.
        QTest::newRow("operator's badge") << "operador"
                                          << "Ana\r" << false << "" << 0 << "";
    }
    void scanToStart() {
        QFETCH(QString, field);
        QFETCH(QString, scans);
        QFETCH(bool, starts);
        QFETCH(QString, message);
        QFETCH(int, swallowed);
        QFETCH(QString, serial);
        FormWindow w;
        PseudoTerminal pty;
        GuidedTest *g = nullptr;
        openWithScript(w, pty, g, QStringLiteral("dt.txt"),
                       "nome: DT-200\n"
                       "tipo: Display Torre\n"
                       "serie: ^DT200-[0-9A-Z]+$\n"
                       "passo: Limpar\n"
                       "envia hex: 1B 41\n"
                       "pergunta: Limpou?\n",
                       QStringLiteral("DT-200"));
        QVERIFY(g);
        QLineEdit *target = field == QStringLiteral("serie") ? g->edSerie : g->edOperador;
        target->setFocus();
        for (const QChar c : scans) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            if (c == u'!') {
                QCOMPARE(pty.read(150), QByteArray::fromHex("1B 41"));
                QVERIFY(answerKey(g, Qt::Key_P));
                QVERIFY(!g->running());
            } else if (c == u'\r')
                QTest::keyClick(focus, Qt::Key_Return);
            else
                QTest::keyClick(focus, c.toLatin1());
        }
        QCOMPARE(g->running(), starts);
        QCOMPARE(w.dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!starts) {
            QCOMPARE(pty.read(150), QByteArray());
            QVERIFY(g->edSerie->hasFocus());
            return;
        }
        QCOMPARE(pty.read(150), QByteArray::fromHex("1B 41"));
        QCOMPARE(g->lvPassos->topLevelItem(0)->text(1), QStringLiteral("Em andamento"));
        QCOMPARE(g->scanStart()->repeatsSwallowed(), swallowed);
        QCOMPARE(g->report().header.serie, serial);
        QVERIFY(answerKey(g, Qt::Key_P));
        QVERIFY(!g->running());
        QCOMPARE(g->report().result, guided::Result::Aprovado);
        QCOMPARE(pty.read(150), QByteArray());
    }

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
