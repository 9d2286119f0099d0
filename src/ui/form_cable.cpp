// Cable self-test: a window of its own, kept across tests; the main window's layout does not
// change for it.
#include "ui/uSerial.h"

#include "ui/placement.h"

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
    bringToFront(m_cable);
}
