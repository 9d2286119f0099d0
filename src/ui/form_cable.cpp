// Cable self-test and the long line test: windows of their own, kept across tests; the main
// window's layout does not change for them.
#include "ui/uSerial.h"

#include "ui/cablewindow.h"
#include "ui/guidedtest.h"
#include "ui/longtestwindow.h"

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

void TForm1::TesteProlongado1Click() {
    m_longTest.open();
}

LongTestWindow *TForm1::newLongTestWindow() {
    return new LongTestWindow(
        *this, m_dialogs, [this] { return m_guided.made().reportFolder(); }, this);
}

LongTestWindow *TForm1::longTestWindow() const {
    return m_longTest.get();
}
