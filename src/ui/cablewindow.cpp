/*
 * Runs the cable self-test from its own window. start() gathers the ticked rates and the plug or
 * second port into cable::Options, borrows the port from the main window if it is connected there,
 * and hands over to a cable::CableTest. Its rowChanged signal fills the table through showRow();
 * finished() turns the outcome into a report, starts the writer and gives the port back.
 * reportWritten() then shows where the report is and records the test in the history, taking the
 * rows from m_test, which therefore has to outlive the run itself.
 */
#include "ui/cablewindow.h"

#include "core/plugs.h"
#include "core/reporttext.h"
#include "engines/linefigures.h"
#include "engines/reportjob.h"
#include "reports/reportwriter.h"
#include "ui/dialogs.h"
#include "ui/historyrecord.h"
#include "ui/placement.h"
#include "ui/uSerial.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kTitle = QStringLiteral("Autoteste do Cabo");

// The pins joined on a plug; dashed for the ring indicator, which only some plugs carry.
struct Wire {
    // Joined in the order given: {4, 6, 1} is drawn as 4 to 6 and 6 to 1.
    QList<int> pins;
    bool optional = false;
};

struct Connector {
    const char *name;
    int pins; // 9 or 25
    QList<Wire> wires;
};

// A wire's place in the list gives its colour in draw(). Both plugs keep the same order (TX and
// RX, RTS and CTS, the DTR group, RI), so a signal has the same colour on either.
const Connector kDb9{"DB-9", 9, {{{2, 3}}, {{7, 8}}, {{4, 6, 1}}, {{9, 4}, true}}};
const Connector kDb25{"DB-25", 25, {{{2, 3}}, {{4, 5}}, {{6, 8, 20}}, {{22, 20}, true}}};

// The plugs as a technician sees their solder side: the first row of pins over the second.
class PlugDrawing : public QWidget {
public:
    explicit PlugDrawing(QWidget *parent) : QWidget(parent) {
        setMinimumSize(520, 150);
        setAccessibleName(QStringLiteral("Ligação do plugue de loopback"));
        setAccessibleDescription(CableWindow::wiringText());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The width is shared 9 to 16, not in halves, as the DB-25 has the longer rows: 520 pixels
        // give 187 to the DB-9 and 333 to the DB-25.
        const int half = width() * 9 / 25;
        draw(p, QRectF(8, 8, half - 16, height() - 16), kDb9);
        draw(p, QRectF(half + 8, 8, width() - half - 16, height() - 16), kDb25);
    }

private:
    static QPointF pinAt(const QRectF &box, int pins, int pin) {
        // The second row sits half a step to the right, between the pins of the first. Pin 7 of 9
        // is the second of its row, at 2.5 steps, between pins 2 and 3 above it.
        const int top = (pins + 1) / 2; // 5 of 9, 13 of 25
        const double step = box.width() / (top + 1);
        if (pin <= top)
            return {box.left() + step * pin, box.top() + box.height() * 0.38};
        return {box.left() + step * (pin - top) + step / 2, box.top() + box.height() * 0.70};
    }

    // Pins of one row are joined by an arc outside the row, so that the wire passes over no
    // pin between them.
    static void drawWire(QPainter &p, const QRectF &box, int pins, int from, int to) {
        const QPointF a = pinAt(box, pins, from);
        const QPointF b = pinAt(box, pins, to);
        // Pins in different rows or next to each other have none between them, so a straight line
        // will do: 2 to 3, or 8 to 20 on the DB-25. There, 6 to 8 and 22 to 20 need the arc.
        if (qAbs(a.y() - b.y()) > 1 || qAbs(from - to) == 1) {
            p.drawLine(a, b);
            return;
        }
        const int top = (pins + 1) / 2;
        // Negative is upwards, so the first row's arcs go over it and the second row's under it.
        // The curve reaches half of the bow, an eighth of the box's height.
        const double bow = box.height() * 0.25 * (from <= top ? -1 : 1);
        QPainterPath path(a);
        path.quadTo(QPointF((a.x() + b.x()) / 2, a.y() + bow), b);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

    void draw(QPainter &p, const QRectF &area, const Connector &c) {
        const QColor ink = palette().color(QPalette::WindowText);
        p.setPen(ink);
        p.drawText(QRectF(area.left(), area.top(), area.width(), 16), Qt::AlignHCenter,
                   QLatin1String(c.name));
        const QRectF box(area.left(), area.top() + 18, area.width(), area.height() - 18);
        // The shell: a trapezium, wider at the top as on the connector.
        const double inset = box.width() * 0.06;
        const QPolygonF shell{{box.left(), box.top() + 6},
                              {box.right(), box.top() + 6},
                              {box.right() - inset, box.bottom() - 6},
                              {box.left() + inset, box.bottom() - 6}};
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(shell);
        // At most a third of the distance between pins, so that neighbours do not touch in a
        // narrow window: a box 140 wide with 25 pins gives 140 / 14 / 3, about 3.3.
        const double radius = qMin(6.0, box.width() / ((c.pins + 1) / 2 + 1) / 3);
        const QList<QColor> colours{QColor(0xC0, 0x30, 0x30), QColor(0x20, 0x60, 0xC0),
                                    QColor(0x20, 0x90, 0x40), QColor(0x90, 0x60, 0x10)};
        for (int w = 0; w < c.wires.size(); ++w) {
            const Wire &wire = c.wires[w];
            QPen pen(colours[w % colours.size()], 2.5);
            if (wire.optional)
                pen.setStyle(Qt::DashLine);
            p.setPen(pen);
            for (int i = 1; i < wire.pins.size(); ++i)
                drawWire(p, box, c.pins, wire.pins[i - 1], wire.pins[i]);
        }
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        p.setFont(small);
        // The pins come after the wires, so that their filled circles cover the wire ends.
        for (int pin = 1; pin <= c.pins; ++pin) {
            const QPointF at = pinAt(box, c.pins, pin);
            p.setPen(ink);
            p.setBrush(palette().color(QPalette::Base));
            p.drawEllipse(at, radius, radius);
            const QRectF label(at.x() - 12,
                               pin <= (c.pins + 1) / 2 ? at.y() - radius - 14 : at.y() + radius, 24,
                               14);
            p.drawText(label, Qt::AlignCenter, QString::number(pin));
        }
        p.setFont(font());
    }
};

QString rowCount(qint64 n) {
    return QString::number(n);
}

// A test with no return counts as failed, like one with wrong data. A cancelled test or an error
// says nothing about the cable and is reported as interrupted.
guided::Result resultOf(cable::CableTest::Outcome outcome) {
    switch (outcome) {
    case cable::CableTest::Outcome::Passed:
        return guided::Result::Aprovado;
    case cable::CableTest::Outcome::Failed:
    case cable::CableTest::Outcome::NoReturn:
        return guided::Result::Reprovado;
    case cable::CableTest::Outcome::Running:
    case cable::CableTest::Outcome::Cancelled:
    case cable::CableTest::Outcome::Error:
        break;
    }
    return guided::Result::Interrompido;
}

} // namespace

// Serves as the label's text and as the drawing's description for screen readers, so it has to
// agree with the wires in kDb9 and kDb25.
QString CableWindow::wiringText() {
    return QStringLiteral(
        "Plugue de loopback DB-9: 2–3 (TX–RX), 7–8 (RTS–CTS), 4–6–1 (DTR–DSR–DCD); "
        "9 (RI) com 4 onde quiser testar o RI.\n"
        "Plugue de loopback DB-25: 2–3 (TX–RX), 4–5 (RTS–CTS), 6–8–20 (DSR–DCD–DTR); "
        "22 (RI) com 20 onde quiser testar o RI.\n"
        "Duas portas: um cabo null-modem entre elas (TX–RX, RTS–CTS e DTR–DSR/DCD cruzados).");
}

CableWindow::CableWindow(TForm1 &form, std::shared_ptr<Dialogs> dialogs,
                         std::function<reports::Folder()> reportsFolder, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_bench(form),
      m_writer(std::make_unique<engines::ReportJob>()), m_dialogs(std::move(dialogs)),
      m_reportsFolder(std::move(reportsFolder)) {
    setWindowTitle(kTitle);
    drawing = new PlugDrawing(this);
    lbLigacao = new QLabel(wiringText(), this);
    lbLigacao->setWordWrap(true);
    lbPorta = new QLabel(this);

    auto *rates = new QGroupBox(QStringLiteral("Velocidades"), this);
    auto *rateGrid = new QGridLayout(rates);
    const QList<qint32> standard = cable::standardRates();
    for (int i = 0; i < standard.size(); ++i) {
        auto *box = new QCheckBox(QString::number(standard[i]), rates);
        box->setChecked(true);
        box->setAccessibleName(QStringLiteral("%1 baud").arg(standard[i]));
        // start() reads the rate back from this property, not from the box's text.
        box->setProperty("rate", standard[i]);
        ckTaxas << box;
        // Four to a line: the sixth box (i = 5) is in row 1, column 1.
        rateGrid->addWidget(box, i / 4, i % 4);
    }
    ckDuasPortas = new QCheckBox(QStringLiteral("&Duas portas (cabo null-modem)"), this);
    cbPorta2 = new QComboBox(this);
    cbPorta2->setEditable(true);
    cbPorta2->setAccessibleName(QStringLiteral("Segunda porta"));
    cbPorta2->setEnabled(false);
    // The second port and the plug exclude each other: ticking the box enables the one and,
    // through the connection further down, disables the other.
    connect(ckDuasPortas, &QCheckBox::toggled, cbPorta2, &QWidget::setEnabled);
    // The plug fitted: each control row then expects what it joins.
    cbPlugue = new QComboBox(this);
    cbPlugue->setAccessibleName(QStringLiteral("Plugue"));
    // This item carries no data. Its invalid QVariant is how start() knows to leave options.plug
    // unset.
    cbPlugue->addItem(QStringLiteral("Plugue não informado (RI opcional)"));
    // TwoPorts is left out of the list because the check box stands for it.
    for (const plugs::Plug plug : plugs::all())
        if (plug != plugs::Plug::TwoPorts)
            cbPlugue->addItem(plugs::name(plug), int(plug));
    connect(ckDuasPortas, &QCheckBox::toggled, cbPlugue, &QWidget::setDisabled);

    btIniciar = new QPushButton(QStringLiteral("&Iniciar"), this);
    btCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    btCancelar->setEnabled(false);
    for (QPushButton *b : {btIniciar, btCancelar}) {
        b->setAutoDefault(false);
        b->setAccessibleName(b->text().remove(u'&'));
    }
    pbProgresso = new QProgressBar(this);
    pbProgresso->setAccessibleName(QStringLiteral("Progresso"));
    pbProgresso->setValue(0);
    lvResultados = new QTreeWidget(this);
    lvResultados->setAccessibleName(QStringLiteral("Resultados"));
    lvResultados->setRootIsDecorated(false);
    // The verdict beside the name, where a narrow window still shows it.
    lvResultados->setHeaderLabels(
        {QStringLiteral("Teste"), QStringLiteral("Resultado"), QStringLiteral("Enviados"),
         QStringLiteral("Recebidos"), QStringLiteral("Perdidos"), QStringLiteral("Alterados"),
         QStringLiteral("Extras"), QStringLiteral("Erros de linha"), QStringLiteral("Vazão")});
    lvResultados->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lbResultado = new QLabel(this);
    lbResultado->setWordWrap(true);
    // Room for the verdict, the reason and the report's path.
    lbResultado->setMinimumHeight(3 * lbResultado->fontMetrics().lineSpacing());
    lbResultado->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *plug = new QHBoxLayout;
    auto *plugLabel = new QLabel(QStringLiteral("P&lugue:"), this);
    plugLabel->setBuddy(cbPlugue);
    plug->addWidget(plugLabel);
    plug->addWidget(cbPlugue, 1);
    auto *second = new QHBoxLayout;
    second->addWidget(ckDuasPortas);
    second->addWidget(cbPorta2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btIniciar);
    buttons->addWidget(btCancelar);
    buttons->addWidget(pbProgresso, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(drawing);
    layout->addWidget(lbLigacao);
    layout->addWidget(lbPorta);
    layout->addWidget(rates);
    layout->addLayout(plug);
    layout->addLayout(second);
    layout->addLayout(buttons);
    layout->addWidget(lvResultados, 1);
    layout->addWidget(lbResultado);
    resize(760, 640);

    connect(btIniciar, &QPushButton::clicked, this, &CableWindow::start);
    connect(btCancelar, &QPushButton::clicked, this, &CableWindow::cancel);
    connect(m_writer.get(), &engines::ReportJob::written, this, &CableWindow::reportWritten);
    lbPorta->setText(QStringLiteral("Porta: ") + m_form.cbPorta->text());
    // The ports are copied once, when the window is made; one that appears later can still be
    // typed, as the box is editable.
    for (int row = 0; row < m_form.cbPorta->count(); ++row)
        cbPorta2->addItem(m_form.cbPorta->itemText(row));
    // The first item added becomes the current one. Clearing it makes the technician choose, and
    // start() refuses an empty second port.
    cbPorta2->setCurrentIndex(-1);
}

// The files of a report under way are finished first.
CableWindow::~CableWindow() = default;

void CableWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Placed on the first showing only, so that a window shown again stays where the user moved
    // it.
    if (!std::exchange(m_placed, true))
        placeOnScreen(this, &m_form);
}

bool CableWindow::writingReport() const {
    return m_writer->busy();
}

void CableWindow::waitForReport() {
    m_writer->wait();
}

bool CableWindow::running() const {
    // Still true after the test has ended, for as long as its report is being written.
    return (m_test && m_test->running()) || m_writer->busy();
}

void CableWindow::start() {
    if (m_test && m_test->running())
        return;
    // The report of the test before is done before this one starts.
    m_writer->wait();
    cable::Options options;
    // Read anew at each start, so a change made in the main window since the last test counts.
    options.settings = m_bench.lineSettings();
    lbPorta->setText(QStringLiteral("Porta: ") + options.settings.port);
    if (ckDuasPortas->isChecked()) {
        options.secondPort = cbPorta2->currentText().trimmed();
        // Checked before the port is borrowed, so that turning back here leaves the main window's
        // connection as it was.
        if (options.secondPort.isEmpty()) {
            m_dialogs->message(QStringLiteral("Escolha a segunda porta."), kTitle,
                               QMessageBox::Warning);
            return;
        }
    }
    // With no box ticked the list stays empty, and the report then names the line's own rate.
    for (QCheckBox *box : std::as_const(ckTaxas))
        if (box->isChecked())
            options.rates << box->property("rate").toInt();
    // The plug box keeps its choice while disabled, so the two-port case has to be ruled out here
    // as well.
    if (const QVariant plug = cbPlugue->currentData(); plug.isValid() && !ckDuasPortas->isChecked())
        options.plug = plugs::Plug(plug.toInt());
    options.openLine = openLine;

    // The port is the test's while it runs: the main window lets it go as its "Desconectar"
    // does, and takes it again afterwards.
    m_reconnect = m_bench.port().connected();
    if (m_reconnect)
        m_bench.lendPort();

    // Nothing of the test before may remain: an old path would end up in the new history record if
    // this report cannot be written.
    m_report = guided::Report{};
    m_reportPath.clear();
    m_report.started = QDateTime::currentDateTime();
    m_report.port =
        options.settings.port +
        (options.secondPort.isEmpty() ? QString() : QStringLiteral(" e ") + options.secondPort);
    QStringList adapters;
    // A port without a description is skipped, so the text may name one adapter, two or none.
    for (const QString &port : {options.settings.port, options.secondPort})
        if (const QString a = m_bench.portDescription(port); !a.isEmpty())
            adapters << a;
    m_report.adapter = adapters.join(QStringLiteral("; "));
    // The history keeps the serial of the first port's adapter, also in a test with two ports.
    m_adapterSerial = m_bench.adapterSerial(options.settings.port);
    QStringList rateTexts;
    for (const qint32 rate : std::as_const(options.rates))
        rateTexts << QString::number(rate);
    const TComPort::Settings &s = options.settings;
    m_report.settings =
        QStringLiteral("%1 baud, %2")
            .arg(rateTexts.isEmpty() ? QString::number(s.lineRate()) : rateTexts.join(u'/'),
                 engines::frameText(s));

    // options is moved from here on, and s refers into it, so the report's port, adapter and
    // settings texts have to be made before this line.
    m_test = std::make_unique<cable::CableTest>(std::move(options));
    connect(m_test.get(), &cable::CableTest::rowChanged, this, &CableWindow::showRow);
    connect(m_test.get(), &cable::CableTest::finished, this, &CableWindow::finished);
    lvResultados->clear();
    // One item per row in the same order, since showRow() uses its index for both. The table is
    // filled and the signals are connected before the test starts, so that an early rowChanged
    // finds its item.
    for (const cable::Row &row : m_test->rows()) {
        auto *item = new QTreeWidgetItem(lvResultados, {row.name});
        item->setData(0, Qt::AccessibleTextRole, row.name);
    }
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, hence at least 1.
    pbProgresso->setRange(0, qMax(1, m_test->total()));
    pbProgresso->setValue(0);
    pbProgresso->setFormat(QStringLiteral("%p%"));
    lbResultado->setText(QStringLiteral("Em andamento…"));
    // The choices are locked while the test runs; finished() unlocks them.
    btIniciar->setEnabled(false);
    btCancelar->setEnabled(true);
    ckDuasPortas->setEnabled(false);
    cbPlugue->setEnabled(false);
    cbPorta2->setEnabled(false);
    for (QCheckBox *box : std::as_const(ckTaxas))
        box->setEnabled(false);
    m_test->start();
}

// Just passes the request on; the buttons and the port are dealt with in finished(), as after a
// full run.
void CableWindow::cancel() {
    if (m_test)
        m_test->cancel();
}

void CableWindow::showRow(int index) {
    if (!m_test || index < 0 || index >= m_test->rows().size())
        return;
    const cable::Row &row = m_test->rows().at(index);
    QTreeWidgetItem *item = lvResultados->topLevelItem(index);
    if (!item)
        return;
    // Figures appear once a data row has its verdict; other kinds of row leave these columns
    // empty.
    if (row.kind == cable::Row::Data && row.verdict != guided::Verdict::Pending) {
        item->setText(2, rowCount(row.counts.sent));
        item->setText(3, rowCount(row.counts.received));
        item->setText(4, rowCount(row.counts.lost));
        item->setText(5, rowCount(row.counts.changed));
        item->setText(6, rowCount(row.counts.extra));
        item->setText(7, rowCount(row.errors.total()));
        item->setText(8, cable::throughputText(row));
    }
    // A pending row that already has a reason shows what verdictText() makes of it; without one it
    // is simply under way.
    const QString verdict = row.verdict == guided::Verdict::Pending && row.reason.isEmpty()
                                ? QStringLiteral("Em andamento")
                                : cable::verdictText(row);
    item->setText(1, verdict);
    // Moving the current item along keeps the row being tested in view.
    lvResultados->setCurrentItem(item);
    pbProgresso->setValue(m_test->done());
}

void CableWindow::finished() {
    const cable::CableTest::Outcome outcome = m_test->outcome();
    btIniciar->setEnabled(true);
    btCancelar->setEnabled(false);
    ckDuasPortas->setEnabled(true);
    // The two boxes follow the check box again instead of both being enabled: it was not toggled,
    // so its connections do not do this here.
    cbPorta2->setEnabled(ckDuasPortas->isChecked());
    cbPlugue->setEnabled(!ckDuasPortas->isChecked());
    for (QCheckBox *box : std::as_const(ckTaxas))
        box->setEnabled(true);
    // Full only when every row ran; a run that stopped early says where, not a bar left
    // part-way as if it were still going.
    if (m_test->done() >= m_test->total()) {
        pbProgresso->setValue(pbProgresso->maximum());
    } else {
        pbProgresso->setValue(pbProgresso->minimum());
        pbProgresso->setFormat(
            QStringLiteral("Parado após %1 de %2 passos").arg(m_test->done()).arg(m_test->total()));
    }
    // Does nothing if the port was not borrowed. The flag is cleared first, so the port is taken
    // back once per run, and not at all if the main window is connected again by then.
    const auto giveBack = [this] {
        if (m_reconnect) {
            m_reconnect = false;
            if (!m_bench.port().connected())
                m_bench.takePortBack();
        }
    };

    // The port could not be opened: nothing was tested, so there is no result to report or
    // record, only why.
    if (!m_test->ran()) {
        m_report = guided::Report{};
        lbResultado->setText(m_test->message());
        // The port goes back before the message, so that a box waiting for an answer does not hold
        // it up.
        giveBack();
        m_dialogs->message(m_test->message(), kTitle, QMessageBox::Critical);
        return;
    }

    // The first port alone, without its folder: "COM3 e COM4" gives "COM3" and "/dev/ttyUSB0"
    // gives "ttyUSB0".
    m_report.header.serie = QFileInfo(m_report.port.section(u' ', 0, 0)).fileName();
    m_report.scriptName = kTitle;
    m_report.equipment = kTitle;
    m_report.version = QStringLiteral(TESTESERIAL_VERSION);
    m_report.ended = QDateTime::currentDateTime();
    m_report.result = resultOf(outcome);
    m_report.interruption = m_test->message();
    for (const cable::Row &row : m_test->rows())
        m_report.steps << cable::stepRecord(row);

    QString text = QStringLiteral("Resultado: ") + guided::resultText(m_report.result) +
                   QStringLiteral("\nPassos aprovados: ") +
                   reports::passedStepsText(m_report.steps);
    if (!m_test->message().isEmpty())
        text += QStringLiteral("\n") + m_test->message();
    // The files are written off the window's thread; the result comes with them.
    if (m_reportsFolder) {
        // Kept for reportWritten(), which adds the path or the failure to it. Until then the label
        // still says the test is under way.
        m_resultText = text;
        m_writer->start(m_reportsFolder(), m_report);
    } else {
        // Without a reports folder the writer is not started, so reportWritten() is not reached
        // from here and the test gets no history record.
        lbResultado->setText(text);
    }
    giveBack();
}

void CableWindow::reportWritten(const reports::WriteOutcome &outcome) {
    if (outcome.ok) {
        m_reportPath = outcome.htmlPath;
        lbResultado->setText(m_resultText + QStringLiteral("\nRelatório: ") +
                             QDir::toNativeSeparators(outcome.htmlPath));
    } else {
        // m_reportPath stays empty from start(), and the test is still recorded below, without a
        // path to a report.
        lbResultado->setText(m_resultText + QStringLiteral("\nO relatório não foi gravado."));
        m_dialogs->message(outcome.error, kTitle, QMessageBox::Critical);
    }
    if (!m_test)
        return;
    history::TestRecord record = history::newRecord(history::Kind::CableSelfTest, m_report);
    record.adapterSerial = m_adapterSerial;
    record.htmlPath = m_reportPath;
    record.cableRows = cable::historyRows(m_test->rows());
    recordTest(m_form, record, lbResultado, m_dialogs, kTitle, [] { return false; });
}

// Closing asks a running test to stop but waits neither for it nor for a report being written.
void CableWindow::closeEvent(QCloseEvent *event) {
    cancel();
    event->accept();
}
