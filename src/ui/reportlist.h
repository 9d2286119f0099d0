#pragma once
// "Relatórios": the past tests of relatorios.csv, newest first, found by serial number, each
// opened in the system's viewer.
#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class Dialogs;

class ReportList : public QDialog {
    Q_OBJECT
public:
    ReportList(QString folder, std::shared_ptr<Dialogs> dialogs, QWidget *parent = nullptr);

    QLineEdit *edBusca;
    QTreeWidget *lvRelatorios;
    QPushButton *btAbrir;
    QLabel *lbEstado;

    // Reads relatorios.csv again.
    void reload();

private:
    void filter();
    void openChosen();

    QString m_folder;
    std::shared_ptr<Dialogs> m_dialogs;
};
