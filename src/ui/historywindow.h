#pragma once
// "Histórico": the tests of the bench's history, or of the workshop's server, newest first,
// found by serial number, model, operator, bench, result and dates; a unit's whole history;
// each test's report; the list as a relatorios.csv; the first-pass yield and the steps that
// fail most, as charts; and an older relatorios.csv brought into the bench's history. The
// window's database connections are its own: opened when it opens, closed with it.
#include "history/query.h"
#include "ui/barchart.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class Dialogs;
class HistoryModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableView;
class QTimer;
class TForm1;

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    enum class Source { Bench, Workshop };

    HistoryWindow(TForm1 &form, std::shared_ptr<Dialogs> dialogs,
                  std::function<QString()> reportsFolder, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    QComboBox *cbBanco;
    QLabel *lbPendentes;
    QLineEdit *edSerie;
    QLineEdit *edModelo;
    QLineEdit *edOperador;
    QLineEdit *edBancada;
    QComboBox *cbResultado;
    QCheckBox *ckDe;
    QDateEdit *edDe;
    QCheckBox *ckAte;
    QDateEdit *edAte;
    QPushButton *btFiltrar;
    QPushButton *btLimpar;
    QLabel *lbSerie; // says when the list is one unit's whole history
    QTabWidget *tabs;
    QWidget *pgTestes;
    QLabel *lbContagem;
    QTableView *tvTestes;
    QPushButton *btAbrir;
    QPushButton *btHistoricoSerie;
    QPushButton *btExportarCsv;
    QPushButton *btImportar;
    QWidget *pgEstatisticas;
    QComboBox *cbPeriodo;
    BarChart *chModelos;
    BarChart *chPeriodos;
    BarChart *chPassos;
    QPushButton *btExportarPng;
    QPushButton *btExportarPdf;
    QLabel *lbEstado;
    QPushButton *btFechar;

    HistoryModel *model() const { return m_model; }
    Source source() const { return m_source; }
    // The connection of the database in use; empty when none is open.
    QString connectionName() const;
    // The filter as the controls have it, and as last applied.
    history::Filter filter() const;
    history::Filter appliedFilter() const { return m_applied; }

    // The list again for the filter, from the first page; the statistics too when shown.
    void applyFilter();
    // Every test of the unit, first tests and retests, whatever else was filtered.
    void showSerialHistory(const QString &serie);
    // The report of the test on that row: its HTML file when it is still there, otherwise the
    // report made again from the database.
    void openReport(int row);
    void exportCsv();
    void importCsv();
    void refreshStatistics();
    void exportPng();
    void exportPdf();
    using ChartSaver =
        std::function<bool(const QString &, const QString &, const QList<Chart> &, QString *)>;
    void exportCharts(const QString &caption, const QString &name, const QString &fileFilter,
                      const ChartSaver &save);
    // The charts as last computed.
    QList<Chart> charts() const;
    // What the exports print above the charts: the database, the filter and the time.
    QString statisticsHeading() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    bool useSource(Source source);
    void sourceChosen();
    void filterEdited();
    void showCount();
    void updateButtons();
    void showStatus(const QString &text);
    void showPending(int count);
    int currentRow() const;
    QString saveTarget(const QString &caption, const QString &name, const QString &filter);
    void placeBesideMain();

    TForm1 &m_form;
    std::shared_ptr<Dialogs> m_dialogs;
    std::function<QString()> m_reportsFolder;
    HistoryModel *m_model;
    QTimer *m_typing;
    QString m_benchName;
    QString m_workshopName;
    Source m_source = Source::Bench;
    history::Filter m_applied;
    bool m_exactSerie = false;
    bool m_statisticsStale = true;
    bool m_placed = false;
};
