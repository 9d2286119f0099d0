// Automatic reconnection: with "Reconectar automaticamente" on, a device that goes away while
// connected is reported as ever, then waited for; the window connects again with the same
// settings as soon as the same device is back, under its new name if it has one.
// "Desconectar" stops the waiting.
#include "ui/uSerial.h"

#include <QTimer>

namespace {
const QString kWaiting =
    QStringLiteral("Teste de Terminais e Displays RS-232: Aguardando o equipamento…");
// Looking costs a read of sysfs and a stat: a device back is connected within a quarter second.
constexpr int kLookEveryMs = 250;
} // namespace

void TForm1::SerialDeviceLost() {
    if (!ReconectarAutomaticamente1->isChecked()) {
        disconnectedState();
        return;
    }
    // The port is let go at once, as after "Desconectar", so that the device can come back.
    Serial->close();
    waitingState();
}

void TForm1::waitingState() {
    m_waiting = true;
    setWindowTitle(kWaiting);
    // "Desconectar" stays: it ends the waiting. The settings stay as they were connected.
    for (auto *b : {btMsg, btApagaTela, btSerial, btParalela, btBackLight})
        b->setEnabled(false);
    Serial->note(QStringLiteral("Aguardando o equipamento voltar (reconexão automática)"));
    if (!m_reconnect) {
        m_reconnect = new QTimer(this);
        m_reconnect->setInterval(kLookEveryMs);
        connect(m_reconnect, &QTimer::timeout, this,
                [this] { guard([this] { lookForDevice(); }); });
    }
    m_reconnect->start();
}

void TForm1::stopWaiting() {
    if (!m_waiting)
        return;
    m_waiting = false;
    m_reconnect->stop();
    Serial->note(QStringLiteral("Reconexão automática interrompida"));
}

void TForm1::lookForDevice() {
    if (!m_waiting)
        return;
    const QString port = m_adapter.findAgain();
    if (port.isEmpty())
        return;
    Serial->setPort(port);
    // A device not ready yet (its node made, its driver not) is tried again at the next look.
    if (!Serial->tryOpen())
        return;
    m_waiting = false;
    m_reconnect->stop();
    if (cbPorta->text() != port)
        cbPorta->setText(port);
    Serial->note(QStringLiteral("Reconectado automaticamente"));
    connectedState();
}
