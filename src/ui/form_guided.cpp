// Guided test and the history of past tests: windows of their own beside the main window,
// which stays as it is.
#include "ui/uSerial.h"

#include "ui/placement.h"

#include "ui/guidedtest.h"
#include "ui/historywindow.h"

void TForm1::TesteGuiado1Click() {
    if (!m_guided)
        m_guided = new GuidedTest(*this, m_dialogs, this);
    bringToFront(m_guided);
}

void TForm1::Historico1Click() {
    if (!m_historyWindow) {
        // An older relatorios.csv is looked for where the guided test writes its reports.
        m_historyWindow = new HistoryWindow(
            *this, m_dialogs,
            [this] {
                if (!m_guided)
                    m_guided = new GuidedTest(*this, m_dialogs, this);
                return m_guided->reportsFolder();
            },
            this);
    }
    bringToFront(m_historyWindow);
}

HistoryWindow *TForm1::historyWindow() const {
    return m_historyWindow;
}
