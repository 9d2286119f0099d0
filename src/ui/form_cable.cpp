// Cable self-test: a window of its own, kept across tests; the main window's layout does not
// change for it.
#include "ui/uSerial.h"

#include "ui/cablewindow.h"
#include "ui/guidedtest.h"

void TForm1::AutotesteCabo1Click() {
    m_cable.open();
}

CableWindow *TForm1::newCableWindow() {
    // Its reports go where the guided test's go.
    return new CableWindow(
        *this, m_dialogs, [this] { return m_guided.made().reportFolder(); }, this);
}

CableWindow *TForm1::cableWindow() const {
    return m_cable.get();
}
