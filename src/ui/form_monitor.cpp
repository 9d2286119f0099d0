// Traffic monitor: a window of its own beside the main window, kept across connections; the
// main window's layout does not change for it.
#include "ui/uSerial.h"

#include "ui/placement.h"

#include "ui/monitor.h"

void TForm1::MonitorTrafego1Click() {
    if (!m_monitor) {
        // A child window: it goes when the main window goes.
        m_monitor = new TrafficMonitor(*Serial, m_dialogs, this);
        m_monitor->placeBeside(this);
    }
    bringToFront(m_monitor);
}
