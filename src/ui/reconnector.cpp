/*
 * Waits for a lost device and opens its port again. remember() has to run while the port settings
 * still name the device; start() then closes the port and lets a timer call look() until a port is
 * found and opens, or stop() ends the waiting.
 */
#include "ui/reconnector.h"

#include "serial/comport.h"

#include <QTimer>

#include <exception>

Reconnector::Reconnector(TComPort &port, AdapterWatch::Roots roots, QObject *parent)
    : QObject(parent), m_port(port), m_adapter(std::move(roots)), m_timer(new QTimer(this)) {
    m_timer->setInterval(kLookEveryMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // An exception must not leave a slot run by Qt's event loop. The timer keeps running, so
        // the next tick looks again.
        try {
            look();
        } catch (const std::exception &error) {
            emit failed(QString::fromStdString(error.what()));
        }
    });
}

void Reconnector::remember() {
    m_adapter.remember(m_port.settings().port);
}

void Reconnector::start() {
    m_port.close();
    m_waiting = true;
    m_port.note(QStringLiteral("Aguardando o equipamento voltar (reconexão automática)"));
    m_timer->start();
}

void Reconnector::stop() {
    if (!m_waiting)
        return;
    m_waiting = false;
    m_timer->stop();
    m_port.note(QStringLiteral("Reconexão automática interrompida"));
}

void Reconnector::look() {
    if (!m_waiting)
        return;
    const QString port = m_adapter.findAgain();
    if (port.isEmpty())
        return;
    m_port.setPort(port);
    // A device not ready yet (its node made, its driver not) is tried again at the next look.
    if (!m_port.tryOpen())
        return;
    // The waiting ends before the signal goes out, so a receiver that calls start() again is not
    // undone here.
    m_waiting = false;
    m_timer->stop();
    m_port.note(QStringLiteral("Reconectado automaticamente"));
    emit reconnected(port);
}
