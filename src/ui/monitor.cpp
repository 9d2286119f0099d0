#include "ui/monitor.h"

#include "core/modemlines.h"
#include "serial/comport.h"
#include "ui/dialogs.h"
#include "ui/modemlamp.h"
#include "ui/trafficview.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("Monitor de Tráfego");
constexpr int kGap = 8;
constexpr QSize kPreferredSize(940, 460);
constexpr int kNarrowest = 480;

QPushButton *button(QWidget *parent, const QString &caption) {
    auto *b = new QPushButton(caption, parent);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}
} // namespace

TrafficMonitor::TrafficMonitor(TComPort &port, std::shared_ptr<Dialogs> dialogs, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_port(port), m_dialogs(std::move(dialogs)) {
    setWindowTitle(kTitle);
    auto *client = new QWidget(this);
    setCentralWidget(client);
    btPausar = button(client, QStringLiteral("Pausar"));
    btLimpar = button(client, QStringLiteral("Limpar"));
    btCopiar = button(client, QStringLiteral("Copiar"));
    btSalvar = button(client, QStringLiteral("Salvar…"));
    auto *tempo = new QLabel(QStringLiteral("&Tempo"), client);
    cbTempo = new QComboBox(client);
    cbTempo->addItems({QStringLiteral("ms desde a conexão"), QStringLiteral("Hora do relógio")});
    cbTempo->setAccessibleName(QStringLiteral("Tempo"));
    tempo->setBuddy(cbTempo);
    lbEstado = new QLabel(client);
    view = new TrafficView(client);
    view->setAccessibleName(QStringLiteral("Tráfego"));

    auto *controls = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(btPausar), static_cast<QWidget *>(btLimpar),
                       static_cast<QWidget *>(btCopiar), static_cast<QWidget *>(btSalvar)})
        controls->addWidget(w);
    controls->addSpacing(2 * kGap);
    controls->addWidget(tempo);
    controls->addWidget(cbTempo);
    controls->addStretch(1);
    controls->addWidget(lbEstado);
    auto *lines = new QHBoxLayout;
    buildModemLines(client, lines);
    auto *layout = new QVBoxLayout(client);
    layout->addLayout(controls);
    layout->addLayout(lines);
    layout->addWidget(view, 1);
    resize(kPreferredSize);

    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &TrafficMonitor::refresh);
    connect(btPausar, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });
    connect(btLimpar, &QPushButton::clicked, this, [this] {
        view->clear(m_port.traffic());
        showState();
    });
    connect(btCopiar, &QPushButton::clicked, this, [this] {
        refresh();
        view->copy();
    });
    connect(btSalvar, &QPushButton::clicked, this, &TrafficMonitor::save);
    connect(cbTempo, &QComboBox::currentIndexChanged, this, [this](int index) {
        view->setClock(index == 1 ? traffic::Clock::WallClock : traffic::Clock::SinceConnect);
    });
    showState();
}

void TrafficMonitor::refresh() {
    showModemLines();
    if (m_paused)
        return;
    if (view->pull(m_port.traffic())) {
        ++m_batches;
        showState();
    }
}

void TrafficMonitor::setPaused(bool paused) {
    m_paused = paused;
    const QString caption = paused ? QStringLiteral("Continuar") : QStringLiteral("Pausar");
    btPausar->setText(caption);
    btPausar->setAccessibleName(caption);
    showState();
    refresh();
}

void TrafficMonitor::showState() {
    const qsizetype lines = view->entries().size();
    QString state = lines == 1 ? QStringLiteral("1 linha") : QStringLiteral("%1 linhas").arg(lines);
    if (m_paused)
        state += QStringLiteral(" (pausado; a captura continua)");
    lbEstado->setText(state);
}

void TrafficMonitor::save() {
    refresh();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(folder).filePath(
        QDateTime::currentDateTime().toString(QStringLiteral("'trafego-'yyyyMMdd-HHmmss'.txt'")));
    const QString path =
        m_dialogs->saveFileName(QStringLiteral("Salvar tráfego"), suggested,
                                QStringLiteral("Texto (*.txt);;Todos os arquivos (*)"));
    if (!path.isEmpty())
        saveTo(path);
}

bool TrafficMonitor::saveTo(const QString &path) {
    QString why;
    if (QFileInfo(path).isDir()) {
        why = QStringLiteral("é uma pasta");
    } else {
        QByteArray data = view->lines().join(u'\n').toUtf8();
        if (!data.isEmpty())
            data += '\n';
        // Whole or not at all: a full disk or a pulled stick leaves what was there before.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            why = file.errorString();
        else if (file.write(data) != data.size())
            why = file.errorString();
        else if (!file.commit())
            why = file.errorString();
    }
    if (why.isEmpty())
        return true;
    m_dialogs->message(QStringLiteral("Não foi possível salvar o tráfego em ") +
                           QDir::toNativeSeparators(path) + QStringLiteral(": ") + why +
                           QStringLiteral("."),
                       kTitle, QMessageBox::Critical);
    return false;
}

void TrafficMonitor::placeBeside(const QWidget *window) {
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect beside = window->frameGeometry();
    const int right = free.right() - beside.right() - kGap;
    const int left = beside.left() - free.left() - kGap;
    const int room = qMax(right, left);
    const int width = qMin(kPreferredSize.width(), qMax(room, kNarrowest));
    const int height = qMin(kPreferredSize.height(), free.height());
    resize(width, height);
    int x = right >= left ? beside.right() + 1 + kGap : beside.left() - kGap - width;
    x = qBound(free.left(), x, qMax(free.left(), free.right() + 1 - width));
    const int y = qBound(free.top(), beside.top(), qMax(free.top(), free.bottom() + 1 - height));
    move(x, y);
}

void TrafficMonitor::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    refresh();
    m_timer.start();
}

void TrafficMonitor::hideEvent(QHideEvent *event) {
    QMainWindow::hideEvent(event);
    m_timer.stop();
}

void TrafficMonitor::buildModemLines(QWidget *client, QBoxLayout *row) {
    lpCTS = new ModemLamp(QStringLiteral("CTS"), client);
    lpDSR = new ModemLamp(QStringLiteral("DSR"), client);
    lpDCD = new ModemLamp(QStringLiteral("DCD"), client);
    lpRI = new ModemLamp(QStringLiteral("RI"), client);
    btDTR = button(client, QStringLiteral("DTR"));
    btRTS = button(client, QStringLiteral("RTS"));
    btDTR->setCheckable(true);
    btRTS->setCheckable(true);
    btBreak = button(client, QStringLiteral("Break"));
    lbLinhas = new QLabel(client);
    for (ModemLamp *lamp : {lpCTS, lpDSR, lpDCD, lpRI})
        row->addWidget(lamp);
    row->addSpacing(2 * kGap);
    row->addWidget(btDTR);
    row->addWidget(btRTS);
    row->addWidget(btBreak);
    row->addSpacing(kGap);
    row->addWidget(lbLinhas);
    row->addStretch(1);
    // The port notes what was set; the view shows it with the next batch, at once.
    const auto setOutput = [this](bool (TComPort::*set)(bool), bool on) {
        if (m_port.connected())
            (m_port.*set)(on);
        showModemLines();
        refresh();
    };
    connect(btDTR, &QPushButton::clicked, this,
            [setOutput](bool on) { setOutput(&TComPort::setDTR, on); });
    connect(btRTS, &QPushButton::clicked, this,
            [setOutput](bool on) { setOutput(&TComPort::setRTS, on); });
    connect(btBreak, &QPushButton::clicked, this, [this] {
        if (m_port.connected())
            m_port.sendBreak();
        refresh();
    });
    connect(&m_port, &TComPort::modemLinesChanged, this, [this] {
        if (isVisible())
            showModemLines();
    });
    showModemLines();
}

void TrafficMonitor::showModemLines() {
    const bool open = m_port.connected();
    const std::optional<ModemStatus> status = m_port.modemStatus();
    const auto show = [&](ModemLamp *lamp, bool on) {
        lamp->setState(!open     ? ModemLamp::Closed
                       : !status ? ModemLamp::Absent
                       : on      ? ModemLamp::On
                                 : ModemLamp::Off);
    };
    show(lpCTS, status && status->cts);
    show(lpDSR, status && status->dsr);
    show(lpDCD, status && status->dcd);
    show(lpRI, status && status->ri);
    btDTR->setEnabled(status.has_value());
    btRTS->setEnabled(status.has_value());
    btDTR->setChecked(status && m_port.dtr());
    btRTS->setChecked(status && m_port.rts());
    btBreak->setEnabled(open);
    const QString text = !open     ? QStringLiteral("desconectado")
                         : !status ? modemlines::noModemLinesText()
                                   : QString();
    lbLinhas->setText(text);
}
