/*
 * Runs a guided equipment test in its own window: the operator fills in the unit's data, picks a
 * script and answers step by step, by button or key. start() checks the input and hands the script
 * to m_run, whose signals then drive the step list, the prompts and the keyboard picture. When the
 * run ends, finished() passes the report to m_writer, and reportWritten() shows the outcome and
 * has the test recorded in the history. The main form supplies the port, the equipment type and
 * the path of Config.ini. A new run first waits for the writer, which may still be busy with the
 * report before.
 */
#include "ui/guidedtest.h"

#include "core/measure.h"
#include "core/reporttext.h"
#include "core/traffic.h"
#include "engines/cabletest.h"
#include "engines/reportjob.h"
#include "engines/scripts.h"
#include "history/databases.h"
#include "history/query.h"
#include "history/recorder.h"
#include "platform/platform.h"
#include "reports/reportwriter.h"
#include "serial/linechoice.h"
#include "settings/inifile.h"
#include "ui/answerkeys.h"
#include "ui/dialogs.h"
#include "ui/formbench.h"
#include "ui/historyrecord.h"
#include "ui/keyboardview.h"
#include "ui/placement.h"
#include "ui/production.h"
#include "ui/uSerial.h"
#include "ui/vclwidgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// One text serves as caption and accessible name, and the buddy link ties the two widgets together
// for the keyboard and for screen readers.
QLineEdit *field(QFormLayout *form, const QString &label, QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setAccessibleName(label);
    auto *caption = new QLabel(label, parent);
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    return edit;
}

QPushButton *answerButton(const QString &caption, QChar key, QWidget *parent) {
    // The key that answers is on the button: "Passou (P)".
    auto *button = new QPushButton(caption + QStringLiteral(" (") + key + u')', parent);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Members are initialised in the order the class declares them, so m_bench has to be declared
// before m_run, which is built on it.
GuidedTest::GuidedTest(TForm1 &form, std::shared_ptr<Dialogs> dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_dialogs(std::move(dialogs)),
      m_bench(std::make_unique<FormBench>(form)),
      m_run(std::make_unique<engines::GuidedRun>(*m_bench)),
      m_writer(std::make_unique<engines::ReportJob>()) {
    setWindowTitle(QStringLiteral("Teste Guiado"));
    setAccessibleName(windowTitle());

    auto *header = new QGroupBox(QStringLiteral("Equipamento em teste"), this);
    // The trailing underscore keeps this layout apart from the parameter form, which is the main
    // window.
    auto *form_ = new QFormLayout(header);
    edSerie = field(form_, QStringLiteral("Nº de série"), header);
    edModelo = field(form_, QStringLiteral("Modelo"), header);
    edOperador = field(form_, QStringLiteral("Operador"), header);
    edBancada = field(form_, QStringLiteral("Bancada"), header);
    edObservacoes = field(form_, QStringLiteral("Observações"), header);
    cbRoteiro = new QComboBox(header);
    cbRoteiro->setAccessibleName(QStringLiteral("Roteiro"));
    auto *roteiroLabel = new QLabel(QStringLiteral("Roteiro"), header);
    roteiroLabel->setBuddy(cbRoteiro);
    form_->addRow(roteiroLabel, cbRoteiro);
    lbRoteirosErro = new QListWidget(header);
    lbRoteirosErro->setAccessibleName(QStringLiteral("Roteiros com erro"));
    lbRoteirosErro->setMaximumHeight(90);
    // One item per file, its errors one per line, read without scrolling sideways.
    lbRoteirosErro->setWordWrap(true);
    lbRoteirosErro->setResizeMode(QListView::Adjust);
    lbRoteirosErro->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbRoteirosErro->hide();
    form_->addRow(lbRoteirosErro);

    btIniciar = new QPushButton(QStringLiteral("Iniciar"), this);
    btInterromper = new QPushButton(QStringLiteral("Interromper"), this);
    btPasta = new QPushButton(QStringLiteral("Pasta dos relatórios…"), this);
    for (QPushButton *b : {btIniciar, btInterromper, btPasta}) {
        b->setAccessibleName(b->text());
        b->setAutoDefault(false);
    }
    btInterromper->setEnabled(false);

    lvPassos = new QTreeWidget(this);
    lvPassos->setAccessibleName(QStringLiteral("Passos"));
    lvPassos->setHeaderLabels({QStringLiteral("Passo"), QStringLiteral("Resultado")});
    lvPassos->setRootIsDecorated(false);
    lvPassos->setFocusPolicy(Qt::NoFocus); // the answer keys are the window's, not a search
    lvPassos->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvPassos->header()->setStretchLastSection(false);

    lbInstrucao = new QLabel(this);
    lbInstrucao->setWordWrap(true);
    lbInstrucao->setTextFormat(Qt::PlainText);
    QFont big = lbInstrucao->font();
    big.setPointSize(big.pointSize() + 2);
    big.setBold(true);
    lbInstrucao->setFont(big);
    lbInstrucao->setMinimumHeight(48);

    teclado = new KeyboardStep(this);
    // The view gets a pointer to the session inside m_run, so it must not be used after the engine
    // is gone; the destructor clears it for that reason.
    teclado->view()->setSession(&m_run->keyboard());
    teclado->hide();

    edNota = new QLineEdit(this);
    edNota->setAccessibleName(QStringLiteral("Nota da falha"));
    // Kept with whatever answers the step: what failed, or why it was skipped.
    edNota->setPlaceholderText(QStringLiteral("Nota (opcional) do passo; ao pular, o motivo"));
    btPassou = answerButton(QStringLiteral("Passou"), u'P', this);
    btFalhou = answerButton(QStringLiteral("Falhou"), u'F', this);
    btRepetir = answerButton(QStringLiteral("Repetir"), u'R', this);
    btPular = answerButton(QStringLiteral("Pular"), u'U', this);
    btContinuar = answerButton(QStringLiteral("Continuar"), u'C', this);
    // Hidden until showPrompt() brings it up for a cable step.
    btContinuar->hide();

    lbResultado = new QLabel(this);
    lbResultado->setTextFormat(Qt::PlainText);
    lbResultado->setWordWrap(true);
    btAbrirRelatorio = new QPushButton(QStringLiteral("Abrir relatório"), this);
    btSalvarComo = new QPushButton(QStringLiteral("Salvar como…"), this);
    for (QPushButton *b : {btAbrirRelatorio, btSalvarComo}) {
        b->setAccessibleName(b->text());
        b->setAutoDefault(false);
        b->hide();
    }

    auto *startRow = new QHBoxLayout;
    startRow->addWidget(btIniciar);
    startRow->addWidget(btInterromper);
    startRow->addStretch();
    startRow->addWidget(btPasta);
    auto *answers = new QHBoxLayout;
    for (QPushButton *b : {btPassou, btFalhou, btRepetir, btPular, btContinuar})
        answers->addWidget(b);
    auto *end = new QHBoxLayout;
    end->addWidget(lbResultado, 1);
    end->addWidget(btAbrirRelatorio);
    end->addWidget(btSalvarComo);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addLayout(startRow);
    layout->addWidget(lvPassos, 1);
    layout->addWidget(lbInstrucao);
    layout->addWidget(teclado);
    layout->addWidget(edNota);
    layout->addLayout(answers);
    layout->addLayout(end);
    pnVeredito = new VerdictPanel(this);
    layout->addWidget(pnVeredito);

    // Enter presses the focused button here as in the main window.
    new EnterPressesButton(this);
    // One key per answer. A text field keeps its letters: Qt gives it the key first.
    m_answerKeys = new AnswerKeys(this);
    // Passed, failed and skipped go through answer(), which drops a key whose button is disabled.
    // Repeat and continue go straight to the engine.
    const std::pair<Qt::Key, std::function<void()>> keys[] = {
        {Qt::Key_P, [this] { answer(guided::Verdict::Passed); }},
        {Qt::Key_F, [this] { answer(guided::Verdict::Failed); }},
        {Qt::Key_R, [this] { m_run->repeat(); }},
        {Qt::Key_U, [this] { answer(guided::Verdict::Skipped); }},
        {Qt::Key_C, [this] { m_run->continueCable(); }},
    };
    for (const auto &[key, act] : keys)
        m_answerKeys->add(key, act);
    for (QPushButton *b : {btPassou, btFalhou, btRepetir, btPular, btContinuar})
        m_answerKeys->watchButton(b);
    connect(btPassou, &QPushButton::clicked, this, [this] { answer(guided::Verdict::Passed); });
    connect(btFalhou, &QPushButton::clicked, this, [this] { answer(guided::Verdict::Failed); });
    connect(btRepetir, &QPushButton::clicked, this, [this] { m_run->repeat(); });
    connect(btPular, &QPushButton::clicked, this, [this] { answer(guided::Verdict::Skipped); });
    connect(btContinuar, &QPushButton::clicked, this, [this] { m_run->continueCable(); });
    connect(btIniciar, &QPushButton::clicked, this, [this] { start(); });
    connect(btInterromper, &QPushButton::clicked, this,
            [this] { interrupt(QStringLiteral("Interrompido pelo operador.")); });
    connect(btPasta, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(btAbrirRelatorio, &QPushButton::clicked, this, [this] { openReport(); });
    connect(btSalvarComo, &QPushButton::clicked, this, [this] { saveAs(); });
    // The engine gets the note at each change of the text, so it already has it when the answer
    // comes. Clearing the field sends an empty note the same way.
    connect(edNota, &QLineEdit::textChanged, m_run.get(), &engines::GuidedRun::setNote);
    connect(m_run.get(), &engines::GuidedRun::runningChanged, this, &GuidedTest::setRunning);
    connect(m_run.get(), &engines::GuidedRun::stepStarted, this, &GuidedTest::stepStarted);
    connect(m_run.get(), &engines::GuidedRun::stepText, this,
            [this](int index, const QString &text) {
                // An index outside the list gives a null item, and the text is then dropped.
                if (QTreeWidgetItem *item = lvPassos->topLevelItem(index))
                    item->setText(1, text);
            });
    connect(m_run.get(), &engines::GuidedRun::instruction, lbInstrucao, &QLabel::setText);
    connect(m_run.get(), &engines::GuidedRun::promptChanged, this, &GuidedTest::showPrompt);
    connect(m_run.get(), &engines::GuidedRun::finished, this, &GuidedTest::finished);
    connect(m_writer.get(), &engines::ReportJob::written, this, &GuidedTest::reportWritten);
    // The list shows the scripts of the type chosen now and the files there now.
    m_scriptsWatch = new QFileSystemWatcher(this);
    connect(&m_form, &TForm1::equipmentTypeChanged, this, &GuidedTest::reloadScripts);
    connect(m_scriptsWatch, &QFileSystemWatcher::directoryChanged, this,
            &GuidedTest::reloadScripts);
    connect(m_scriptsWatch, &QFileSystemWatcher::fileChanged, this, &GuidedTest::reloadScripts);

    setUpProduction();
    // The answer buttons and the note stay off until the engine prompts for an answer.
    setAnswering(false);
    restoreHeader();
    resize(560, 620);
}

GuidedTest::~GuidedTest() {
    // The files of a report under way are finished; the picture lets go of the engine's keys.
    m_writer.reset();
    // The picture is a child widget, deleted by the base class after the members, m_run among
    // them, are gone. Without this line it would hold a pointer into a destroyed engine in
    // between.
    teclado->view()->setSession(nullptr);
    // An empty name means that no connection was opened, or that a failed one was already closed.
    if (!m_countsDb.isEmpty())
        history::closeConnection(m_countsDb);
}

QString GuidedTest::configValue(const QString &section, const QString &key) const {
    return guidedsettings::read(m_form.configPath(), section, key);
}

// A failed write is told in a box and goes no further, so a test can start even when the
// operator's name could not be stored.
void GuidedTest::storeValue(const QString &section, const QString &key, const QString &value) {
    try {
        guidedsettings::write(m_form.configPath(), section, key, value);
    } catch (const EError &error) {
        m_dialogs->message(QStringLiteral("Não foi possível guardar \"%1\" em Config.ini: %2")
                               .arg(key, QString::fromStdString(error.what())),
                           QStringLiteral("Teste Guiado"), QMessageBox::Warning);
    }
}

// Operator and bench come back from Config.ini; serial number, model and remarks are not kept
// between runs of the program.
void GuidedTest::restoreHeader() {
    edOperador->setText(configValue(kSection, QStringLiteral("Operador")));
    edBancada->setText(configValue(kSection, QStringLiteral("Bancada")));
}

// Each value is written only when it differs from the stored one, so starting unit after unit at
// the same bench does not rewrite Config.ini. The trimmed text is compared: a space added at the
// end is no change.
void GuidedTest::rememberHeader() {
    const QString operador = edOperador->text().trimmed();
    const QString bancada = edBancada->text().trimmed();
    if (operador != configValue(kSection, QStringLiteral("Operador")))
        storeValue(kSection, QStringLiteral("Operador"), operador);
    if (bancada != configValue(kSection, QStringLiteral("Bancada")))
        storeValue(kSection, QStringLiteral("Bancada"), bancada);
}

namespace {
// Where "Relatórios" and "Roteiros" are by default: the user's Documents for an installed copy,
// beside Config.ini otherwise.
QString defaultFolders(const QString &configPath) {
    return QString::fromStdString(
        platform::dataFolder(QCoreApplication::applicationDirPath().toStdString(),
                             QFileInfo(configPath).absolutePath().toStdString()));
}
} // namespace

QString GuidedTest::reportsFolder() const {
    return guidedsettings::reportsFolder(m_form.configPath(), defaultFolders(m_form.configPath()));
}

reports::Folder GuidedTest::reportFolder() const {
    // The second value is true when a reports folder was chosen in the settings and false when the
    // default one is in use.
    return {reportsFolder(), !guidedsettings::chosenReportsFolder(m_form.configPath()).isEmpty()};
}

QString GuidedTest::scriptsFolder() const {
    return guidedsettings::scriptsFolder(defaultFolders(m_form.configPath()));
}

// Fills m_scripts and cbRoteiro in the same order, so that an index in the box is also the index
// of its script; start() depends on this. The built-in script of the chosen type comes first, then
// the files for that type: with two matching files the indexes are 0, 1 and 2. A file with errors
// is listed below the box whatever its type, since it has no script to compare.
void GuidedTest::loadScripts() {
    m_scripts.clear();
    cbRoteiro->clear();
    lbRoteirosErro->clear();
    if (const equipment::Type *type = m_form.equipmentRow())
        m_scripts << guided::builtinScript(*type);
    for (const roteiro::ScriptOrError &entry : engines::loadScripts(scriptsFolder())) {
        if (const auto *error = std::get_if<roteiro::ScriptError>(&entry)) {
            lbRoteirosErro->addItem(roteiro::errorTexts(*error).join(u'\n'));
            continue;
        }
        const auto &script = std::get<guided::Script>(entry);
        if (script.equipmentType == m_form.equipmentType())
            m_scripts << script;
    }
    for (const guided::Script &script : m_scripts)
        cbRoteiro->addItem(script.name);
    lbRoteirosErro->setVisible(lbRoteirosErro->count() > 0);
    watchScripts();
}

void GuidedTest::reloadScripts() {
    // A test under way keeps its script; the list follows when it ends.
    if (running() || !isVisible())
        return;
    const QString chosen = cbRoteiro->currentText();
    loadScripts();
    // The selection is found again by name, since files added or removed may have moved its index.
    // If the name is gone, the box stays on its first entry.
    if (const int again = cbRoteiro->findText(chosen); again >= 0)
        cbRoteiro->setCurrentIndex(again);
}

void GuidedTest::watchScripts() {
    // A folder not made yet is looked for in the one that would hold it; a file edited in
    // place changes no folder, so the files are watched too.
    const QString folder = scriptsFolder();
    // Say the folder "Roteiros" does not exist: its parent is watched instead. Once the folder is
    // made, directoryChanged runs reloadScripts(), which comes back here and moves the watch to
    // the folder itself, provided the window is showing and no test is running.
    QStringList paths{QFileInfo::exists(folder) ? folder : QFileInfo(folder).absolutePath()};
    for (const QFileInfo &info : QDir(folder).entryInfoList({QStringLiteral("*.txt")}, QDir::Files))
        paths << info.absoluteFilePath();
    // The wanted paths are compared with those watched now, and only the differences are removed
    // or added.
    const QStringList old = m_scriptsWatch->files() + m_scriptsWatch->directories();
    for (const QString &path : old) {
        if (!paths.contains(path))
            m_scriptsWatch->removePath(path);
    }
    for (const QString &path : paths) {
        // Qt stops watching a file that is removed or replaced. An editor that saves by replacing
        // the file therefore leaves its path out of the old list, and it is added again here. The
        // existence check covers a file that went away since the folder was listed.
        if (!old.contains(path) && QFileInfo::exists(path))
            m_scriptsWatch->addPath(path);
    }
}

void GuidedTest::placeBesideMain() {
    placeOnScreen(this, &m_form);
}

// The scripts are loaded at each showing, because changes made while the window was hidden were
// ignored. Placement and the first day count happen once, so a window the operator has moved is
// not put back beside the main one. A test under way keeps its list and its focus.
void GuidedTest::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!running())
        loadScripts();
    if (!m_placed) {
        m_placed = true;
        placeBesideMain();
        showBenchDay();
    }
    if (!running())
        edSerie->setFocus(Qt::OtherFocusReason);
}

void GuidedTest::endBySystem() {
    // Quiet comes before the interruption: ending the run leads to reportWritten(), which would
    // otherwise open a box while the system is waiting for the program to end. A write error goes
    // to stderr instead.
    m_quiet = true;
    m_run->setQuiet(true);
    interrupt(QStringLiteral("O programa foi encerrado pelo sistema."));
    // The program ends next: the report is finished and recorded first.
    waitForReport();
}

// Closing ends the test but does not wait for its report, which may still be under way.
// TForm1::closeEvent closes this window first and then waits for it.
void GuidedTest::closeEvent(QCloseEvent *event) {
    if (running())
        interrupt(QStringLiteral("A janela do teste foi fechada."));
    event->accept();
}

// btContinuar is not part of this group; showPrompt() shows and enables it by itself.
void GuidedTest::setAnswering(bool on) {
    for (QPushButton *b : {btPassou, btFalhou, btRepetir, btPular})
        b->setEnabled(on);
    edNota->setEnabled(on);
}

void GuidedTest::setRunning(bool on) {
    btIniciar->setEnabled(!on);
    btInterromper->setEnabled(on);
    btPasta->setEnabled(!on);
    cbRoteiro->setEnabled(!on);
    // Read-only rather than disabled, so the text can still be selected and copied during the
    // test.
    for (QLineEdit *e : {edSerie, edModelo, edOperador, edBancada, edObservacoes})
        e->setReadOnly(on);
    if (!on) {
        setAnswering(false);
        btContinuar->hide();
        // The header back for the next unit; the keys seen are in the report.
        showKeyboard(false);
        // reloadScripts() returns at once while running() is true, so the list catches up here
        // only if the run already counts as ended when the signal arrives.
        reloadScripts();
    }
}

// Each prompt starts from setAnswering(), which turns the four answer buttons and the note on for
// Answer and off for the rest. The cases then add what their prompt needs, so a button left on by
// an earlier prompt cannot stay on by mistake.
void GuidedTest::showPrompt(engines::GuidedRun::Prompt prompt) {
    using Prompt = engines::GuidedRun::Prompt;
    setAnswering(prompt == Prompt::Answer);
    switch (prompt) {
    case Prompt::None:
        btContinuar->hide();
        break;
    case Prompt::Answer:
        btContinuar->hide();
        btPassou->setFocus();
        break;
    case Prompt::Plug:
        // Skip was turned off just above and comes back for this prompt alone. Falling through
        // adds Continue, so the operator can go on or skip; at PutBack only Continue is offered.
        btPular->setEnabled(true); // no plug at hand
        [[fallthrough]];
    case Prompt::PutBack:
        btContinuar->show();
        btContinuar->setEnabled(true);
        btContinuar->setFocus();
        break;
    case Prompt::CableRunning:
        // The button keeps its place but cannot be pressed again while the cable is being tested.
        btContinuar->setEnabled(false);
        break;
    }
}

void GuidedTest::stepStarted(int index) {
    lvPassos->setCurrentItem(lvPassos->topLevelItem(index));
    // Clearing the field also empties the engine's note, through textChanged, so the note of one
    // step is not carried into the next.
    edNota->clear();
    showKeyboard(m_run->keyboardStep());
}

void GuidedTest::showKeyboard(bool on) {
    // The picture needs the height: the header (read-only while the test runs) and all but a
    // few steps give way to it, so that the window still fits a notebook's screen. What leaves
    // goes first: a widget shown lays the window out at once, and it would grow.
    if (!on)
        teclado->hide();
    // The parent of edSerie is the group box "Equipamento em teste", so this hides or shows the
    // whole header and not just one field.
    edSerie->parentWidget()->setVisible(!on);
    // Room for the column titles and four lines, plus the frame and 8 pixels to spare. With a
    // header of 24, lines of 16 and a frame of 1 that is 24 + 64 + 2 + 8 = 98 pixels.
    // QWIDGETSIZE_MAX takes the limit away again.
    lvPassos->setMaximumHeight(on ? lvPassos->header()->sizeHint().height() +
                                        4 * lvPassos->fontMetrics().lineSpacing() +
                                        2 * lvPassos->frameWidth() + 8
                                  : QWIDGETSIZE_MAX);
    if (on)
        teclado->show();
}

// Buttons and keys both end here. The enabled state of the matching button decides whether the
// answer counts: at the Plug prompt U is accepted while P and F are dropped, and between steps all
// three are. Any verdict other than passed or failed is matched with the skip button.
void GuidedTest::answer(guided::Verdict verdict) {
    const QPushButton *button = verdict == guided::Verdict::Passed   ? btPassou
                                : verdict == guided::Verdict::Failed ? btFalhou
                                                                     : btPular;
    if (!running() || !button->isEnabled())
        return;
    m_run->answer(verdict);
}

void GuidedTest::interrupt(const QString &reason) {
    m_run->interrupt(reason);
}

// Each check that fails returns before the engine starts, with a box or with whatever
// ensureConnected() has shown, and callers learn the outcome from running(). The connection comes
// after the checks on serial number and script, so a refused number opens no port. The steps and
// result of the test before stay on show until every check has passed.
void GuidedTest::start() {
    if (running())
        return;
    if (edSerie->text().trimmed().isEmpty()) {
        m_dialogs->message(QStringLiteral("Informe o Nº de série do equipamento."),
                           QStringLiteral("Teste Guiado"), QMessageBox::Warning);
        edSerie->setFocus();
        return;
    }
    // The steps are those of the type on show now, of the script the box shows, read again;
    // never another one in its place.
    const QString chosenName = cbRoteiro->currentText();
    loadScripts();
    // A chosen type always brings its built-in script, so an empty box means that no type is
    // chosen in the main window.
    if (cbRoteiro->count() == 0) {
        m_dialogs->message(QStringLiteral("Escolha o tipo de equipamento na janela principal."),
                           QStringLiteral("Teste Guiado"), QMessageBox::Warning);
        return;
    }
    if (const int again = cbRoteiro->findText(chosenName); again >= 0) {
        cbRoteiro->setCurrentIndex(again);
    } else {
        m_dialogs->message(
            chosenName.isEmpty()
                ? QStringLiteral("Escolha um roteiro da lista.")
                : QStringLiteral("O roteiro \"%1\" não está mais disponível para este tipo de "
                                 "equipamento. Escolha um roteiro da lista; nenhum passo foi "
                                 "executado.")
                      .arg(chosenName),
            QStringLiteral("Teste Guiado"), QMessageBox::Warning);
        cbRoteiro->setFocus();
        return;
    }
    // A number that the script's pattern refuses is refused before any byte goes out.
    if (const QString refused = measure::serialRefusal(m_scripts.at(cbRoteiro->currentIndex()),
                                                       edSerie->text().trimmed());
        !refused.isEmpty()) {
        m_dialogs->message(refused, QStringLiteral("Teste Guiado"), QMessageBox::Warning);
        edSerie->setFocus();
        edSerie->selectAll();
        return;
    }
    if (!m_run->ensureConnected())
        return;
    // Only a start that passed all the checks stores the operator and the bench.
    rememberHeader();
    // The report of the test before is done before this one starts.
    m_writer->wait();
    // A copy, so the script in use does not depend on m_scripts, which the next loadScripts()
    // clears.
    const guided::Script script = m_scripts.at(cbRoteiro->currentIndex());
    // Without a path openReport() does nothing, so the report of the unit before cannot be opened
    // as if it were this one's.
    m_htmlPath.clear();
    lvPassos->clear();
    // One row per step, in script order: stepStarted() and the stepText handler use the engine's
    // step index as the row number.
    for (const guided::Step &step : script.steps) {
        auto *item = new QTreeWidgetItem(lvPassos, {step.name, QString()});
        item->setData(0, Qt::AccessibleTextRole, step.name);
    }
    lbResultado->clear();
    pnVeredito->clearVerdict();
    btAbrirRelatorio->hide();
    btSalvarComo->hide();
    // The header goes in as trimmed copies, in the order serial number, model, operator, bench,
    // remarks. Clearing the fields for the next unit does not change what the report holds.
    m_run->start(script, {edSerie->text().trimmed(), edModelo->text().trimmed(),
                          edOperador->text().trimmed(), edBancada->text().trimmed(),
                          edObservacoes->text().trimmed()});
}

void GuidedTest::finished() {
    // The files are written off the window's thread; the result line says when they are there.
    m_writer->start(reportFolder(), m_run->report());
    unitFinished();
}

bool GuidedTest::answerWaiting() const {
    return m_answerKeys->pending();
}

bool GuidedTest::writingReport() const {
    return m_writer->busy();
}

void GuidedTest::waitForReport() {
    m_writer->wait();
}

// Comes when the files are done, which may be after unitFinished() has cleared the fields. The
// result is therefore read from the engine's report, and start() waits for the writer before a new
// run takes that report's place.
void GuidedTest::reportWritten(const reports::WriteOutcome &outcome) {
    const guided::Report &report = m_run->report();
    const QString result = QStringLiteral("Resultado: ") + guided::resultText(report.result);
    if (outcome.ok) {
        // Success offers opening the report and failure offers saving it elsewhere; the two
        // buttons are not shown together.
        m_htmlPath = outcome.htmlPath;
        lbResultado->setText(result + QStringLiteral("\nRelatório: ") +
                             QDir::toNativeSeparators(outcome.htmlPath));
        btAbrirRelatorio->show();
        btSalvarComo->hide();
    } else {
        lbResultado->setText(result + QStringLiteral("\nO relatório não foi gravado."));
        btSalvarComo->show();
        if (m_quiet) {
            std::fprintf(stderr, "%s\n", qPrintable(outcome.error));
        } else {
            m_dialogs->message(outcome.error + QStringLiteral("\r\nUse \"Salvar como…\" para "
                                                              "gravá-lo em outro lugar."),
                               QStringLiteral("Teste Guiado"), QMessageBox::Critical);
        }
    }
    // The test is recorded even when its report could not be written. m_htmlPath is then still
    // empty from start(), and the record is made without a file.
    const history::TestRecord record = m_run->record(m_htmlPath);
    // The handler is connected before recordTest() is called, so the answer cannot come while
    // nobody is listening.
    awaitRecord(record.id);
    recordTest(m_form, record, lbResultado, m_dialogs, QStringLiteral("Teste Guiado"),
               [this] { return m_quiet; });
}

void GuidedTest::setUpProduction() {
    m_scan = new ScanStart(this, edSerie, {edOperador, edModelo, edBancada});
    connect(m_scan, &ScanStart::scanned, this, &GuidedTest::startFromScan);
}

void GuidedTest::startFromScan() {
    if (running())
        return;
    // The same checks as "Iniciar", each saying what is missing or refused.
    const QString number = edSerie->text().trimmed();
    start();
    // start() returns nothing, so running() tells whether its checks passed. A refused scan is not
    // reported to m_scan as a start. The number was read beforehand, since the field is cleared
    // when a test ends.
    if (running())
        m_scan->startedBy(number);
}

// Runs while the report may still be being written. With the serial number gone, start() refuses
// until the next unit's number is entered, so two units cannot share one by oversight. Model,
// operator and bench stay, as they often hold for the whole batch.
void GuidedTest::unitFinished() {
    pnVeredito->showResult(m_run->report().result);
    // The next unit's: what belongs to this one goes, the bench's and the model's stay.
    edSerie->clear();
    edObservacoes->clear();
    edNota->clear();
    // When the system is ending the program there is no next unit to type in.
    if (!m_quiet)
        edSerie->setFocus(Qt::OtherFocusReason);
}

// Waits for the history service to answer for this one record. m_lastRecordId marks the newest
// test, which lets a late answer for an older one be told apart.
void GuidedTest::awaitRecord(const QString &id) {
    m_lastRecordId = id;
    history::Service &service = m_form.history();
    // The lambda has to disconnect itself, but its connection exists only after connect() returns.
    // The shared pointer is captured empty and filled by that result, and it lives as long as the
    // lambda does.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        connect(&service, &history::Service::recorded, this,
                [this, connection, id](const QString &recorded, int attempt, const QString &error) {
                    // The signal is sent for other records too; the handler stays connected until
                    // its own id comes.
                    if (recorded != id)
                        return;
                    disconnect(*connection);
                    // The day's count takes in any test, late or not. If unit A is recorded after
                    // unit B has finished, the count is brought up to date, but A's attempt number
                    // is not shown beside B's verdict.
                    showBenchDay();
                    // A test recorded late says nothing of the one now on show.
                    if (id != m_lastRecordId || running())
                        return;
                    // A failed record shows 0 in place of the attempt number. The signal below is
                    // sent either way, so a history error does not hold up the next unit.
                    pnVeredito->showAttempt(error.isEmpty() ? attempt : 0);
                    emit readyForNextUnit();
                });
}

// Opens a connection of its own on first need and keeps it for later counts. While the history
// file does not exist nothing is opened, and the next call looks again.
void GuidedTest::showBenchDay() {
    const QString path = history::localPathBeside(m_form.configPath());
    if (m_countsDb.isEmpty()) {
        if (!QFileInfo::exists(path))
            return; // no test recorded on this bench yet
        // The window's address in hexadecimal makes the name unique, as Qt would replace an
        // existing connection of the same name.
        m_countsDb = QStringLiteral("guiado-contagem-%1").arg(quintptr(this), 0, 16);
        const history::Opened opened = history::openLocal(m_countsDb, path);
        if (!opened.ok) {
            history::BenchDay failed;
            failed.error = opened.error;
            pnVeredito->showDay(failed);
            // Closing the connection and clearing its name lets the next call try to open it
            // afresh.
            history::closeConnection(m_countsDb);
            m_countsDb.clear();
            return;
        }
    }
    // With false Qt returns the connection as it stands and does not try to open it. The count is
    // for the bench typed in the field now, not the one last stored.
    QSqlDatabase db = QSqlDatabase::database(m_countsDb, false);
    pnVeredito->showDay(history::benchDay(db, edBancada->text().trimmed(), QDate::currentDate()));
}

void GuidedTest::saveAs() {
    const guided::Report &report = m_run->report();
    // Only the last part of the usual report name is kept and placed in the home folder, since
    // this button appears when the usual place could not be written.
    const QString suggested =
        QDir::homePath() + u'/' +
        QFileInfo(reports::reportFileBase(report.header.serie, report.started)).fileName() +
        QStringLiteral(".html");
    const QString path = m_dialogs->saveFileName(QStringLiteral("Salvar relatório como"), suggested,
                                                 QStringLiteral("Relatório HTML (*.html)"));
    if (path.isEmpty())
        return;
    const reports::WriteOutcome outcome = reports::saveReportAs(path, report);
    if (!outcome.ok) {
        m_dialogs->message(outcome.error, QStringLiteral("Teste Guiado"), QMessageBox::Critical);
        return;
    }
    // From here on the window behaves as after a normal write: "Abrir relatório" opens the file
    // just saved.
    m_htmlPath = outcome.htmlPath;
    lbResultado->setText(QStringLiteral("Resultado: ") + guided::resultText(report.result) +
                         QStringLiteral("\nRelatório: ") +
                         QDir::toNativeSeparators(outcome.htmlPath));
    btSalvarComo->hide();
    btAbrirRelatorio->show();
}

void GuidedTest::openReport() {
    if (!m_htmlPath.isEmpty())
        m_dialogs->openDocument(m_htmlPath);
}

void GuidedTest::chooseFolder() {
    const QString folder =
        m_dialogs->folderName(QStringLiteral("Pasta dos relatórios"), reportsFolder());
    if (folder.isEmpty())
        return;
    // The path is read from Config.ini each time a report is handed to the writer, so the new
    // folder holds from the next report on. Cancelling the dialog leaves the stored one as it is.
    storeValue(kReportSection, guidedsettings::kPasta, QDir::cleanPath(folder));
}
