// Traffic monitor: a window of its own beside the main window, kept across connections; the
// main window's layout does not change for it.
#include "ui/uSerial.h"

#include "ui/monitor.h"

void TForm1::MonitorTrafego1Click() {
    m_monitor.open();
}

TrafficMonitor *TForm1::newMonitor() {
    // A child window: it goes when the main window goes.
    auto *monitor = new TrafficMonitor(*Serial, m_dialogs, this);
    monitor->placeBeside(this);
    return monitor;
}

TrafficMonitor *TForm1::monitor() const {
    return m_monitor.get();
}
