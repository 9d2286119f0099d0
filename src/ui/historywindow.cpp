/*
 * Lists recorded tests, filters them, charts them, and exports or imports them, from the bench's
 * own database or the workshop's server. applyFilter() reads the controls through filter() and
 * keeps the result in m_applied; the list, the CSV, the charts and their heading work from that
 * copy, so they agree with one another. useSource() opens the database under one of the window's
 * two connection names, and it is then looked up by that name. A newly applied filter marks the
 * charts stale, and they are queried again when their page is seen or an export needs them.
 */
#include "ui/historywindow.h"

#include "core/reporttext.h"
#include "history/csvimport.h"
#include "history/databases.h"
#include "history/recorder.h"
#include "history/sqlerrors.h"
#include "history/store.h"
#include "reports/reportwriter.h"
#include "ui/dialogs.h"
#include "ui/historymodel.h"
#include "ui/placement.h"
#include "ui/uSerial.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Histórico");
// The size wanted without the frame; placeBesideMain() cuts it down on a smaller screen.
const QSize kPreferredSize(1060, 660);
// More bars than this make no chart a person reads: the rest is told under it.
constexpr int kMaxBars = 30;
// How long typing may pause before the list follows it.
constexpr int kTypingPauseMs = 300;

const QColor kYieldColour(0x2e, 0x7d, 0x32);
const QColor kFailureColour(0xc6, 0x28, 0x28);

QLocale brazil() {
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

// Groups digits the Brazilian way whatever the system's locale: 12345 reads "12.345".
QString number(qint64 value) {
    return brazil().toString(value);
}

QString countText(qint64 count) {
    if (count == 0)
        return QStringLiteral("Nenhum teste encontrado");
    if (count == 1)
        return QStringLiteral("1 teste");
    return QStringLiteral("%1 testes").arg(number(count));
}

// Turns "2026-03-05" into "05/03/2026". Text that is no ISO date comes back unchanged, so a chart
// label is never lost.
QString dayText(const QString &isoDay) {
    const QDate day = QDate::fromString(isoDay, Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : isoDay;
}

// With 40 units, 38 of them in firstPass, 45 tests and a yield() of 0.95, this gives "95,0% (38 de
// 40 unidades) · 45 testes". With no units there is no rate to show, so only the tests are
// counted.
QString yieldNumbers(const history::YieldRow &row) {
    const QString tests = row.tests == 1 ? QStringLiteral("1 teste")
                                         : QStringLiteral("%1 testes").arg(number(row.tests));
    if (row.units == 0)
        return QStringLiteral("sem primeiros testes · %1").arg(tests);
    return QStringLiteral("%1% (%2 de %3 %4) · %5")
        .arg(brazil().toString(100.0 * row.yield(), 'f', 1), number(row.firstPass),
             number(row.units),
             row.units == 1 ? QStringLiteral("unidade") : QStringLiteral("unidades"), tests);
}

// The value stays a fraction, 0.95 and not 95, to go with the 1.0 that the yield charts are given.
ChartBar yieldBar(const QString &label, const history::YieldRow &row) {
    return {label, row.yield(), yieldNumbers(row)};
}

// The buddy is what the label's mnemonic letter moves the focus to, since a line edit or combo box
// has none of its own.
QLabel *labelFor(const QString &text, QWidget *buddy, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// A label a screen reader finds by its name, reading what it says in its description.
void setSaid(QLabel *label, const QString &text) {
    label->setText(text);
    label->setAccessibleDescription(text);
}

} // namespace

HistoryWindow::HistoryWindow(TForm1 &form, std::shared_ptr<Dialogs> dialogs,
                             std::function<QString()> reportsFolder, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_dialogs(std::move(dialogs)),
      m_reportsFolder(std::move(reportsFolder)), m_model(new HistoryModel(this)),
      m_typing(new QTimer(this)) {
    // Each window's own names: two windows, or the recorder's thread, never share one.
    static int windows = 0;
    // The counter and the object's address, in hexadecimal, make the base of both connection
    // names; the suffixes below tell the bench's from the workshop's.
    const QString base = QStringLiteral("historico-janela-%1-%2")
                             .arg(++windows)
                             .arg(reinterpret_cast<quintptr>(this), 0, 16);
    m_benchName = base + QStringLiteral("-bancada");
    m_workshopName = base + QStringLiteral("-oficina");
    setWindowTitle(kTitle);
    // Closing destroys the window, and with it both connections, so nobody may keep a plain
    // pointer to it past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    // Single shot, so that each start() during typing puts the deadline off and only the last key
    // leads to a query.
    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingPauseMs);
    connect(m_typing, &QTimer::timeout, this, &HistoryWindow::applyFilter);
    if (m_form.hasHistory()) {
        history::Service &service = m_form.history();
        // The signal tells only of later changes, so the present count is shown by hand first.
        showPending(service.pending());
        connect(&service, &history::Service::pendingChanged, this, &HistoryWindow::showPending);
    }
    // If the bench's database doesn't open, the window still comes up, with an empty list and the
    // reason in the status line.
    if (useSource(Source::Bench))
        applyFilter();
}

// Both names are closed, because changing the source doesn't close the connection left behind. The
// model, a child destroyed later, holds only a name and no query.
HistoryWindow::~HistoryWindow() {
    history::closeConnection(m_benchName);
    history::closeConnection(m_workshopName);
}

// Makes every control and then connects them. It has to run before useSource() and applyFilter(),
// which write to the labels and read the fields made here.
void HistoryWindow::buildControls() {
    cbBanco = new QComboBox(this);
    cbBanco->setAccessibleName(QStringLiteral("Banco de dados"));
    cbBanco->addItem(QStringLiteral("Esta bancada"));
    // The workshop is offered only when Config.ini has a server for it. It must stay the second
    // item: sourceChosen() takes index 1 for the workshop.
    if (readWorkshopServer(m_form.configPath()).configured())
        cbBanco->addItem(QStringLiteral("Oficina"));
    cbBanco->setEnabled(cbBanco->count() > 1);
    lbPendentes = new QLabel(this);
    lbPendentes->setAccessibleName(QStringLiteral("Envio ao servidor"));
    lbPendentes->setTextFormat(Qt::PlainText);

    const auto textBox = [this](const QString &name) {
        auto *edit = new QLineEdit(this);
        edit->setAccessibleName(name);
        edit->setClearButtonEnabled(true);
        edit->setMaxLength(255);
        return edit;
    };
    edSerie = textBox(QStringLiteral("Nº de série"));
    edModelo = textBox(QStringLiteral("Modelo"));
    edOperador = textBox(QStringLiteral("Operador"));
    edBancada = textBox(QStringLiteral("Bancada"));
    cbResultado = new QComboBox(this);
    cbResultado->setAccessibleName(QStringLiteral("Resultado"));
    cbResultado->addItem(QStringLiteral("Todos"));
    for (guided::Result r : {guided::Result::Aprovado, guided::Result::Reprovado,
                             guided::Result::Incompleto, guided::Result::Interrompido})
        cbResultado->addItem(guided::resultText(r), guided::resultText(r));
    // The dates are only a suggestion, the last 30 days, until their boxes are ticked: filter()
    // leaves out the date of an unticked box.
    const QDate today = QDate::currentDate();
    ckDe = new QCheckBox(QStringLiteral("&De:"), this);
    ckDe->setAccessibleName(QStringLiteral("De"));
    edDe = new QDateEdit(today.addDays(-30), this);
    edDe->setAccessibleName(QStringLiteral("Data inicial"));
    ckAte = new QCheckBox(QStringLiteral("At&é:"), this);
    ckAte->setAccessibleName(QStringLiteral("Até"));
    edAte = new QDateEdit(today, this);
    edAte->setAccessibleName(QStringLiteral("Data final"));
    for (QDateEdit *edit : {edDe, edAte}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edit->setEnabled(false);
    }
    btFiltrar = new QPushButton(QStringLiteral("&Filtrar"), this);
    btFiltrar->setAccessibleName(QStringLiteral("Filtrar"));
    btLimpar = new QPushButton(QStringLiteral("&Limpar filtro"), this);
    btLimpar->setAccessibleName(QStringLiteral("Limpar filtro"));
    lbSerie = new QLabel(this);
    lbSerie->setTextFormat(Qt::PlainText);
    lbSerie->setAccessibleName(QStringLiteral("Histórico do nº de série"));
    // Hidden until applyFilter() applies an exact serial number.
    lbSerie->hide();

    auto *filters = new QGridLayout;
    filters->addWidget(labelFor(QStringLiteral("Ban&co de dados:"), cbBanco, this), 0, 0);
    filters->addWidget(cbBanco, 0, 1);
    filters->addWidget(lbPendentes, 0, 2, 1, 6);
    filters->addWidget(labelFor(QStringLiteral("Nº de &série:"), edSerie, this), 1, 0);
    filters->addWidget(edSerie, 1, 1);
    filters->addWidget(labelFor(QStringLiteral("&Modelo:"), edModelo, this), 1, 2);
    filters->addWidget(edModelo, 1, 3);
    filters->addWidget(labelFor(QStringLiteral("&Operador:"), edOperador, this), 1, 4);
    filters->addWidget(edOperador, 1, 5);
    filters->addWidget(labelFor(QStringLiteral("&Bancada:"), edBancada, this), 1, 6);
    filters->addWidget(edBancada, 1, 7);
    filters->addWidget(labelFor(QStringLiteral("&Resultado:"), cbResultado, this), 2, 0);
    filters->addWidget(cbResultado, 2, 1);
    auto *dates = new QHBoxLayout;
    dates->addWidget(ckDe);
    dates->addWidget(edDe);
    dates->addSpacing(12);
    dates->addWidget(ckAte);
    dates->addWidget(edAte);
    dates->addStretch(1);
    filters->addLayout(dates, 2, 2, 1, 4);
    auto *apply = new QHBoxLayout;
    apply->addStretch(1);
    apply->addWidget(btFiltrar);
    apply->addWidget(btLimpar);
    filters->addLayout(apply, 2, 6, 1, 2);
    // The odd columns hold the fields and take the spare width; the labels in the even ones keep
    // their size.
    for (int column : {1, 3, 5, 7})
        filters->setColumnStretch(column, 1);

    // The list.
    pgTestes = new QWidget(this);
    lbContagem = new QLabel(pgTestes);
    lbContagem->setAccessibleName(QStringLiteral("Testes encontrados"));
    tvTestes = new QTableView(pgTestes);
    tvTestes->setAccessibleName(QStringLiteral("Testes"));
    tvTestes->setModel(m_model);
    tvTestes->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvTestes->setSelectionMode(QAbstractItemView::SingleSelection);
    tvTestes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTestes->setAlternatingRowColors(true);
    tvTestes->setWordWrap(false);
    tvTestes->verticalHeader()->hide();
    tvTestes->verticalHeader()->setDefaultSectionSize(tvTestes->fontMetrics().height() + 6);
    tvTestes->horizontalHeader()->setStretchLastSection(true);
    tvTestes->horizontalHeader()->setHighlightSections(false);
    // Widths fixed once: measuring every row fetched would cost more the further one scrolls.
    const QFontMetrics metrics = tvTestes->fontMetrics();
    // One sample text for each column, in the order of HistoryModel::Column from DateTime to
    // Operator. Bench has none because the last section stretches. A column added to the enum
    // needs its sample at the same place here.
    const int sample[] = {metrics.horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")),
                          metrics.horizontalAdvance(QStringLiteral("DT200-2026-000000")),
                          metrics.horizontalAdvance(QStringLiteral("Modelo-0000")),
                          metrics.horizontalAdvance(QStringLiteral("Display Multilinhas")),
                          metrics.horizontalAdvance(QStringLiteral("Interrompido")),
                          metrics.horizontalAdvance(QStringLiteral("Tentativa")),
                          metrics.horizontalAdvance(QStringLiteral("Operador da oficina"))};
    for (int column = 0; column < int(std::size(sample)); ++column)
        tvTestes->setColumnWidth(column, sample[column] + 16);
    // Lets eventFilter() see Enter before the table does.
    tvTestes->installEventFilter(this);
    btAbrir = new QPushButton(QStringLiteral("&Abrir relatório"), pgTestes);
    btAbrir->setAccessibleName(QStringLiteral("Abrir relatório"));
    btHistoricoSerie = new QPushButton(QStringLiteral("&Histórico do nº de série"), pgTestes);
    btHistoricoSerie->setAccessibleName(QStringLiteral("Histórico do nº de série"));
    btExportarCsv = new QPushButton(QStringLiteral("E&xportar CSV…"), pgTestes);
    btExportarCsv->setAccessibleName(QStringLiteral("Exportar CSV…"));
    btImportar = new QPushButton(QStringLiteral("Im&portar relatorios.csv…"), pgTestes);
    btImportar->setAccessibleName(QStringLiteral("Importar relatorios.csv…"));
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(btAbrir);
    listButtons->addWidget(btHistoricoSerie);
    listButtons->addStretch(1);
    listButtons->addWidget(btExportarCsv);
    listButtons->addWidget(btImportar);
    auto *list = new QVBoxLayout(pgTestes);
    list->addWidget(lbContagem);
    list->addWidget(tvTestes, 1);
    list->addLayout(listButtons);

    // The statistics.
    pgEstatisticas = new QWidget(this);
    cbPeriodo = new QComboBox(pgEstatisticas);
    cbPeriodo->setAccessibleName(QStringLiteral("Agrupar por"));
    cbPeriodo->addItem(QStringLiteral("Dia"));
    cbPeriodo->addItem(QStringLiteral("Semana"));
    btExportarPng = new QPushButton(QStringLiteral("Exportar P&NG…"), pgEstatisticas);
    btExportarPng->setAccessibleName(QStringLiteral("Exportar PNG…"));
    btExportarPdf = new QPushButton(QStringLiteral("Exportar &PDF…"), pgEstatisticas);
    btExportarPdf->setAccessibleName(QStringLiteral("Exportar PDF…"));
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto *charts = new QWidget;
    chModelos = new BarChart(charts);
    chPeriodos = new BarChart(charts);
    chPassos = new BarChart(charts);
    // Named before they are first drawn: a screen reader finds them by their titles.
    chModelos->setChart(
        {QStringLiteral("Rendimento na primeira passagem por modelo"), {}, 1.0, kYieldColour, {}});
    chPeriodos->setChart(
        {QStringLiteral("Rendimento na primeira passagem por dia"), {}, 1.0, kYieldColour, {}});
    // Failures are counts, with no natural top as a fraction has, so this chart gets 0 where the
    // yield charts get 1.0.
    chPassos->setChart({QStringLiteral("Passos que mais falham"), {}, 0, kFailureColour, {}});
    auto *chartColumn = new QVBoxLayout(charts);
    chartColumn->addWidget(chModelos);
    chartColumn->addWidget(chPeriodos);
    chartColumn->addWidget(chPassos);
    chartColumn->addStretch(1);
    auto *scroll = new QScrollArea(pgEstatisticas);
    scroll->setWidgetResizable(true);
    scroll->setWidget(charts);
    // Lets the keyboard reach the charts and scroll them, as nothing inside the area is set up
    // here to take the focus.
    scroll->setFocusPolicy(Qt::StrongFocus);
    scroll->setAccessibleName(QStringLiteral("Gráficos"));
    auto *statsTop = new QHBoxLayout;
    statsTop->addWidget(labelFor(QStringLiteral("A&grupar por:"), cbPeriodo, pgEstatisticas));
    statsTop->addWidget(cbPeriodo);
    statsTop->addStretch(1);
    statsTop->addWidget(btExportarPng);
    statsTop->addWidget(btExportarPdf);
    auto *stats = new QVBoxLayout(pgEstatisticas);
    stats->addLayout(statsTop);
    stats->addWidget(scroll, 1);

    tabs = new QTabWidget(this);
    tabs->setAccessibleName(QStringLiteral("Páginas do histórico"));
    tabs->addTab(pgTestes, QStringLiteral("&Testes"));
    tabs->addTab(pgEstatisticas, QStringLiteral("Estatíst&icas"));

    lbEstado = new QLabel(this);
    lbEstado->setAccessibleName(QStringLiteral("Estado"));
    // Errors and paths are shown here; as plain text, a "<" in them isn't read as markup.
    lbEstado->setTextFormat(Qt::PlainText);
    lbEstado->setWordWrap(true);
    btFechar = new QPushButton(QStringLiteral("Fechar"), this);
    btFechar->setAccessibleName(QStringLiteral("Fechar"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lbEstado, 1);
    bottom->addWidget(btFechar);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(lbSerie);
    layout->addWidget(tabs, 1);
    layout->addLayout(bottom);

    // Each call places the second widget right after the first, so the chain has to be built from
    // its start to its end, in this order.
    setTabOrder(cbBanco, edSerie);
    setTabOrder(edSerie, edModelo);
    setTabOrder(edModelo, edOperador);
    setTabOrder(edOperador, edBancada);
    setTabOrder(edBancada, cbResultado);
    setTabOrder(cbResultado, ckDe);
    setTabOrder(ckDe, edDe);
    setTabOrder(edDe, ckAte);
    setTabOrder(ckAte, edAte);
    setTabOrder(edAte, btFiltrar);
    setTabOrder(btFiltrar, btLimpar);
    setTabOrder(btLimpar, tabs);

    // activated comes only from the operator's choice, not from setCurrentIndex(), so
    // sourceChosen() can put the box back to the bench without calling itself.
    connect(cbBanco, &QComboBox::activated, this, [this] { sourceChosen(); });
    for (QLineEdit *edit : {edSerie, edModelo, edOperador, edBancada}) {
        // textEdited, unlike textChanged, stays silent on setText() and clear(). That lets the
        // code fill or empty the fields without starting the timer or dropping m_exactSerie.
        connect(edit, &QLineEdit::textEdited, this, [this] { filterEdited(); });
        // Enter doesn't wait for the pause.
        connect(edit, &QLineEdit::returnPressed, this, [this] { applyFilter(); });
    }
    // Typing another number leaves the unit's history for the search by part of the number.
    connect(edSerie, &QLineEdit::textEdited, this, [this] { m_exactSerie = false; });
    connect(cbResultado, &QComboBox::activated, this, [this] { applyFilter(); });
    // toggled also fires when the code unticks the box, which starts the typing timer. The methods
    // that do so end in applyFilter(), which stops it again.
    connect(ckDe, &QCheckBox::toggled, this, [this](bool on) {
        edDe->setEnabled(on);
        filterEdited();
    });
    connect(ckAte, &QCheckBox::toggled, this, [this](bool on) {
        edAte->setEnabled(on);
        filterEdited();
    });
    connect(edDe, &QDateEdit::dateChanged, this, [this] { filterEdited(); });
    connect(edAte, &QDateEdit::dateChanged, this, [this] { filterEdited(); });
    connect(btFiltrar, &QPushButton::clicked, this, [this] { applyFilter(); });
    // The fields are emptied first and the filter applied once at the end, so the list is queried
    // a single time.
    connect(btLimpar, &QPushButton::clicked, this, [this] {
        for (QLineEdit *edit : {edSerie, edModelo, edOperador, edBancada})
            edit->clear();
        cbResultado->setCurrentIndex(0);
        ckDe->setChecked(false);
        ckAte->setChecked(false);
        m_exactSerie = false;
        applyFilter();
    });
    connect(tvTestes, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.column() == HistoryModel::SerialNumber)
            showSerialHistory(m_model->test(index.row()).serie);
        else
            openReport(index.row());
    });
    // setModel() must have run by now, since it creates the selection model connected here.
    connect(tvTestes->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { updateButtons(); });
    // A reset drops the current row without currentRowChanged being emitted, so the buttons need
    // this signal as well.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateButtons(); });
    // Rows fetched earlier stay in the list; only the status line tells that it is cut short.
    connect(m_model, &HistoryModel::fetchFailed, this, [this](const QString &error) {
        showStatus(QStringLiteral("Não foi possível ler mais testes: %1").arg(error));
    });
    connect(btAbrir, &QPushButton::clicked, this, [this] {
        if (const int row = currentRow(); row >= 0)
            openReport(row);
    });
    connect(btHistoricoSerie, &QPushButton::clicked, this, [this] {
        if (const int row = currentRow(); row >= 0)
            showSerialHistory(m_model->test(row).serie);
    });
    connect(btExportarCsv, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(btImportar, &QPushButton::clicked, this, [this] { importCsv(); });
    connect(cbPeriodo, &QComboBox::activated, this, [this] { refreshStatistics(); });
    // Charts cost three queries, so a filter applied while the list is on show only marks them
    // stale, and they are drawn on coming here.
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        if (tabs->currentWidget() == pgEstatisticas && m_statisticsStale)
            refreshStatistics();
    });
    connect(btExportarPng, &QPushButton::clicked, this, [this] { exportPng(); });
    connect(btExportarPdf, &QPushButton::clicked, this, [this] { exportPdf(); });
    connect(btFechar, &QPushButton::clicked, this, &QWidget::close);
    // A plain QWidget, unlike a QDialog, doesn't close on Escape by itself.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    updateButtons();
}

// The name for the source in use. The connection may be missing after a failed opening, so callers
// check QSqlDatabase::contains() before they read.
QString HistoryWindow::connectionName() const {
    return m_source == Source::Workshop ? m_workshopName : m_benchName;
}

// Opens the source's database and makes it the current one. On failure the connection is removed,
// the list emptied and the reason left in the status line, while m_source keeps its old value. On
// success the caller still has to run applyFilter() to fill the list.
bool HistoryWindow::useSource(Source source) {
    history::Opened opened;
    if (source == Source::Bench) {
        opened = history::openLocal(m_benchName, history::localPathBeside(m_form.configPath()));
    } else {
        const WorkshopServer server = readWorkshopServer(m_form.configPath());
        // The password the history service holds is tried first. If it has none, the server is
        // tried with an empty one, and the operator is asked only when the answer is that a
        // password is wanted.
        QString password = m_form.hasHistory() ? m_form.history().password() : QString();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        opened = history::openServer(m_workshopName, server, password);
        // Restored before the password is asked for, so the box doesn't come up under the wait
        // cursor.
        QApplication::restoreOverrideCursor();
        if (password.isEmpty() && opened.wantsPassword()) {
            // The failed connection goes first, so the second attempt finds its name free.
            history::closeConnection(m_workshopName);
            password = m_dialogs->password(kTitle,
                                           QStringLiteral("Senha do usuário \"%1\" no servidor %2:")
                                               .arg(server.user, server.host));
            // With no password given, `opened` still holds the first failure, and that is what
            // gets reported below.
            if (!password.isEmpty()) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                opened = history::openServer(m_workshopName, server, password);
                QApplication::restoreOverrideCursor();
            }
        }
    }
    // Removing the connection is what lets contains() tell the other methods that there is nothing
    // to read.
    if (!opened.ok) {
        history::closeConnection(source == Source::Bench ? m_benchName : m_workshopName);
        m_model->clear();
        setSaid(lbContagem, QString());
        showStatus(opened.error);
        return false;
    }
    m_source = source;
    showStatus(QString());
    return true;
}

void HistoryWindow::sourceChosen() {
    const Source wanted = cbBanco->currentIndex() == 1 ? Source::Workshop : Source::Bench;
    // Choosing the source already on show does nothing while its connection exists. If its opening
    // had failed, the same choice tries again.
    if (wanted == m_source && QSqlDatabase::contains(connectionName()))
        return;
    if (useSource(wanted)) {
        applyFilter();
        return;
    }
    if (wanted == Source::Bench)
        return; // useSource said why
    // The server could not be reached: the bench's own history stays on show.
    const QString why = lbEstado->text();
    cbBanco->setCurrentIndex(0);
    if (useSource(Source::Bench))
        applyFilter();
    // Said after the bench's list is back, or applyFilter() would have cleared it.
    showStatus(why);
    m_dialogs->message(why, kTitle, QMessageBox::Warning);
}

// Reads the controls into a filter without applying it. Typed text is trimmed, but an exact serial
// number is taken as it stands: it came from a recorded test and has to match it with any spaces
// it has. A date whose box isn't ticked stays invalid, which means no limit on that side.
history::Filter HistoryWindow::filter() const {
    history::Filter filter;
    filter.serie = m_exactSerie ? edSerie->text() : edSerie->text().trimmed();
    filter.serieExact = m_exactSerie;
    filter.modelo = edModelo->text().trimmed();
    filter.operador = edOperador->text().trimmed();
    filter.bancada = edBancada->text().trimmed();
    filter.resultado = cbResultado->currentData().toString();
    if (ckDe->isChecked())
        filter.from = edDe->date();
    if (ckAte->isChecked())
        filter.to = edAte->date();
    return filter;
}

// Restarts the pause: three keys typed 100 ms apart give one query, 300 ms after the third.
void HistoryWindow::filterEdited() {
    m_typing->start();
}

// Fixes the filter in m_applied and brings the list, the count, the status line and, if they are
// on show, the charts into line with it.
void HistoryWindow::applyFilter() {
    // A pause still running would only apply the same filter a second time.
    m_typing->stop();
    m_applied = filter();
    lbSerie->setVisible(m_applied.serieExact);
    if (m_applied.serieExact)
        setSaid(lbSerie, QStringLiteral("Histórico completo do nº de série %1: todos os testes "
                                        "e retestes, do mais novo ao mais antigo.")
                             .arg(m_applied.serie));
    // Without a connection there is nothing to query, and the reason useSource() gave stays in the
    // status line.
    if (!QSqlDatabase::contains(connectionName())) {
        m_model->clear();
        return;
    }
    QString error;
    if (m_model->load(connectionName(), m_applied, &error)) {
        showCount();
        showStatus(QString());
        // The first row becomes current, so Enter and the buttons work at once.
        if (m_model->rowCount() > 0)
            tvTestes->setCurrentIndex(m_model->index(0, 0));
        // Only a search of the bench with no restriction at all proves its history empty. With any
        // field set, the count's "Nenhum teste encontrado" is all that can be said.
        if (m_model->total() == 0 && m_source == Source::Bench && m_applied.serie.isEmpty() &&
            m_applied.modelo.isEmpty() && m_applied.operador.isEmpty() &&
            m_applied.bancada.isEmpty() && m_applied.resultado.isEmpty() &&
            !m_applied.from.isValid() && !m_applied.to.isValid())
            showStatus(QStringLiteral("O histórico desta bancada está vazio. Os testes de um "
                                      "relatorios.csv entram nele com \"Importar "
                                      "relatorios.csv…\"."));
    } else {
        setSaid(lbContagem, QString());
        showStatus(error);
    }
    // Set after a failed load too: m_applied has changed, so the charts no longer match it.
    m_statisticsStale = true;
    if (tabs->currentWidget() == pgEstatisticas)
        refreshStatistics();
    updateButtons();
}

void HistoryWindow::showCount() {
    setSaid(lbContagem, countText(m_model->total()));
}

// Shows one unit's tests and nothing else: the other restrictions are cleared first, or retests on
// another bench or date would be missing.
void HistoryWindow::showSerialHistory(const QString &serie) {
    for (QLineEdit *edit : {edModelo, edOperador, edBancada})
        edit->clear();
    cbResultado->setCurrentIndex(0);
    ckDe->setChecked(false);
    ckAte->setChecked(false);
    // `serie` may refer to a string inside the model's rows, so it has to be copied into the field
    // before applyFilter() replaces them.
    edSerie->setText(serie);
    // setText() above doesn't emit textEdited, so the flag isn't undone; the next key typed in the
    // field clears it.
    m_exactSerie = true;
    tabs->setCurrentWidget(pgTestes);
    applyFilter();
    tvTestes->setFocus();
}

// The table's current row, or -1 when there is none, as after a reset.
int HistoryWindow::currentRow() const {
    const QModelIndex index = tvTestes->currentIndex();
    return index.isValid() ? index.row() : -1;
}

// Opening and the unit's history need a current row. The CSV needs only matches, whether fetched
// or not; a total of -1, after a failure, disables it as 0 does.
void HistoryWindow::updateButtons() {
    const bool chosen = currentRow() >= 0;
    btAbrir->setEnabled(chosen);
    btHistoricoSerie->setEnabled(chosen);
    btExportarCsv->setEnabled(m_model->total() > 0);
}

void HistoryWindow::showStatus(const QString &text) {
    setSaid(lbEstado, text);
}

void HistoryWindow::showPending(int count) {
    setSaid(lbPendentes, history::Service::pendingText(count));
}

// Opens the report file the test names if it is still there, and otherwise builds the page again
// from the record in the database.
void HistoryWindow::openReport(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because test() refers into rows that a reload of the model throws away.
    const history::TestRow test = m_model->test(row);
    // Only a report page of ours goes to the viewer: a path in the database that names a
    // program or a script is never opened.
    const QFileInfo file(test.arquivo);
    // suffix() is what follows the last dot: "a.HTML" passes, "a.html.exe" doesn't. A path that
    // fails any of these checks isn't an error; the page is rebuilt below.
    if (!test.arquivo.isEmpty() &&
        file.suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 && file.isFile()) {
        showStatus(QString());
        m_dialogs->openDocument(file.absoluteFilePath());
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    QString error;
    // No record and no error text means the test is gone from the database; with a text, the
    // reading failed.
    const std::optional<history::TestRecord> record = history::loadTest(db, test.id, &error);
    if (!record) {
        m_dialogs->message(error.isEmpty() ? QStringLiteral("O teste não está mais no histórico.")
                                           : error,
                           kTitle, QMessageBox::Warning);
        return;
    }
    // Left for the viewer, which may read it after this window has closed.
    QTemporaryFile page(QDir::temp().filePath(
        QStringLiteral("relatorio-%1-XXXXXX.html").arg(reports::safeFileStem(test.serie))));
    page.setAutoRemove(false);
    const QByteArray html = reports::reportHtml(record->report).toUtf8();
    // A short write counts as a failure, as on a full disk. flush() brings out what is still
    // buffered, so its error shows here and not after the viewer was started.
    if (!page.open() || page.write(html) != html.size() || !page.flush()) {
        // Read before remove(), which may change the file's error.
        const QString why = page.errorString();
        // With automatic removal off, a half-written page has to be deleted by hand.
        page.remove();
        m_dialogs->message(
            QStringLiteral("Não foi possível gravar o relatório refeito do histórico: %1").arg(why),
            kTitle, QMessageBox::Warning);
        return;
    }
    // Closed before the viewer is given the name, which a temporary file keeps after closing.
    page.close();
    showStatus(test.arquivo.isEmpty()
                   ? QStringLiteral("Relatório refeito a partir do histórico.")
                   : QStringLiteral("O arquivo %1 não está mais lá; o relatório foi refeito a "
                                    "partir do histórico.")
                         .arg(QDir::toNativeSeparators(test.arquivo)));
    m_dialogs->openDocument(page.fileName());
}

// Asks where to save, starting in the reports folder. Without such a folder, or when it doesn't
// exist, the dialog starts in the home folder. The callers take an empty answer as cancelled.
QString HistoryWindow::saveTarget(const QString &caption, const QString &name,
                                  const QString &filter) {
    const QString folder = m_reportsFolder ? m_reportsFolder() : QString();
    const QString start =
        QDir(folder.isEmpty() || !QFileInfo(folder).isDir() ? QDir::homePath() : folder)
            .filePath(name);
    return m_dialogs->saveFileName(caption, start, filter);
}

// Exports all the tests m_applied finds, read from the database, and not just the pages scrolled
// so far.
void HistoryWindow::exportCsv() {
    const QString path = saveTarget(QStringLiteral("Exportar CSV"), QStringLiteral("historico.csv"),
                                    QStringLiteral("Planilha CSV (*.csv)"));
    if (path.isEmpty())
        return;
    // QSaveFile writes beside the target and replaces it only on commit(), so a failed export
    // leaves an earlier file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_dialogs->message(QStringLiteral("Não foi possível gravar %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()),
                           kTitle, QMessageBox::Warning);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    const history::ExportOutcome outcome = history::exportCsv(db, m_applied, file);
    // The order matters: commit() isn't reached when the export failed, so a partial file never
    // takes the target's place.
    const bool written = outcome.ok && file.commit();
    QApplication::restoreOverrideCursor();
    if (!written) {
        file.cancelWriting();
        // Either step may have failed: the export has its own text, and a failed commit leaves its
        // reason in the file.
        m_dialogs->message(QStringLiteral("Não foi possível exportar para %1: %2")
                               .arg(QDir::toNativeSeparators(path),
                                    outcome.ok ? file.errorString() : outcome.error),
                           kTitle, QMessageBox::Warning);
        return;
    }
    showStatus(QStringLiteral("%1 exportado(s) para %2.")
                   .arg(countText(outcome.count), QDir::toNativeSeparators(path)));
}

// Reads the chosen file whole and hands it to the import, then reports how many tests were taken,
// how many were already there and which lines could not be read.
void HistoryWindow::importCsv() {
    const QString folder = m_reportsFolder ? m_reportsFolder() : QString();
    const QString path =
        m_dialogs->openFileName(QStringLiteral("Importar relatorios.csv"),
                                QDir(folder).filePath(QString::fromLatin1(reports::kCsvFileName)),
                                QStringLiteral("relatorios.csv (*.csv);;Todos os arquivos (*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_dialogs->message(QStringLiteral("Não foi possível ler %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()),
                           kTitle, QMessageBox::Warning);
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    // Into the bench's own history, whichever database is on show.
    if (!QSqlDatabase::contains(m_benchName)) {
        // Reached when the bench's connection could not be opened before. A success here leaves it
        // open under the same name, so the bench can be read from then on.
        const history::Opened opened =
            history::openLocal(m_benchName, history::localPathBeside(m_form.configPath()));
        if (!opened.ok) {
            history::closeConnection(m_benchName);
            m_dialogs->message(opened.error, kTitle, QMessageBox::Warning);
            return;
        }
    }
    // Passed to the import. With a server configured and at least one test taken, the history's
    // flush() is called below.
    const bool queue = readWorkshopServer(m_form.configPath()).configured();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QSqlDatabase db = QSqlDatabase::database(m_benchName, false);
    const history::ImportOutcome outcome =
        history::importCsv(db, content, QFileInfo(path).absolutePath(), queue);
    QApplication::restoreOverrideCursor();
    if (!outcome.ok) {
        m_dialogs->message(QStringLiteral("Nada foi importado de %1: %2")
                               .arg(QDir::toNativeSeparators(path), outcome.error),
                           kTitle, QMessageBox::Warning);
        return;
    }
    QStringList lines{
        QStringLiteral("%1: %2 importado(s); %3 já estava(m) no histórico desta bancada.")
            .arg(QDir::toNativeSeparators(path), number(outcome.taken), number(outcome.skipped))};
    if (!outcome.unreadable.isEmpty()) {
        // Keeps the box to a readable height: with 25 unreadable lines, 20 are listed and the last
        // entry reads "… e mais 5."
        constexpr int kNamed = 20;
        lines << QStringLiteral("%1 linha(s) não puderam ser lidas:")
                     .arg(number(outcome.unreadable.size()));
        lines += outcome.unreadable.mid(0, kNamed);
        if (outcome.unreadable.size() > kNamed)
            lines << QStringLiteral("… e mais %1.").arg(number(outcome.unreadable.size() - kNamed));
    }
    const QString summary = lines.join(u'\n');
    if (queue && outcome.taken > 0)
        m_form.history().flush();
    // The workshop's list isn't changed by an import into the bench, so it isn't read again.
    if (m_source == Source::Bench)
        applyFilter();
    // After applyFilter(), which clears the status line.
    showStatus(lines.first());
    m_dialogs->message(summary, kTitle,
                       outcome.unreadable.isEmpty() ? QMessageBox::Information
                                                    : QMessageBox::Warning);
}

// Runs the three queries for m_applied and redraws the three charts. The texts under them tell an
// error, an empty result or what was left out.
void HistoryWindow::refreshStatistics() {
    // Returns with the stale flag still set, so the charts are tried again once there is a
    // connection.
    if (!QSqlDatabase::contains(connectionName()))
        return;
    // Cleared even if a query fails below: the charts then show the error and aren't queried again
    // just by coming back to the page.
    m_statisticsStale = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    const bool weeks = cbPeriodo->currentIndex() == 1;
    const history::YieldTable models = history::yieldByModel(db, m_applied);
    const history::YieldTable periods =
        history::yieldByPeriod(db, m_applied, weeks ? history::Period::Week : history::Period::Day);
    // One more than is drawn tells whether the chart leaves steps out.
    const history::StepTable steps = history::failingSteps(db, m_applied, kMaxBars + 1);
    QApplication::restoreOverrideCursor();
    const QString none = QStringLiteral("Nenhum teste guiado com este filtro.");

    Chart byModel{
        QStringLiteral("Rendimento na primeira passagem por modelo"), {}, 1.0, kYieldColour, {}};
    QList<history::YieldRow> modelRows = models.rows;
    if (modelRows.size() > kMaxBars) {
        // The models most tested, in the order of their names.
        std::stable_sort(modelRows.begin(), modelRows.end(),
                         [](const auto &a, const auto &b) { return a.tests > b.tests; });
        // The cut has to fall between the two sorts: by tests to choose which models stay, then by
        // name to order them. Of 45 models the 30 with most tests remain; in a tie the one that
        // came first is kept.
        modelRows = modelRows.mid(0, kMaxBars);
        std::stable_sort(modelRows.begin(), modelRows.end(),
                         [](const auto &a, const auto &b) { return a.group < b.group; });
        byModel.note = QStringLiteral("Os %1 modelos com mais testes, de %2.")
                           .arg(kMaxBars)
                           .arg(number(models.rows.size()));
    }
    for (const history::YieldRow &row : std::as_const(modelRows))
        byModel.bars << yieldBar(row.group.isEmpty() ? QStringLiteral("(sem modelo)") : row.group,
                                 row);
    // The error is looked at first, since a failed query may have no rows either and must not read
    // as "no tests".
    if (!models.ok)
        byModel.note = models.error;
    else if (models.rows.isEmpty())
        byModel.note = none;

    Chart byPeriod{weeks ? QStringLiteral("Rendimento na primeira passagem por semana")
                         : QStringLiteral("Rendimento na primeira passagem por dia"),
                   {},
                   1.0,
                   kYieldColour,
                   {}};
    // Takes the end of the list, which the note below calls the most recent: of 45 rows, mid(15)
    // leaves the last 30. With 12 rows the difference is -18, and qMax() makes it 0, so all stay.
    const QList<history::YieldRow> periodRows =
        periods.rows.mid(qMax<qsizetype>(0, periods.rows.size() - kMaxBars));
    // In both groupings the group is a day in ISO form; for weeks it is the day that names the
    // week.
    for (const history::YieldRow &row : periodRows)
        byPeriod.bars << yieldBar(weeks ? QStringLiteral("Semana de %1").arg(dayText(row.group))
                                        : dayText(row.group),
                                  row);
    if (!periods.ok)
        byPeriod.note = periods.error;
    else if (periods.rows.isEmpty())
        byPeriod.note = none;
    else if (periods.rows.size() > periodRows.size())
        byPeriod.note = QStringLiteral("As %1 %2 mais recentes, de %3.")
                            .arg(kMaxBars)
                            .arg(weeks ? QStringLiteral("semanas") : QStringLiteral("datas"))
                            .arg(number(periods.rows.size()));

    Chart bySteps{QStringLiteral("Passos que mais falham"), {}, 0, kFailureColour, {}};
    // Drops the extra row the query asked for, so 30 bars at most are drawn.
    for (const history::StepFailures &step : steps.rows.mid(0, kMaxBars))
        bySteps.bars << ChartBar{step.name, double(step.failures),
                                 step.failures == 1
                                     ? QStringLiteral("1 falha")
                                     : QStringLiteral("%1 falhas").arg(number(step.failures))};
    // A 31st row proves only that more steps failed, not how many, so the note gives no total as
    // the other two charts do.
    if (!steps.ok)
        bySteps.note = steps.error;
    else if (steps.rows.isEmpty())
        bySteps.note = QStringLiteral("Nenhum passo falhou nos testes guiados deste filtro.");
    else if (steps.rows.size() > kMaxBars)
        bySteps.note =
            QStringLiteral("Os %1 passos que mais falham; outros falharam menos.").arg(kMaxBars);

    chModelos->setChart(byModel);
    chPeriodos->setChart(byPeriod);
    chPassos->setChart(bySteps);
    // One reason fits the status line: the first failure in the order models, periods, steps. Each
    // chart still carries its own in its note. With no failure the line is cleared.
    const bool failed = !models.ok || !periods.ok || !steps.ok;
    showStatus(failed ? (models.ok ? (periods.ok ? steps.error : periods.error) : models.error)
                      : QString());
}

// Taken from the widgets, so an exported file holds the same bars and notes as the screen.
QList<Chart> HistoryWindow::charts() const {
    return {chModelos->chart(), chPeriodos->chart(), chPassos->chart()};
}

// Describes the exported charts in three lines: the database, the filter and the time. It reads
// m_applied and not the controls, which may already hold text not yet applied. A model "X" from 1
// March 2026 gives: Filtro: modelo com "X"; de 01/03/2026.
QString HistoryWindow::statisticsHeading() const {
    QStringList parts;
    const history::Filter &f = m_applied;
    if (f.serieExact)
        parts << QStringLiteral("nº de série %1").arg(f.serie);
    else if (!f.serie.isEmpty())
        parts << QStringLiteral("nº de série com \"%1\"").arg(f.serie);
    if (!f.modelo.isEmpty())
        parts << QStringLiteral("modelo com \"%1\"").arg(f.modelo);
    if (!f.operador.isEmpty())
        parts << QStringLiteral("operador com \"%1\"").arg(f.operador);
    if (!f.bancada.isEmpty())
        parts << QStringLiteral("bancada com \"%1\"").arg(f.bancada);
    if (!f.resultado.isEmpty())
        parts << QStringLiteral("resultado %1").arg(f.resultado);
    if (f.from.isValid())
        parts << QStringLiteral("de %1").arg(f.from.toString(QStringLiteral("dd/MM/yyyy")));
    if (f.to.isValid())
        parts << QStringLiteral("até %1").arg(f.to.toString(QStringLiteral("dd/MM/yyyy")));
    // One arg() call with the three texts fills them in a single pass, so a "%2" typed into a
    // filter isn't taken for a placeholder.
    return QStringLiteral("TesteSerial - Estatísticas do histórico (%1)\nFiltro: %2\nGerado em %3")
        .arg(cbBanco->currentText(),
             parts.isEmpty() ? QStringLiteral("todos os testes") : parts.join(QStringLiteral("; ")),
             QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
}

void HistoryWindow::exportPng() {
    exportCharts(QStringLiteral("Exportar PNG"), QStringLiteral("estatisticas.png"),
                 QStringLiteral("Imagem PNG (*.png)"), saveChartsPng);
}

void HistoryWindow::exportPdf() {
    exportCharts(QStringLiteral("Exportar PDF"), QStringLiteral("estatisticas.pdf"),
                 QStringLiteral("Documento PDF (*.pdf)"), saveChartsPdf);
}

// The common path of both exports; `save` does the writing, and returns false with the reason in
// `error`.
void HistoryWindow::exportCharts(const QString &caption, const QString &name,
                                 const QString &fileFilter, const ChartSaver &save) {
    // Stale charts would not match the heading, which is made from the newest m_applied.
    if (m_statisticsStale)
        refreshStatistics();
    const QString path = saveTarget(caption, name, fileFilter);
    if (path.isEmpty())
        return;
    QString error;
    if (!save(path, statisticsHeading(), charts(), &error)) {
        m_dialogs->message(QStringLiteral("Não foi possível gravar %1: %2")
                               .arg(QDir::toNativeSeparators(path), error),
                           kTitle, QMessageBox::Warning);
        return;
    }
    showStatus(QStringLiteral("Gráficos exportados para %1.").arg(QDir::toNativeSeparators(path)));
}

bool HistoryWindow::eventFilter(QObject *watched, QEvent *event) {
    // Enter on a test opens its report, as a double click does.
    if (watched == tvTestes && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && currentRow() >= 0) {
            openReport(currentRow());
            // Taken here, so the table doesn't act on the key as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sizes the window to fit the main window's screen and puts it beside the main window. Without a
// screen, size and place are left alone.
void HistoryWindow::placeBesideMain() {
    const QScreen *screen = m_form.screen();
    if (!screen)
        return;
    // Not shown yet, this window has no frame: the main window's stands for it.
    const QRect outer = m_form.frameGeometry();
    const QRect inner = m_form.geometry();
    // A main window of 816x639 outside and 800x600 inside gives a frame of 16x39.
    const QSize frame(outer.width() - inner.width(), outer.height() - inner.height());
    const QRect available = screen->availableGeometry();
    // The frame is taken off first, so the whole window fits: a free area of 1024x728 with that
    // frame leaves 1008x689, and the window becomes 1008x660.
    const QSize size = kPreferredSize.boundedTo(available.size() - frame);
    resize(size);
    // resize() sets the inside but move() places the frame's corner, so the position is worked out
    // with the frame added back.
    const QPoint at = placeBeside(available, outer, size + frame);
    move(at);
}

// Places the window on its first show only, so that hiding and showing it later leaves it where
// the operator put it.
void HistoryWindow::showEvent(QShowEvent *event) {
    if (!m_placed) {
        m_placed = true;
        placeBesideMain();
    }
    QWidget::showEvent(event);
}
