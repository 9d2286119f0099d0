#pragma once
// "Banco de dados da oficina": the workshop's PostgreSQL server, tried before it is kept.
#include "settings/settings.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QThread;

class WorkshopDialog : public QDialog {
    Q_OBJECT
public:
    WorkshopDialog(const WorkshopServer &server, const QString &password,
                   QWidget *parent = nullptr);
    ~WorkshopDialog() override;

    QLineEdit *edServidor;
    QSpinBox *edPorta;
    QLineEdit *edBanco;
    QLineEdit *edUsuario;
    QComboBox *cbTLS;
    QLineEdit *edSenha; // this run only; empty: libpq's password file
    QPushButton *btTestar;
    QLabel *lbEstado;
    QPushButton *btOK;
    QPushButton *btCancelar;

    WorkshopServer server() const;
    QString password() const;
    // A connection is being tried.
    bool testing() const { return m_testing; }

signals:
    void testFinished(bool ok, const QString &message);

private:
    void test();
    void showOutcome(bool ok, const QString &message);

    bool m_testing = false;
    QThread *m_worker = nullptr;
};
