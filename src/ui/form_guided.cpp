// Guided test and the history of past tests: windows of their own beside the main window,
// which stays as it is.
#include "ui/uSerial.h"

#include "ui/guidedtest.h"
#include "ui/historywindow.h"

void TForm1::TesteGuiado1Click() {
    m_guided.open();
}

GuidedTest *TForm1::newGuidedTest() {
    return new GuidedTest(*this, m_dialogs, this);
}

GuidedTest *TForm1::guidedTest() const {
    return m_guided.get();
}

void TForm1::Historico1Click() {
    m_historyWindow.open();
}

HistoryWindow *TForm1::newHistoryWindow() {
    // An older relatorios.csv is looked for where the guided test writes its reports.
    return new HistoryWindow(
        *this, m_dialogs, [this] { return m_guided.made().reportsFolder(); }, this);
}

HistoryWindow *TForm1::historyWindow() const {
    return m_historyWindow.get();
}
