/*
 * Runs a loopback bit error test on several ports at once, shows live figures for each and turns
 * each ended test into a report and a history record. start() checks the input, borrows the main
 * window's port if needed and creates one Run per port. A test's changed signal refreshes its row;
 * its ended signal completes the report and queues it for the single writer, whose reply adds the
 * record and starts the next. One index names a port in m_runs, the rows, the signal handlers and
 * the queue, so m_runs must not be reordered or cleared until running() is false.
 */
#include "ui/longtestwindow.h"

#include "core/errorrate.h"
#include "engines/linefigures.h"
#include "engines/reportjob.h"
#include "history/record.h"
#include "ui/dialogs.h"
#include "ui/historyrecord.h"
#include "ui/uSerial.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Teste prolongado");

// The values are column numbers of lvPortas: their order must match the header labels set in the
// constructor, and kColumns, kept last, is their count.
enum Column {
    kPorta,
    kSituacao,
    kBits,
    kErros,
    kBer,
    kProvado,
    kPerdidos,
    kExtras,
    kDeslizes,
    kDriver,
    kRestante,
    kColumns
};

// cbAlvo is filled from this list and start() reads the target back by index, so the combo box
// must hold these entries in this order.
const QList<double> kTargets{1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};

// Shows the two largest units and drops the rest: 59 gives "59 s", 125 gives "2 min 5 s" and 7384
// gives "2 h 3 min", without its 4 seconds.
QString durationText(qint64 seconds) {
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

} // namespace

LongTestWindow::LongTestWindow(TForm1 &form, std::shared_ptr<Dialogs> dialogs,
                               std::function<reports::Folder()> reportsFolder, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_bench(form),
      m_writer(std::make_unique<engines::ReportJob>()), m_dialogs(std::move(dialogs)),
      m_reportsFolder(std::move(reportsFolder)) {
    connect(m_writer.get(), &engines::ReportJob::written, this, &LongTestWindow::reportWritten);
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    auto *about = new QLabel(
        QStringLiteral("Cada porta escolhida precisa do seu plugue de loopback (pinos 2 e 3 "
                       "ligados). O padrão pseudoaleatório de 511 bits (ITU-T O.153) é enviado "
                       "sem pausa e conferido bit a bit; as portas são testadas ao mesmo tempo."),
        this);
    about->setWordWrap(true);

    lbPortas = new QListWidget(this);
    lbPortas->setAccessibleName(QStringLiteral("Portas"));
    lbPortas->setMaximumHeight(110);
    cbTaxa = new QComboBox(this);
    cbTaxa->setEditable(true);
    cbTaxa->setAccessibleName(QStringLiteral("Velocidade (baud)"));
    cbTaxa->setValidator(new QIntValidator(1, 4000000, cbTaxa));
    for (const int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        cbTaxa->addItem(QString::number(rate));
    cbCriterio = new QComboBox(this);
    cbCriterio->setAccessibleName(QStringLiteral("Até"));
    // start() casts the index to LongTestOptions::Until, so this order must stay that of the enum.
    // The lambda `follow` below relies on it too.
    cbCriterio->addItems({QStringLiteral("Provar ou refutar o alvo"), QStringLiteral("Um tempo"),
                          QStringLiteral("Um número de bits")});
    cbAlvo = new QComboBox(this);
    cbAlvo->setAccessibleName(QStringLiteral("Alvo"));
    for (const double target : kTargets)
        cbAlvo->addItem(errorrate::targetText(target));
    // Finding 1e-6 by exact comparison works because the list holds the same literal; another
    // default must be written just as it is there.
    cbAlvo->setCurrentIndex(int(kTargets.indexOf(1e-6)));
    sbMinutos = new QSpinBox(this);
    sbMinutos->setAccessibleName(QStringLiteral("Tempo (min)"));
    sbMinutos->setRange(1, 24 * 60);
    sbMinutos->setValue(10);
    edBits = new QLineEdit(QStringLiteral("3000000"), this);
    edBits->setAccessibleName(QStringLiteral("Bits"));
    // Fifteen digits fit a qint64 with room to spare. Empty text and zero are left for start() to
    // refuse.
    edBits->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,15}")), edBits));

    auto *form_ = new QFormLayout;
    form_->addRow(QStringLiteral("&Portas:"), lbPortas);
    form_->addRow(QStringLiteral("&Velocidade (baud):"), cbTaxa);
    form_->addRow(QStringLiteral("&Até:"), cbCriterio);
    form_->addRow(QStringLiteral("A&lvo:"), cbAlvo);
    form_->addRow(QStringLiteral("&Tempo (min; com alvo, o máximo):"), sbMinutos);
    form_->addRow(QStringLiteral("&Bits:"), edBits);

    btIniciar = new QPushButton(QStringLiteral("&Iniciar"), this);
    btParar = new QPushButton(QStringLiteral("Pa&rar"), this);
    btParar->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btIniciar);
    buttons->addWidget(btParar);
    buttons->addStretch(1);

    lvPortas = new QTreeWidget(this);
    lvPortas->setAccessibleName(QStringLiteral("Resultados por porta"));
    lvPortas->setRootIsDecorated(false);
    lvPortas->setColumnCount(kColumns);
    lvPortas->setHeaderLabels(
        {QStringLiteral("Porta"), QStringLiteral("Situação"), QStringLiteral("Bits comparados"),
         QStringLiteral("Erros de bit"), QStringLiteral("BER"), QStringLiteral("Provado (95 %)"),
         QStringLiteral("Perdidos"), QStringLiteral("Extras"), QStringLiteral("Deslizes"),
         QStringLiteral("Erros do driver"), QStringLiteral("Tempo até o alvo")});
    lvPortas->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lbResultado = new QLabel(this);
    lbResultado->setWordWrap(true);
    lbResultado->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lbResultado->setAccessibleName(QStringLiteral("Resultado"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(about);
    layout->addLayout(form_);
    layout->addLayout(buttons);
    layout->addWidget(lvPortas, 1);
    layout->addWidget(lbResultado);
    resize(900, 560);

    // Enables only the fields the chosen criterion uses. The time stays enabled for a target,
    // where it is the maximum, and is disabled only for a number of bits.
    const auto follow = [this] {
        const int until = cbCriterio->currentIndex();
        cbAlvo->setEnabled(until == 0);
        edBits->setEnabled(until == 2);
        sbMinutos->setEnabled(until != 2);
    };
    connect(cbCriterio, &QComboBox::currentIndexChanged, this, follow);
    // No index change has reached the lambda yet, so the first state is set by hand.
    follow();
    connect(btIniciar, &QPushButton::clicked, this, &LongTestWindow::start);
    connect(btParar, &QPushButton::clicked, this, &LongTestWindow::stop);
    fillPorts();
}

// The files of a report under way are finished first.
LongTestWindow::~LongTestWindow() = default;

void LongTestWindow::fillPorts() {
    const QString current = m_form.cbPorta->text().trimmed();
    QStringList names;
    for (int row = 0; row < m_form.cbPorta->count(); ++row)
        names << m_form.cbPorta->itemText(row).trimmed();
    // The main window's port may have been typed and be missing from its list; it is then put
    // first so that it can be tested too.
    if (!current.isEmpty() && !names.contains(current))
        names.prepend(current);
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        auto *item = new QListWidgetItem(name, lbPortas);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Only the main window's current port starts checked, since each further port needs a plug
        // of its own.
        item->setCheckState(name == current ? Qt::Checked : Qt::Unchecked);
    }
    cbTaxa->setCurrentText(QString::number(m_bench.lineSettings().lineRate()));
}

bool LongTestWindow::testing() const {
    for (const Run &run : m_runs)
        if (run.test->running())
            return true;
    return false;
}

// Reports count as well: a queued index still refers to m_runs, which start() would clear.
bool LongTestWindow::running() const {
    return testing() || writingReport();
}

bool LongTestWindow::writingReport() const {
    // Both parts are needed: the report being written has already left the queue, and the queue
    // can hold others behind it.
    return m_writing >= 0 || !m_toWrite.isEmpty();
}

// Tests come first and reports second, because each test that ends may add a report to the queue.
// Events are handled meanwhile so that the window's handlers can run.
void LongTestWindow::finishAll() {
    stop();
    while (testing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // reportWritten() frees the writer and starts the next report, so the loop ends once nothing
    // is being written and the queue is empty.
    while (writingReport()) {
        m_writer->wait(); // tells reportWritten, which starts the next
        QCoreApplication::processEvents();
    }
}

// All input is checked before the port is lent or the old runs are cleared, so a refused start
// leaves the last results in place.
void LongTestWindow::start() {
    if (running())
        return;
    QStringList ports;
    for (int row = 0; row < lbPortas->count(); ++row)
        if (lbPortas->item(row)->checkState() == Qt::Checked)
            ports << lbPortas->item(row)->text();
    if (ports.isEmpty()) {
        m_dialogs->message(QStringLiteral("Escolha ao menos uma porta."), kTitle,
                           QMessageBox::Warning);
        return;
    }
    bool ok = false;
    // Typed text is checked again here: `ok` is false for empty or non-numeric text, and zero or
    // less is refused as well.
    const qint32 rate = cbTaxa->currentText().trimmed().toInt(&ok);
    if (!ok || rate <= 0) {
        m_dialogs->message(QStringLiteral("Velocidade inválida: \"%1\". Escolha uma da lista ou "
                                          "digite um número de baud.")
                               .arg(cbTaxa->currentText()),
                           kTitle, QMessageBox::Warning);
        return;
    }
    engines::LongTestOptions base;
    base.until = engines::LongTestOptions::Until(cbCriterio->currentIndex());
    // The fallback of 1e-6 applies when no entry is selected and the index is -1.
    base.target = kTargets.value(cbAlvo->currentIndex(), 1e-6);
    // Widened before multiplying; 10 minutes become 600 seconds.
    base.seconds = qint64(sbMinutos->value()) * 60;
    // `ok` matters only for the bits criterion, so an unusable number in the disabled field does
    // not block the other two.
    base.bits = edBits->text().toLongLong(&ok);
    if (base.until == engines::LongTestOptions::Until::Bits && (!ok || base.bits <= 0)) {
        m_dialogs->message(QStringLiteral("Número de bits inválido: \"%1\".").arg(edBits->text()),
                           kTitle, QMessageBox::Warning);
        return;
    }
    base.openLine = openLine;
    base.settings = m_bench.lineSettings();
    // The other line settings stay those of the main window; the custom rate lets a typed speed be
    // used as well as a listed one.
    base.settings.baudRate = TComPort::brCustom;
    base.settings.customBaudRate = rate;

    // A port the main window holds is the test's while it runs, and is taken back after.
    m_reconnect = m_bench.port().connected() && ports.contains(m_bench.portName().trimmed());
    if (m_reconnect)
        m_bench.lendPort();

    // Rows and runs are cleared together so that row n always belongs to m_runs[n]. This also
    // destroys the previous tests.
    m_runs.clear();
    lvPortas->clear();
    for (const QString &port : std::as_const(ports)) {
        engines::LongTestOptions options = base;
        options.settings.port = port;
        Run run;
        run.test = std::make_unique<engines::LongTest>(options);
        run.report.started = QDateTime::currentDateTime();
        run.report.port = port;
        run.report.adapter = m_bench.portDescription(port);
        run.adapterSerial = m_bench.adapterSerial(port);
        run.report.settings =
            QStringLiteral("%1 baud, %2").arg(rate).arg(engines::frameText(options.settings));
        // The handlers keep the index and not a reference to `run`, which is a local moved into a
        // vector that may reallocate as it grows. The test itself stays at one address behind its
        // unique_ptr, so the connections survive the move.
        const int index = int(m_runs.size());
        connect(run.test.get(), &engines::LongTest::changed, this,
                [this, index] { showRow(index); });
        connect(run.test.get(), &engines::LongTest::ended, this, [this, index] { ended(index); });
        auto *item = new QTreeWidgetItem(lvPortas, {port, QStringLiteral("Em andamento")});
        item->setData(kPorta, Qt::AccessibleTextRole, port);
        m_runs.push_back(std::move(run));
    }
    btIniciar->setEnabled(false);
    btParar->setEnabled(true);
    lbResultado->setText(QStringLiteral("Em andamento…"));
    // A separate loop, after all rows and runs exist and the buttons are set, because the handlers
    // look up their row and run by index as soon as a test signals.
    for (Run &run : m_runs)
        run.test->start();
}

// Leaves the buttons alone: ended() resets them once no test is running.
void LongTestWindow::stop() {
    for (Run &run : m_runs)
        run.test->stop();
}

void LongTestWindow::showRow(int index) {
    QTreeWidgetItem *item = lvPortas->topLevelItem(index);
    // Both lookups are checked, since the row and the run live in separate containers.
    if (!item || index >= int(m_runs.size()))
        return;
    const engines::LongTestFigures f = m_runs[size_t(index)].test->figures();
    const prbs::Counts &c = f.counts;
    item->setText(kSituacao, engines::LongTest::verdictText(f));
    item->setText(kBits, QString::number(c.bitsCompared));
    item->setText(kErros, QString::number(c.bitErrors));
    item->setText(kBer, errorrate::rateText(f.ber));
    // With no bits compared nothing is proved, so the cell stays empty instead of showing a limit.
    item->setText(kProvado, c.bitsCompared > 0 ? QStringLiteral("≤ ") + errorrate::rateText(f.upper)
                                               : QString());
    item->setText(kPerdidos, QString::number(c.bytesLost));
    item->setText(kExtras, QString::number(c.bytesExtra));
    item->setText(kDeslizes, QString::number(c.slips));
    // One total for framing, parity and overrun errors.
    item->setText(kDriver, QString::number(f.errors.frame + f.errors.parity + f.errors.overrun));
    // Empty when the test gives no estimate.
    item->setText(kRestante, f.secondsToTarget ? durationText(*f.secondsToTarget) : QString());
    // A screen reader reads the row as one line.
    item->setData(kPorta, Qt::AccessibleTextRole,
                  QStringLiteral("%1: %2, %3 bits, %4 erros de bit")
                      .arg(f.port, item->text(kSituacao))
                      .arg(c.bitsCompared)
                      .arg(c.bitErrors));
}

// Completes the report before queueing it, because writeNext() may hand it to the writer at once.
// The main window's port is returned only when the last test has ended.
void LongTestWindow::ended(int index) {
    showRow(index);
    Run &run = m_runs[size_t(index)];
    const engines::LongTestFigures f = run.test->figures();
    guided::Report &report = run.report;
    // Keeps the last part of a path: "/dev/ttyUSB0" becomes "ttyUSB0", while "COM3" is unchanged.
    report.header.serie = QFileInfo(f.port).fileName();
    report.scriptName = kTitle;
    report.equipment = kTitle;
    report.version = QStringLiteral(TESTESERIAL_VERSION);
    report.ended = QDateTime::currentDateTime();
    report.steps = {engines::LongTest::stepRecord(f, run.test->options())};
    report.result = guided::overallResult(report.steps, false);
    // A pending verdict means the test ended without deciding, so the report carries the reason as
    // its interruption.
    if (f.verdict == guided::Verdict::Pending)
        report.interruption = f.reason;
    // Assigned before the report is queued, since reportWritten() appends its lines after this
    // one.
    run.lines = {f.port + QStringLiteral(": ") + engines::LongTest::verdictText(f)};
    // Without a folder function no report is written, and no history record is made either, as
    // that happens in reportWritten().
    if (m_reportsFolder) {
        m_toWrite << index;
        writeNext();
    }
    showResult();
    // While another port is still being tested the buttons and the lent port stay as they are.
    if (testing())
        return;
    btIniciar->setEnabled(true);
    btParar->setEnabled(false);
    if (m_reconnect) {
        m_reconnect = false;
        // The port may have been connected again in the meantime; it is then left alone.
        if (!m_bench.port().connected())
            m_bench.takePortBack();
    }
}

void LongTestWindow::writeNext() {
    // Called both when a test ends and when a report is done; this check keeps it to one report at
    // a time. If ports 0, 1 and 2 end together, 0 is written while 1 and 2 wait in that order.
    if (m_writing >= 0 || m_toWrite.isEmpty())
        return;
    m_writing = m_toWrite.takeFirst();
    // The folder is asked for at each report, so a change made during a test applies to the
    // reports that follow.
    m_writer->start(m_reportsFolder(), m_runs[size_t(m_writing)].report);
}

void LongTestWindow::reportWritten(const reports::WriteOutcome &outcome) {
    const int index = m_writing;
    // Freed before anything else, or the writeNext() at the end would find the writer busy and the
    // queue would stand still.
    m_writing = -1;
    if (index < 0 || index >= int(m_runs.size()))
        return;
    Run &run = m_runs[size_t(index)];
    if (outcome.ok) {
        run.reportPath = outcome.htmlPath;
        run.lines << QStringLiteral("Relatório: ") + QDir::toNativeSeparators(outcome.htmlPath);
    } else {
        run.lines << QStringLiteral("O relatório não foi gravado: ") + outcome.error;
    }
    // Made even when writing failed; the record's htmlPath is then empty.
    history::TestRecord record = history::newRecord(history::Kind::LongLineTest, run.report);
    record.adapterSerial = run.adapterSerial;
    record.htmlPath = run.reportPath;
    // The callback finds its run by index, not through the local reference, so it does not depend
    // on this call's variables.
    recordTest(
        m_form, record, this,
        [this, index](const QString &line) {
            m_runs[size_t(index)].lines << line;
            showResult();
        },
        m_dialogs, kTitle, [] { return false; });
    showResult();
    writeNext();
}

void LongTestWindow::showResult() {
    QStringList text;
    // The text is rebuilt from all finished runs each time, so ports appear in row order whichever
    // ended first.
    for (const Run &run : m_runs)
        if (run.test->finished())
            text << run.lines.join(u'\n');
    if (testing())
        text << QStringLiteral("Em andamento…");
    lbResultado->setText(text.join(u'\n'));
}

void LongTestWindow::closeEvent(QCloseEvent *event) {
    // Does not wait for the tests or their reports, as finishAll() does.
    stop();
    event->accept();
}
