#include "ui/guidedtest.h"

#include "core/reporttext.h"
#include "core/traffic.h"
#include "platform/platform.h"
#include "reports/reportwriter.h"
#include "serial/linechoice.h"
#include "settings/inifile.h"
#include "ui/cabletest.h"
#include "ui/dialogs.h"
#include "ui/historyrecord.h"
#include "ui/keyboardview.h"
#include "ui/placement.h"
#include "ui/uSerial.h"
#include "ui/vclwidgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

#ifndef TESTESERIAL_VERSION
#define TESTESERIAL_VERSION "0"
#endif

const QString GuidedTest::kSection = QStringLiteral("TesteGuiado");
const QString GuidedTest::kReportSection = QStringLiteral("Relatorios");

namespace {
constexpr int kPollMs = 20;
constexpr qsizetype kMaxWatched = 1 << 20;
constexpr qsizetype kMaxReportedBytes = 64 * 1024;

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

QString flowText(const TComPort::Settings &s) {
    if (s.xonXoffIn || s.xonXoffOut)
        return QStringLiteral("controle de fluxo Xon / Xoff");
    if (s.controlRTS == TComPort::rtsEnable)
        return QStringLiteral("controle de fluxo Rts / Cts");
    return QStringLiteral("sem controle de fluxo");
}
} // namespace

GuidedTest::GuidedTest(TForm1 &form, std::shared_ptr<Dialogs> dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_dialogs(std::move(dialogs)) {
    setWindowTitle(QStringLiteral("Teste Guiado"));
    setAccessibleName(windowTitle());

    auto *header = new QGroupBox(QStringLiteral("Equipamento em teste"), this);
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
    lbRoteirosErro->setMaximumHeight(60);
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
    teclado->hide();

    edNota = new QLineEdit(this);
    edNota->setAccessibleName(QStringLiteral("Nota da falha"));
    edNota->setPlaceholderText(QStringLiteral("Nota (opcional) para \"Falhou\""));
    btPassou = answerButton(QStringLiteral("Passou"), u'P', this);
    btFalhou = answerButton(QStringLiteral("Falhou"), u'F', this);
    btRepetir = answerButton(QStringLiteral("Repetir"), u'R', this);
    btPular = answerButton(QStringLiteral("Pular"), u'U', this);
    btContinuar = answerButton(QStringLiteral("Continuar"), u'C', this);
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

    // One key per answer. A text field keeps its letters: Qt gives it the key first.
    const std::pair<QChar, std::function<void()>> keys[] = {
        {u'P', [this] { answer(guided::Verdict::Passed); }},
        {u'F', [this] { answer(guided::Verdict::Failed); }},
        {u'R', [this] { repeat(); }},
        {u'U', [this] { answer(guided::Verdict::Skipped); }},
        {u'C', [this] { continueCable(); }},
    };
    for (const auto &[key, act] : keys) {
        auto *shortcut = new QShortcut(QKeySequence(QString(key)), this);
        connect(shortcut, &QShortcut::activated, this, act);
    }
    connect(btPassou, &QPushButton::clicked, this, [this] { answer(guided::Verdict::Passed); });
    connect(btFalhou, &QPushButton::clicked, this, [this] { answer(guided::Verdict::Failed); });
    connect(btRepetir, &QPushButton::clicked, this, [this] { repeat(); });
    connect(btPular, &QPushButton::clicked, this, [this] { answer(guided::Verdict::Skipped); });
    connect(btContinuar, &QPushButton::clicked, this, [this] { continueCable(); });
    connect(btIniciar, &QPushButton::clicked, this, [this] { start(); });
    connect(btInterromper, &QPushButton::clicked, this,
            [this] { interrupt(QStringLiteral("Interrompido pelo operador.")); });
    connect(btPasta, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(btAbrirRelatorio, &QPushButton::clicked, this, [this] { openReport(); });
    connect(btSalvarComo, &QPushButton::clicked, this, [this] { saveAs(); });
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });

    // Enter presses the focused button here as in the main window.
    new EnterPressesButton(this);
    setAnswering(false);
    restoreHeader();
    resize(560, 620);
}

GuidedTest::~GuidedTest() = default;

QString GuidedTest::configValue(const QString &section, const QString &key) const {
    return IniFile(m_form.configPath()).readString(section, key, QString());
}

void GuidedTest::storeValue(const QString &section, const QString &key, const QString &value) {
    try {
        IniFile ini(m_form.configPath());
        ini.writeString(section, key, value);
        ini.updateFile();
    } catch (const EError &error) {
        m_dialogs->message(QStringLiteral("Não foi possível guardar \"%1\" em Config.ini: %2")
                               .arg(key, QString::fromStdString(error.what())),
                           QStringLiteral("Teste Guiado"), QMessageBox::Warning);
    }
}

void GuidedTest::restoreHeader() {
    edOperador->setText(configValue(kSection, QStringLiteral("Operador")));
    edBancada->setText(configValue(kSection, QStringLiteral("Bancada")));
}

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
    const QString chosen = configValue(kReportSection, QStringLiteral("Pasta"));
    if (!chosen.isEmpty())
        return chosen;
    return defaultFolders(m_form.configPath()) + QStringLiteral("/Relatórios");
}

reports::Folder GuidedTest::reportFolder() const {
    return {reportsFolder(), !configValue(kReportSection, QStringLiteral("Pasta")).isEmpty()};
}

QString GuidedTest::scriptsFolder() const {
    return defaultFolders(m_form.configPath()) + QStringLiteral("/Roteiros");
}

void GuidedTest::loadScripts() {
    m_scripts.clear();
    cbRoteiro->clear();
    lbRoteirosErro->clear();
    if (const equipment::Type *type = m_form.equipmentRow())
        m_scripts << guided::builtinScript(*type);
    for (const roteiro::ScriptOrError &entry : reports::loadScripts(scriptsFolder())) {
        if (const auto *error = std::get_if<roteiro::ScriptError>(&entry)) {
            lbRoteirosErro->addItem(roteiro::errorText(*error));
            continue;
        }
        const auto &script = std::get<guided::Script>(entry);
        if (script.equipmentType == m_form.equipmentType())
            m_scripts << script;
    }
    for (const guided::Script &script : m_scripts)
        cbRoteiro->addItem(script.name);
    lbRoteirosErro->setVisible(lbRoteirosErro->count() > 0);
}

void GuidedTest::placeBesideMain() {
    if (const QScreen *screen = m_form.screen())
        move(placeBeside(screen->availableGeometry(), m_form.frameGeometry(),
                         frameGeometry().size().expandedTo(size())));
}

void GuidedTest::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_running)
        loadScripts();
    if (!m_placed) {
        m_placed = true;
        placeBesideMain();
    }
}

void GuidedTest::endBySystem() {
    m_quiet = true;
    interrupt(QStringLiteral("O programa foi encerrado pelo sistema."));
}

void GuidedTest::closeEvent(QCloseEvent *event) {
    if (m_running)
        interrupt(QStringLiteral("A janela do teste foi fechada."));
    event->accept();
}

QString GuidedTest::settingsText() const {
    const TComPort::Settings &s = m_form.Serial->settings();
    return QStringLiteral("%1 baud, %2%3%4, %5")
        .arg(s.lineRate())
        .arg(5 + int(s.dataBits))
        .arg(QChar(u"NOEMS"[int(s.parity)]))
        .arg(s.stopBits == TComPort::sbTwoStopBits ? 2 : 1)
        .arg(flowText(s));
}

void GuidedTest::setAnswering(bool on) {
    for (QPushButton *b : {btPassou, btFalhou, btRepetir, btPular})
        b->setEnabled(on);
    edNota->setEnabled(on);
}

void GuidedTest::setRunning(bool on) {
    m_running = on;
    btIniciar->setEnabled(!on);
    btInterromper->setEnabled(on);
    btPasta->setEnabled(!on);
    cbRoteiro->setEnabled(!on);
    for (QLineEdit *e : {edSerie, edModelo, edOperador, edBancada, edObservacoes})
        e->setReadOnly(on);
    if (on) {
        m_poll.start();
    } else {
        setAnswering(false);
        btContinuar->hide();
        m_poll.stop();
    }
}

void GuidedTest::start() {
    if (m_running)
        return;
    if (edSerie->text().trimmed().isEmpty()) {
        m_dialogs->message(QStringLiteral("Informe o Nº de série do equipamento."),
                           QStringLiteral("Teste Guiado"), QMessageBox::Warning);
        edSerie->setFocus();
        return;
    }
    // The steps are those of the type on show now.
    const int chosen = cbRoteiro->currentIndex();
    const QString chosenName = cbRoteiro->currentText();
    loadScripts();
    const int again = cbRoteiro->findText(chosenName);
    cbRoteiro->setCurrentIndex(again >= 0 ? again : qMin(chosen, cbRoteiro->count() - 1));
    if (cbRoteiro->currentIndex() < 0) {
        m_dialogs->message(QStringLiteral("Escolha o tipo de equipamento na janela principal."),
                           QStringLiteral("Teste Guiado"), QMessageBox::Warning);
        return;
    }
    if (!m_form.Serial->connected()) {
        // Exactly as "Conectar", with its messages.
        m_form.btInicia->click();
        if (!m_form.Serial->connected())
            return;
    }
    rememberHeader();
    m_script = m_scripts.at(cbRoteiro->currentIndex());
    m_report = {};
    m_htmlPath.clear();
    m_report.header = {edSerie->text().trimmed(), edModelo->text().trimmed(),
                       edOperador->text().trimmed(), edBancada->text().trimmed(),
                       edObservacoes->text().trimmed()};
    m_report.scriptName = m_script.name;
    if (const equipment::Type *type = equipment::byNumber(m_script.equipmentType))
        m_report.equipment = type->name;
    m_report.version = QStringLiteral(TESTESERIAL_VERSION);
    m_report.port = m_form.cbPorta->text();
    m_report.settings = settingsText();
    m_report.adapter = m_form.portDescription(m_form.cbPorta->text());
    m_adapterSerial = m_form.adapterSerial(m_form.cbPorta->text());
    m_cableRows.clear();
    m_report.started = QDateTime::currentDateTime();
    lvPassos->clear();
    for (const guided::Step &step : m_script.steps) {
        auto *item = new QTreeWidgetItem(lvPassos, {step.name, QString()});
        item->setData(0, Qt::AccessibleTextRole, step.name);
        guided::StepRecord record;
        record.name = step.name;
        m_report.steps << record;
    }
    lbResultado->clear();
    btAbrirRelatorio->hide();
    btSalvarComo->hide();
    setRunning(true);
    m_step = 0;
    runStep();
}

void GuidedTest::runStep() {
    // Steps that decide by themselves finish inside their own start: each next step runs in
    // this loop, not one call deeper, however many there are.
    if (m_stepping) {
        m_stepAgain = true;
        return;
    }
    m_stepping = true;
    do {
        m_stepAgain = false;
        startStep();
    } while (m_stepAgain);
    m_stepping = false;
}

void GuidedTest::startStep() {
    if (m_cablePhase == CablePhase::PutBack) {
        // The plug comes off before the equipment is spoken to again.
        lbInstrucao->setText(QStringLiteral("Retire o plugue de loopback e ligue o cabo de novo ao "
                                            "equipamento; depois, \"Continuar\" (C)."));
        setAnswering(false);
        btContinuar->show();
        btContinuar->setEnabled(true);
        btContinuar->setFocus();
        return;
    }
    btContinuar->hide();
    m_stepDetails.clear();
    if (m_step >= m_script.steps.size()) {
        finish(false, {});
        return;
    }
    const guided::Step &step = m_script.steps.at(m_step);
    lvPassos->setCurrentItem(lvPassos->topLevelItem(m_step));
    lvPassos->topLevelItem(m_step)->setText(1, QStringLiteral("Em andamento"));
    lbInstrucao->setText(step.instruction);
    edNota->clear();
    guided::StepRecord &record = m_report.steps[m_step];
    record.started = QDateTime::currentDateTime();
    m_stepLog = m_form.Serial->traffic().endNumber();
    m_pollLog = m_stepLog;
    m_stepReceived.clear();
    m_expectFrom = 0;
    m_stepClock.start();
    m_repeats = 0;
    const bool keyboard = std::any_of(step.actions.begin(), step.actions.end(), [](const auto &a) {
        return a.kind == guided::Action::Keyboard;
    });
    m_keyboardStep = keyboard;
    teclado->setVisible(keyboard);
    if (keyboard)
        teclado->reset();
    m_action = 0;
    runActions();
}

void GuidedTest::runActions() {
    const guided::Step &step = m_script.steps.at(m_step);
    setAnswering(false);
    while (m_action < step.actions.size()) {
        const guided::Action &action = step.actions.at(m_action);
        try {
            switch (action.kind) {
            case guided::Action::Control:
                m_form.sendTestControl(action.control, action.item, step.name);
                break;
            case guided::Action::Send: {
                const TComPort::Source source(*m_form.Serial, step.name);
                const int written = m_form.Serial->writeStr(action.bytes);
                if (written < action.bytes.size()) {
                    finishStep(guided::Verdict::Failed,
                               QStringLiteral("O equipamento recebeu %1 de %2 bytes.")
                                   .arg(written)
                                   .arg(action.bytes.size()));
                    return;
                }
                break;
            }
            case guided::Action::Pause:
            case guided::Action::Expect:
                // The window stays live while the line is watched: the poll goes on.
                m_waiting = true;
                m_waitClock.start();
                return;
            case guided::Action::Keyboard:
                break;
            case guided::Action::CableSelfTest:
                askForPlug();
                return;
            }
        } catch (const EError &error) {
            const QString text = QString::fromStdString(error.what());
            if (!m_form.Serial->connected()) {
                interrupt(QStringLiteral("A porta foi desconectada: ") + text);
                return;
            }
            finishStep(guided::Verdict::Failed, text);
            return;
        }
        if (!m_running)
            return;
        ++m_action;
    }
    if (!step.asks) {
        finishStep(guided::Verdict::Passed);
        return;
    }
    setAnswering(true);
    btPassou->setFocus();
}

void GuidedTest::takeReceived() {
    const traffic::Log &log = m_form.Serial->traffic();
    for (qint64 n = qMax(m_pollLog, log.firstNumber()); n < log.endNumber(); ++n) {
        const traffic::Entry entry = log.at(n);
        if (entry.kind != traffic::Entry::Received)
            continue;
        m_stepReceived += entry.bytes;
        if (m_keyboardStep)
            teclado->feed(entry.bytes);
    }
    m_pollLog = log.endNumber();
    // An answer is looked for near the end; a chatty line does not grow this for ever.
    if (m_stepReceived.size() > kMaxWatched) {
        const qsizetype dropped = m_stepReceived.size() - kMaxWatched;
        m_stepReceived.remove(0, dropped);
        m_expectFrom = qMax<qsizetype>(0, m_expectFrom - dropped);
    }
}

void GuidedTest::poll() {
    // The self-test has the port: the main window let it go on purpose.
    if (!m_running || m_cablePhase == CablePhase::Running)
        return;
    const traffic::Log &log = m_form.Serial->traffic();
    if (!m_form.Serial->connected()) {
        // The port's own words, when it said why: an adapter pulled out, a read that failed.
        QString why;
        for (qint64 n = log.endNumber() - 1; n >= qMax(m_stepLog, log.firstNumber()); --n) {
            if (const traffic::Entry entry = log.at(n); entry.kind == traffic::Entry::Failure) {
                why = QStringLiteral(" ") + entry.text;
                break;
            }
        }
        interrupt(QStringLiteral("A conexão com o equipamento foi encerrada durante o teste.") +
                  why);
        return;
    }
    // Only what a step watches is read: the rest of the time the echo runs alone.
    if (!m_waiting && !m_keyboardStep)
        return;
    takeReceived();
    if (!m_waiting)
        return;
    const guided::Action &action = m_script.steps.at(m_step).actions.at(m_action);
    const qint64 waited = m_waitClock.elapsed();
    const qsizetype matched = action.kind == guided::Action::Expect
                                  ? guided::expectMatch(action, m_stepReceived, m_expectFrom)
                                  : -1;
    if (matched >= 0) {
        m_expectFrom = matched;
        m_waiting = false;
    } else if (waited >= action.ms) {
        m_waiting = false;
        if (action.kind == guided::Action::Expect) {
            finishStep(guided::Verdict::Failed, guided::timeoutReason(action));
            return;
        }
    }
    if (m_waiting)
        return;
    ++m_action;
    runActions();
}

void GuidedTest::finishStep(guided::Verdict verdict, const QString &reason) {
    m_waiting = false;
    guided::StepRecord &record = m_report.steps[m_step];
    record.verdict = verdict;
    record.durationMs = m_stepClock.elapsed();
    record.reason = reason;
    if (verdict == guided::Verdict::Failed)
        record.note = edNota->text().trimmed();
    record.sent.clear();
    record.received.clear();
    const traffic::Log &log = m_form.Serial->traffic();
    for (qint64 n = qMax(m_stepLog, log.firstNumber()); n < log.endNumber(); ++n) {
        const traffic::Entry entry = log.at(n);
        if (entry.kind == traffic::Entry::Sent)
            record.sent += entry.bytes;
        else if (entry.kind == traffic::Entry::Received)
            record.received += entry.bytes;
    }
    record.details = m_stepDetails;
    m_stepDetails.clear();
    // A terminal that streams during a step would make a report no one reads: its start is kept.
    for (auto [bytes, what] :
         {std::pair{&record.sent, "enviados"}, std::pair{&record.received, "recebidos"}}) {
        if (bytes->size() > kMaxReportedBytes) {
            record.details << QStringLiteral("%1 bytes %2; o relatório mostra os primeiros %3.")
                                  .arg(bytes->size())
                                  .arg(QLatin1String(what))
                                  .arg(kMaxReportedBytes);
            bytes->truncate(kMaxReportedBytes);
        }
    }
    if (m_repeats > 0)
        record.details << QStringLiteral("Repetido %1 vez(es).").arg(m_repeats);
    if (m_keyboardStep) {
        teclado->view()->flushPending();
        const QStringList seen = teclado->view()->seen();
        const QStringList notSeen = teclado->view()->notSeen();
        record.details << QStringLiteral("Teclas vistas (%1): %2")
                              .arg(seen.size())
                              .arg(seen.join(QStringLiteral(" ")));
        record.details << QStringLiteral("Teclas não vistas (%1): %2")
                              .arg(notSeen.size())
                              .arg(notSeen.join(QStringLiteral(" ")));
        if (const QStringList unknown = teclado->view()->unknownCodes(); !unknown.isEmpty())
            record.details << QStringLiteral("Códigos não reconhecidos: ") +
                                  unknown.join(QStringLiteral(", "));
    }
    QString shown = guided::verdictText(verdict);
    if (!reason.isEmpty())
        shown += QStringLiteral(" — ") + reason;
    lvPassos->topLevelItem(m_step)->setText(1, shown);
    if (!m_running)
        return;
    ++m_step;
    runStep();
}

void GuidedTest::answer(guided::Verdict verdict) {
    const QPushButton *button = verdict == guided::Verdict::Passed   ? btPassou
                                : verdict == guided::Verdict::Failed ? btFalhou
                                                                     : btPular;
    if (!m_running || !button->isEnabled())
        return;
    // "Pular" while the plug is asked for: the self-test never ran.
    if (m_cablePhase == CablePhase::Plug)
        m_cablePhase = CablePhase::None;
    finishStep(verdict);
}

void GuidedTest::repeat() {
    if (!m_running || !btRepetir->isEnabled())
        return;
    ++m_repeats;
    // Only what answers the step's sending again counts.
    takeReceived();
    m_expectFrom = m_stepReceived.size();
    m_action = 0;
    runActions();
}

void GuidedTest::interrupt(const QString &reason) {
    if (!m_running)
        return;
    finish(true, reason);
}

void GuidedTest::finish(bool interrupted, const QString &reason) {
    stopCable();
    if (interrupted && m_step >= 0 && m_step < m_report.steps.size()) {
        // The step under way keeps what went over the line, without a verdict.
        const bool running = m_running;
        m_running = false;
        finishStep(guided::Verdict::Pending, reason);
        m_running = running;
        lvPassos->topLevelItem(m_step)->setText(1, QStringLiteral("Interrompido"));
    }
    setRunning(false);
    m_report.ended = QDateTime::currentDateTime();
    m_report.interruption = interrupted ? reason : QString();
    m_report.result = guided::overallResult(m_report.steps, interrupted);
    lbInstrucao->setText(interrupted ? reason : QStringLiteral("Teste concluído."));
    writeReport();
    history::TestRecord record = history::newRecord(history::Kind::Guided, m_report);
    record.scriptSha256 = m_script.sha256;
    record.adapterSerial = m_adapterSerial;
    record.htmlPath = m_htmlPath;
    record.cableRows = m_cableRows;
    recordTest(m_form, record, lbResultado, m_dialogs, QStringLiteral("Teste Guiado"),
               [this] { return m_quiet; });
}

void GuidedTest::askForPlug() {
    m_cablePhase = CablePhase::Plug;
    lbInstrucao->setText(QStringLiteral("Autoteste do cabo: desligue o cabo do equipamento e "
                                        "encaixe o plugue de loopback na ponta dele; depois, "
                                        "\"Continuar\" (C)."));
    setAnswering(false);
    btPular->setEnabled(true); // no plug at hand
    btContinuar->show();
    btContinuar->setEnabled(true);
    btContinuar->setFocus();
}

void GuidedTest::continueCable() {
    if (!m_running || btContinuar->isHidden() || !btContinuar->isEnabled())
        return;
    if (m_cablePhase == CablePhase::PutBack) {
        m_cablePhase = CablePhase::None;
        runStep();
        return;
    }
    if (m_cablePhase != CablePhase::Plug)
        return;
    const guided::Step &step = m_script.steps.at(m_step);
    const auto action = std::find_if(step.actions.begin(), step.actions.end(), [](const auto &a) {
        return a.kind == guided::Action::CableSelfTest;
    });
    cable::Options options;
    options.settings = lineSettings(m_form.Serial->settings(), m_form.lineChoice());
    options.settings.port = m_form.cbPorta->text();
    options.rates = action == step.actions.end() || action->rates.isEmpty()
                        ? QList<qint32>{options.settings.lineRate()}
                        : action->rates;
    options.openLine = m_form.Serial->openLine;

    // The self-test opens the port itself: the main window lets it go as its "Desconectar"
    // does, and takes it again when the test ends.
    m_cablePhase = CablePhase::Running;
    setAnswering(false);
    btContinuar->setEnabled(false);
    m_cableReconnect = m_form.Serial->connected();
    if (m_cableReconnect)
        m_form.guard([this] { m_form.btIniciaClick(); });
    lbInstrucao->setText(QStringLiteral("Autoteste do cabo em andamento…"));
    m_cable = std::make_unique<cable::CableTest>(std::move(options));
    connect(m_cable.get(), &cable::CableTest::rowChanged, this, &GuidedTest::cableRow);
    connect(m_cable.get(), &cable::CableTest::finished, this, &GuidedTest::cableFinished);
    m_cable->start();
}

void GuidedTest::cableRow(int index) {
    if (m_cablePhase != CablePhase::Running || !m_cable || index < 0 ||
        index >= m_cable->rows().size())
        return;
    lbInstrucao->setText(QStringLiteral("Autoteste do cabo em andamento: %1 (%2 de %3)…")
                             .arg(m_cable->rows().at(index).name)
                             .arg(index + 1)
                             .arg(m_cable->total()));
}

void GuidedTest::cableFinished() {
    const bool ours = m_cablePhase == CablePhase::Running;
    const bool reconnect = m_cableReconnect;
    m_cableReconnect = false;
    // Nobody may be there to read a failure when the system ends the program.
    if (reconnect && !m_quiet && !m_form.Serial->connected())
        m_form.guard([this] { m_form.btIniciaClick(); });
    if (!ours)
        return;
    const cable::CableTest::Outcome outcome = m_cable->outcome();
    QString reason = m_cable->message();
    QStringList failed;
    m_stepDetails.clear();
    for (const cable::Row &row : m_cable->rows()) {
        if (const QString line = cable::rowSummary(row); !line.isEmpty())
            m_stepDetails << line;
        if (row.verdict == guided::Verdict::Failed)
            failed << QStringLiteral("%1 (%2)").arg(row.name, row.reason);
    }
    if (reason.isEmpty() && outcome != cable::CableTest::Outcome::Aprovado)
        reason =
            QStringLiteral("Reprovado no autoteste do cabo: ") + failed.join(QStringLiteral("; "));
    m_cableRows << cable::historyRows(m_cable->rows());
    m_cablePhase = CablePhase::PutBack;
    finishStep(outcome == cable::CableTest::Outcome::Aprovado ? guided::Verdict::Passed
                                                              : guided::Verdict::Failed,
               reason);
    if (m_running && reconnect && !m_form.Serial->connected())
        interrupt(QStringLiteral("A porta não pôde ser conectada de novo depois do autoteste do "
                                 "cabo."));
}

void GuidedTest::stopCable() {
    if (m_cablePhase == CablePhase::Running && m_cable) {
        m_cablePhase = CablePhase::None;
        m_cable->cancel();
        m_cableRows << cable::historyRows(m_cable->rows());
        // The step under way keeps the rows it ran.
        m_stepDetails.clear();
        for (const cable::Row &row : m_cable->rows())
            if (const QString line = cable::rowSummary(row); !line.isEmpty())
                m_stepDetails << line;
    }
    m_cablePhase = CablePhase::None;
    btContinuar->hide();
}

void GuidedTest::writeReport() {
    const reports::WriteOutcome outcome = reports::writeReport(reportFolder(), m_report);
    const QString result = QStringLiteral("Resultado: ") + guided::resultText(m_report.result);
    if (outcome.ok) {
        m_htmlPath = outcome.htmlPath;
        lbResultado->setText(result + QStringLiteral("\nRelatório: ") +
                             QDir::toNativeSeparators(outcome.htmlPath));
        btAbrirRelatorio->show();
        btSalvarComo->hide();
        btAbrirRelatorio->setFocus();
        return;
    }
    lbResultado->setText(result + QStringLiteral("\nO relatório não foi gravado."));
    btSalvarComo->show();
    if (m_quiet) {
        std::fprintf(stderr, "%s\n", qPrintable(outcome.error));
        return;
    }
    m_dialogs->message(outcome.error + QStringLiteral("\r\nUse \"Salvar como…\" para gravá-lo "
                                                      "em outro lugar."),
                       QStringLiteral("Teste Guiado"), QMessageBox::Critical);
}

void GuidedTest::saveAs() {
    const QString suggested =
        QDir::homePath() + u'/' +
        QFileInfo(reports::reportFileBase(m_report.header.serie, m_report.started)).fileName() +
        QStringLiteral(".html");
    const QString path = m_dialogs->saveFileName(QStringLiteral("Salvar relatório como"), suggested,
                                                 QStringLiteral("Relatório HTML (*.html)"));
    if (path.isEmpty())
        return;
    const reports::WriteOutcome outcome = reports::saveReportAs(path, m_report);
    if (!outcome.ok) {
        m_dialogs->message(outcome.error, QStringLiteral("Teste Guiado"), QMessageBox::Critical);
        return;
    }
    m_htmlPath = outcome.htmlPath;
    lbResultado->setText(QStringLiteral("Resultado: ") + guided::resultText(m_report.result) +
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
    storeValue(kReportSection, QStringLiteral("Pasta"), QDir::cleanPath(folder));
}
