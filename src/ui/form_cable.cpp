// Cable self-test: a window of its own, kept across tests; the main window's layout does not
// change for it.
#include "ui/uSerial.h"

#include "ui/cablewindow.h"
#include "ui/guidedtest.h"

void TForm1::AutotesteCabo1Click() {
    if (!m_cable) {
        // Its reports go where the guided test's go.
        m_cable = new CableWindow(
            *this, m_dialogs,
            [this] {
                if (!m_guided)
                    m_guided = new GuidedTest(*this, m_dialogs, this);
                return m_guided->reportFolder();
            },
            this);
    }
    m_cable->setWindowState(m_cable->windowState() & ~Qt::WindowMinimized);
    m_cable->show();
    m_cable->raise();
    m_cable->activateWindow();
}
