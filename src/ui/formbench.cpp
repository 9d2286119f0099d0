/*
 * Lets the engines work through the main window by passing their calls to the form, whose controls
 * and port hold all the state.
 */
#include "ui/formbench.h"

#include "serial/linechoice.h"
#include "ui/uSerial.h"

TComPort &FormBench::port() {
    return *m_form.Serial;
}

QString FormBench::portName() const {
    return m_form.cbPorta->text();
}

TComPort::Settings FormBench::lineSettings() const {
    // The leading :: reaches the free function, which this method's own name would hide.
    TComPort::Settings settings = ::lineSettings(m_form.Serial->settings(), m_form.lineChoice());
    settings.port = m_form.cbPorta->text();
    return settings;
}

void FormBench::sendTestControl(equipment::Control control, int item, const QString &source) {
    m_form.sendTestControl(control, item, source);
}

void FormBench::connectPort() {
    // Exactly as "Conectar", with its messages.
    m_form.btInicia->click();
}

// Lending and taking back run the same handler; guard() shows an exception in a box instead of
// letting it reach the engine.
void FormBench::lendPort() {
    m_form.guard([this] { m_form.btIniciaClick(); });
}

void FormBench::takePortBack() {
    m_form.guard([this] { m_form.btIniciaClick(); });
}

QString FormBench::portDescription(const QString &port) const {
    return m_form.portDescription(port);
}

QString FormBench::adapterSerial(const QString &port) const {
    return m_form.adapterSerial(port);
}

QString FormBench::trafficMark() {
    return m_form.trafficMark();
}
