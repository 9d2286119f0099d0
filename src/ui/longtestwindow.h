#pragma once
// "Teste prolongado": the ports chosen, each with its own loopback plug, carry the pseudo-random
// pattern at one rate for as long as the technician asks, all at once: a row per port with its
// live figures and verdict, a report and a record per port. One port's failure or removal
// ends only its own row.
#include "engines/longtest.h"
#include "reports/reportwriter.h"
#include "ui/formbench.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class Dialogs;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class TForm1;
namespace engines {
class ReportJob;
}

class LongTestWindow : public QWidget {
    Q_OBJECT
public:
    LongTestWindow(TForm1 &form, std::shared_ptr<Dialogs> dialogs,
                   std::function<reports::Folder()> reportsFolder, QWidget *parent = nullptr);
    ~LongTestWindow() override;

    QListWidget *lbPortas; // checkable: the ports to test
    QComboBox *cbTaxa;
    QComboBox *cbCriterio;
    QComboBox *cbAlvo;
    QSpinBox *sbMinutos;
    QLineEdit *edBits;
    QPushButton *btIniciar;
    QPushButton *btParar;
    QTreeWidget *lvPortas;
    QLabel *lbResultado;

    // Opens the lines; tests put stand-ins here. Null: the system's.
    std::function<std::unique_ptr<SerialLine>(const TComPort::Settings &)> openLine;

    void start();
    void stop();
    // A port's test runs, or a report is still being written.
    bool running() const;
    bool writingReport() const;
    // Stops the tests and waits for them and their reports: nothing is lost when the program
    // ends.
    void finishAll();
    // The tests under way or last run, one per port, in the rows' order.
    int testCount() const { return int(m_runs.size()); }
    const engines::LongTest &test(int index) const { return *m_runs.at(index).test; }
    // The report of a port's test once it ended, and where it was written (empty when not).
    const guided::Report &report(int index) const { return m_runs.at(index).report; }
    QString reportPath(int index) const { return m_runs.at(index).reportPath; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Run {
        std::unique_ptr<engines::LongTest> test;
        guided::Report report;
        QString reportPath;
        QString adapterSerial;
        QStringList lines; // the verdict, the report, the history
    };
    void showRow(int index);
    void ended(int index);
    void writeNext();
    void reportWritten(const reports::WriteOutcome &outcome);
    void showResult();
    void fillPorts();
    bool testing() const;

    TForm1 &m_form;
    FormBench m_bench;
    std::unique_ptr<engines::ReportJob> m_writer;
    QList<int> m_toWrite; // ports whose report waits for the writer, in order
    int m_writing = -1;   // the port whose report is being written
    std::shared_ptr<Dialogs> m_dialogs;
    std::function<reports::Folder()> m_reportsFolder;
    std::vector<Run> m_runs;
    bool m_reconnect = false;
};
