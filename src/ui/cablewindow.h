#pragma once
// "Autoteste do Cabo": how to wire a loopback plug, then the test of the port chosen in the
// main window (or of two ports joined by a null-modem cable), row by row, with its verdict and
// its report in the guided test's format. The main window's connection is closed while it
// runs and opened again afterwards.
#include "core/guided.h"
#include "engines/cabletest.h"
#include "reports/reportwriter.h"
#include "ui/formbench.h"

#include <QWidget>
#include <functional>
#include <memory>

class Dialogs;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TForm1;
namespace engines {
class ReportJob;
}

class CableWindow : public QWidget {
    Q_OBJECT
public:
    CableWindow(TForm1 &form, std::shared_ptr<Dialogs> dialogs,
                std::function<reports::Folder()> reportsFolder, QWidget *parent = nullptr);
    ~CableWindow() override;

    QWidget *drawing;
    QLabel *lbLigacao;
    QLabel *lbPorta;
    QList<QCheckBox *> ckTaxas;
    QComboBox *cbPlugue; // the loopback plug fitted, by what it joins
    QCheckBox *ckDuasPortas;
    QComboBox *cbPorta2;
    QPushButton *btIniciar;
    QPushButton *btCancelar;
    QProgressBar *pbProgresso;
    QTreeWidget *lvResultados;
    QLabel *lbResultado;

    // Opens the lines; tests put stand-ins here. Null: the system's.
    std::function<std::unique_ptr<SerialLine>(const TComPort::Settings &)> openLine;

    void start();
    void cancel();
    // The test runs, or its report is being written.
    bool running() const;
    // The test under way or last run; null before the first.
    const cable::CableTest *test() const { return m_test.get(); }
    // The report of the last test, and where it was written (empty when it was not).
    const guided::Report &report() const { return m_report; }
    QString reportPath() const { return m_reportPath; }
    // The report's files are being written.
    bool writingReport() const;
    // Waits for the report's files under way, and shows them as when they come by themselves.
    void waitForReport();

    // The wiring as text, for the window and the README.
    static QString wiringText();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Opens beside the main window, wholly on its screen.
    void showEvent(QShowEvent *event) override;

private:
    void showRow(int index);
    void finished();
    void reportWritten(const reports::WriteOutcome &outcome);

    TForm1 &m_form;
    FormBench m_bench;
    std::unique_ptr<engines::ReportJob> m_writer;
    QString m_adapterSerial;
    std::shared_ptr<Dialogs> m_dialogs;
    std::function<reports::Folder()> m_reportsFolder;
    std::unique_ptr<cable::CableTest> m_test;
    bool m_reconnect = false;
    bool m_placed = false;
    guided::Report m_report;
    QString m_reportPath;
    QString m_resultText; // shown once the report's files are there
};
