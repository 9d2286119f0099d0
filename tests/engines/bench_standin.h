#pragma once
// The main window as an engine sees it, stood in for over a pseudo-terminal: the port reads
// what comes as the window's echo does (without echoing), a test control writes its name, and
// lending the port closes it as "Desconectar" does.
#include "common/pty.h"
#include "engines/bench.h"

#include <QStringList>

class StandInBench : public engines::Bench {
public:
    explicit StandInBench(const PseudoTerminal &pty) : m_path(pty.slavePath()) {
        m_port.setPort(m_path);
        m_port.onRxChar = [this](int count) { m_port.readStr(count); };
    }

    TComPort &port() override { return m_port; }
    QString portName() const override { return m_path; }
    TComPort::Settings lineSettings() const override {
        TComPort::Settings settings = m_port.settings();
        settings.port = m_path;
        return settings;
    }
    void sendTestControl(equipment::Control control, int item, const QString &source) override {
        const TComPort::Source named(m_port, source);
        controls << QStringLiteral("%1/%2").arg(int(control)).arg(item);
        m_port.writeStr(QByteArray("control"));
    }
    void connectPort() override {
        ++connects;
        m_port.tryOpen();
    }
    void lendPort() override {
        ++lent;
        m_port.close();
    }
    void takePortBack() override {
        ++takenBack;
        m_port.tryOpen();
    }
    QString portDescription(const QString &port) const override {
        return port == m_path ? QStringLiteral("Adaptador de teste") : QString();
    }
    QString adapterSerial(const QString &port) const override {
        return port == m_path ? QStringLiteral("SN-ADAPT") : QString();
    }

    QStringList controls;
    int connects = 0;
    int lent = 0;
    int takenBack = 0;

private:
    QString m_path;
    TComPort m_port;
};
