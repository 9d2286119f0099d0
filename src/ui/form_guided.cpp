// Guided test and the history of past tests: windows of their own beside the main window,
// which stays as it is.
#include "ui/uSerial.h"

#include "ui/guidedtest.h"
#include "ui/historywindow.h"

void TForm1::TesteGuiado1Click() {
    if (!m_guided)
        m_guided = new GuidedTest(*this, m_dialogs, this);
    m_guided->setWindowState(m_guided->windowState() & ~Qt::WindowMinimized);
    m_guided->show();
    m_guided->raise();
    m_guided->activateWindow();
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
    m_historyWindow->setWindowState(m_historyWindow->windowState() & ~Qt::WindowMinimized);
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

HistoryWindow *TForm1::historyWindow() const {
    return m_historyWindow;
}
