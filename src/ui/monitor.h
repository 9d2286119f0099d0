#pragma once
// "Monitor de Tráfego": a window beside the main window that lists every byte written to the
// port and every byte read from it, with the control that wrote it, and each connection and
// failure. The port records all the time; the window takes what is new in batches, by timer,
// only while it is open.
#include "core/traffic.h"

#include <QMainWindow>
#include <QMargins>
#include <QTimer>
#include <memory>

class Dialogs;
class ModemLamp;
class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class TComPort;
class TrafficView;

class TrafficMonitor : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 200;

    TrafficMonitor(TComPort &port, std::shared_ptr<Dialogs> dialogs, QWidget *parent = nullptr);

    TrafficView *view;
    QPushButton *btPausar;
    QPushButton *btLimpar;
    QPushButton *btCopiar;
    QPushButton *btSalvar;
    QComboBox *cbTempo;
    QLabel *lbEstado;
    // The modem lines: the inputs' lamps, the outputs' toggles and a break.
    ModemLamp *lpCTS;
    ModemLamp *lpDSR;
    ModemLamp *lpDCD;
    ModemLamp *lpRI;
    QPushButton *btDTR;
    QPushButton *btRTS;
    QPushButton *btBreak;
    QLabel *lbLinhas;

    // Shows the modem lines as the port has them now.
    void showModemLines();

    // Takes in what the port recorded since the last batch, unless paused.
    void refresh();
    bool paused() const { return m_paused; }
    void setPaused(bool paused);
    // Asks where, then writes the lines there.
    void save();
    // Writes the lines to the file whole, through a temporary file beside it; on failure shows
    // why, leaves what was there before and returns false.
    bool saveTo(const QString &path);
    // Batches taken in so far.
    int batches() const { return m_batches; }
    // Puts the window beside another one, on the same screen, without covering it where the
    // screen has room: see placeFor.
    void placeBeside(const QWidget *window);
    // Where the monitor goes (its position with frame, its client size) on a screen's free
    // area beside a window's frame; frame is what the window system adds around a window.
    // Narrower beside the window where the screen is narrow, else shorter under or over it.
    static QRect placeFor(const QRect &screen, const QRect &window, const QMargins &frame);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showState();
    void buildModemLines(QWidget *client, QBoxLayout *row);

    TComPort &m_port;
    std::shared_ptr<Dialogs> m_dialogs;
    QTimer m_timer;
    bool m_paused = false;
    int m_batches = 0;
};
