// Guided test and its reports: windows of their own beside the main window, which stays as
// it is.
#include "ui/uSerial.h"

#include "ui/guidedtest.h"
#include "ui/reportlist.h"

void TForm1::TesteGuiado1Click() {
    if (!m_guided)
        m_guided = new GuidedTest(*this, m_dialogs, this);
    m_guided->setWindowState(m_guided->windowState() & ~Qt::WindowMinimized);
    m_guided->show();
    m_guided->raise();
    m_guided->activateWindow();
}

void TForm1::Relatorios1Click() {
    if (!m_guided)
        m_guided = new GuidedTest(*this, m_dialogs, this);
    auto *list = new ReportList(m_guided->reportsFolder(), m_dialogs, this);
    list->setAttribute(Qt::WA_DeleteOnClose);
    list->show();
}
