#pragma once
// The main window as the engines see it: its port, its buttons' sending and its connection.
#include "engines/bench.h"

class TForm1;

class FormBench : public engines::Bench {
public:
    explicit FormBench(TForm1 &form) : m_form(form) {}

    TComPort &port() override;
    QString portName() const override;
    TComPort::Settings lineSettings() const override;
    void sendTestControl(equipment::Control control, int item, const QString &source) override;
    void connectPort() override;
    void lendPort() override;
    void takePortBack() override;
    QString portDescription(const QString &port) const override;
    QString adapterSerial(const QString &port) const override;
    QString trafficMark() override;

private:
    TForm1 &m_form;
};
