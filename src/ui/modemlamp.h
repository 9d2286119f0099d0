#pragma once
// A lamp of a modem input in the traffic monitor: lit while the line is on. A screen reader
// reads its name ("CTS") and its state as the description ("ligado", "desligado",
// "sem linhas de modem", "desconectado").
#include <QWidget>

class ModemLamp : public QWidget {
    Q_OBJECT
public:
    enum State { Off, On, Absent, Closed };
    ModemLamp(const QString &name, QWidget *parent = nullptr);

    void setState(State state);
    State state() const { return m_state; }
    QString stateText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    State m_state = Closed;
};
