/*
 * Shows the port's traffic in a list and the state of its modem lines above it. A timer that runs
 * only while the window is shown calls refresh(), which updates the lamps and toggles and then,
 * unless paused, lets the view pull from the port's record. The buttons take the same path:
 * copying and saving call refresh() first, so they include what came in since the last tick.
 * Placement is worked out by placeFor() from rectangles alone, and placeBeside() applies the
 * result to the real window.
 */
#include "ui/monitor.h"

#include "core/failuretexts.h"
#include "core/modemlines.h"
#include "serial/comport.h"
#include "ui/dialogs.h"
#include "ui/modemlamp.h"
#include "ui/placement.h"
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
#include <QStorageInfo>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("Monitor de Tráfego");
constexpr int kGap = 8;
// The size of the client area, without the frame; placeFor() adds the frame where it compares with
// the screen.
constexpr QSize kPreferredSize(940, 460);
constexpr int kNarrowest = 480;
constexpr int kLowest = 200;

QPushButton *button(QWidget *parent, const QString &caption) {
    auto *b = new QPushButton(caption, parent);
    // The accessible name does not follow a later setText(), so a caption that changes has to set
    // both, as setPaused() does.
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}
} // namespace

// The port is held by reference and must outlive this window. The view and the modem widgets are
// built before anything that reads them, since the closing showState() and the one at the end of
// buildModemLines() already do.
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
    // Makes Alt+T on the label move the focus to the box.
    tempo->setBuddy(cbTempo);
    lbEstado = new QLabel(client);
    // The state's text ("… (pausado; a captura continua)") has a line of its own under the
    // list: beside the controls it widened their row past the window and crowded them out.
    lbEstado->setWordWrap(true);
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
    auto *lines = new QHBoxLayout;
    buildModemLines(client, lines);
    auto *layout = new QVBoxLayout(client);
    layout->addLayout(controls);
    layout->addLayout(lines);
    layout->addWidget(view, 1);
    layout->addWidget(lbEstado);
    resize(kPreferredSize);

    // Only the interval is set here; showEvent() starts the timer.
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &TrafficMonitor::refresh);
    connect(btPausar, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });
    // refresh() rewrites the line count only when a pull brings something, so clearing has to do
    // it itself.
    connect(btLimpar, &QPushButton::clicked, this, [this] {
        view->clear(m_port.traffic());
        showState();
    });
    // While paused, refresh() stops before the pull, and the copy is of the list as it stands.
    connect(btCopiar, &QPushButton::clicked, this, [this] {
        refresh();
        view->copy();
    });
    connect(btSalvar, &QPushButton::clicked, this, &TrafficMonitor::save);
    // Connected after addItems(), which selects the first item and would otherwise call this
    // during construction. Index 1 must remain the clock-time entry of that list.
    connect(cbTempo, &QComboBox::currentIndexChanged, this, [this](int index) {
        view->setClock(index == 1 ? traffic::Clock::WallClock : traffic::Clock::SinceConnect);
    });
    showState();
}

void TrafficMonitor::refresh() {
    // Before the pause test, because a pause holds only the list: the lamps go on following the
    // port.
    showModemLines();
    if (m_paused)
        return;
    if (view->pull(m_port.traffic())) {
        ++m_batches;
        showState();
    }
}

// The flag is set first, so the closing refresh() pulls nothing on a pause, and on resuming brings
// in at once what was recorded meanwhile instead of waiting for the next tick.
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
    // The parts in single quotes are literal text. Year first and zero-padded fields make the
    // names sort by time.
    const QString suggested = QDir(folder).filePath(
        QDateTime::currentDateTime().toString(QStringLiteral("'trafego-'yyyyMMdd-HHmmss'.txt'")));
    const QString path =
        m_dialogs->saveFileName(QStringLiteral("Salvar tráfego"), suggested,
                                QStringLiteral("Texto (*.txt);;Todos os arquivos (*)"));
    if (!path.isEmpty())
        saveTo(path);
}

// An empty why means success. The steps form one chain: the first failure fills why and skips the
// rest, and a QSaveFile destroyed without a commit drops its temporary file.
bool TrafficMonitor::saveTo(const QString &path) {
    QString why;
    bool full = false;
    if (QFileInfo(path).isDir()) {
        why = QStringLiteral("é uma pasta");
    } else {
        // Each line ends in a line break, the last one too: "a" and "b" give "a\nb\n". An empty
        // list stays empty and writes an empty file.
        QByteArray data = view->lines().join(u'\n').toUtf8();
        if (!data.isEmpty())
            data += '\n';
        // Whole or not at all: a full disk or a pulled stick leaves what was there before.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            why = file.errorString();
        else if (file.write(data) != data.size())
            why = file.errorString();
        // QSaveFile's commit does not see a failure of the last buffered write (a full disk
        // left an empty file and no error): the flush before it does.
        else if (!file.flush())
            why = file.errorString();
        else if (!file.commit())
            why = file.errorString();
        // The system's text for a full disk may be none ("Unknown error" on Windows): the
        // room left on the disk says it.
        if (!why.isEmpty()) {
            // Asked of the folder, since the file itself may not exist after a failed save.
            const QStorageInfo disk(QFileInfo(path).absolutePath());
            full = file.error() == QFileDevice::ResourceError ||
                   (disk.isValid() && disk.bytesAvailable() < data.size());
        }
    }
    if (why.isEmpty())
        return true;
    const QString head =
        QStringLiteral("Não foi possível salvar o tráfego em ") + QDir::toNativeSeparators(path);
    // The system's own text follows on a second line, so the cause it gives is not lost when the
    // disk is also short of room.
    if (full)
        m_dialogs->message(head + QStringLiteral(": ") +
                               QString::fromStdString(failure::diskFull()) +
                               QStringLiteral("\r\n") + why,
                           kTitle, QMessageBox::Critical);
    else
        m_dialogs->message(head + QStringLiteral(": ") + why + QStringLiteral("."), kTitle,
                           QMessageBox::Critical);
    return false;
}

// With a screen 1280 wide, a window at x 100 that is 800 wide and 16 pixels of side frame, the
// right has 1279 - 899 = 380 free and beside is 380 - 8 - 16 = 356. That is under 480, so with at
// least 200 left under or over the window the list goes there, up to 940 wide.
QRect TrafficMonitor::placeFor(const QRect &screen, const QRect &window, const QMargins &frame) {
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // The roomier of the two sides. Both right() values are the last pixel inside, so their
    // difference is the exact free width.
    const int beside = qMax(screen.right() - window.right(), window.left() - screen.left()) - kGap -
                       frameExtra.width();
    const int under = qMax(screen.bottom() - window.bottom(), window.top() - screen.top()) - kGap -
                      frameExtra.height();
    // The narrowest width holds even where neither side has it; if there is no room under or over
    // either, ::placeBeside() picks the spot that covers the least.
    QSize size(qMin(kPreferredSize.width(), qMax(beside, kNarrowest)),
               qMin(kPreferredSize.height(), screen.height() - frameExtra.height()));
    // No room at the sides for the narrowest list, but room under or over the window for a
    // short one: there, as wide as it likes.
    if (beside < kNarrowest && under >= kLowest)
        size = QSize(qMin(kPreferredSize.width(), screen.width() - frameExtra.width()),
                     qMin(kPreferredSize.height(), under));
    // The :: is needed, as the member of the same name hides the free function. It works on frame
    // sizes, so the result pairs the frame's corner with the client's size.
    const QPoint at = ::placeBeside(screen, window, size + frameExtra);
    return QRect(at, size);
}

void TrafficMonitor::placeBeside(const QWidget *window) {
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    // Not shown yet, this window has no frame: the main window's stands for it.
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    QRect place = placeFor(screen->availableGeometry(), outer, frame);
    // Never narrower than its controls need (a large font): placed again at that size, still
    // wholly on the screen.
    if (const QSize least = minimumSizeHint();
        least.width() > place.width() || least.height() > place.height()) {
        // The larger of each dimension: 480x460 with a least size of 610x300 becomes 610x460.
        const QSize size = place.size().expandedTo(least);
        place = QRect(
            ::placeBeside(screen->availableGeometry(), outer,
                          size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom())),
            size);
    }
    // resize() takes the client size and move() the frame's corner, which is just what the two
    // halves of place hold.
    resize(place.size());
    move(place.topLeft());
}

// Refreshed before the timer starts, so the window opens with what was recorded while it was
// hidden, not one interval later.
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
    // clicked, not toggled: setChecked() in showModemLines() raises toggled too, and would send
    // the state just read back to the port.
    connect(btDTR, &QPushButton::clicked, this,
            [setOutput](bool on) { setOutput(&TComPort::setDTR, on); });
    connect(btRTS, &QPushButton::clicked, this,
            [setOutput](bool on) { setOutput(&TComPort::setRTS, on); });
    connect(btBreak, &QPushButton::clicked, this, [this] {
        if (m_port.connected())
            m_port.sendBreak();
        refresh();
    });
    // Skipped while hidden, because showEvent() reads the lines afresh.
    connect(&m_port, &TComPort::modemLinesChanged, this, [this] {
        if (isVisible())
            showModemLines();
    });
    showModemLines();
}

// Draws three cases: port closed, port open without a modem status, and port open with one. Only
// the last has real on and off states.
void TrafficMonitor::showModemLines() {
    const bool open = m_port.connected();
    const std::optional<ModemStatus> status = m_port.modemStatus();
    // The order of the tests matters: a closed port shows Closed whatever the status holds, and on
    // counts only once a status is there.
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
    // The toggles need a modem status, while a break needs only an open port.
    btDTR->setEnabled(status.has_value());
    btRTS->setEnabled(status.has_value());
    // Without a status both are unchecked, so no mark from an earlier connection lingers.
    btDTR->setChecked(status && m_port.dtr());
    btRTS->setChecked(status && m_port.rts());
    btBreak->setEnabled(open);
    const QString text = !open     ? QStringLiteral("desconectado")
                         : !status ? modemlines::noModemLinesText()
                                   : QString();
    lbLinhas->setText(text);
}
