#pragma once
// "Teste Guiado": walks the technician through the test of the equipment type chosen in the
// main window, one step at a time, each with its verdict, and writes the report. The steps
// send through the main window's own code, so a step's bytes are its button's.
#include "core/guided.h"
#include "core/roteiro.h"
#include "history/record.h"
#include "reports/reportwriter.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class KeyboardStep;
class TForm1;
class Dialogs;
namespace cable {
class CableTest;
}

class GuidedTest : public QWidget {
    Q_OBJECT
public:
    GuidedTest(TForm1 &form, std::shared_ptr<Dialogs> dialogs, QWidget *parent = nullptr);
    ~GuidedTest() override;

    // Header.
    QLineEdit *edSerie;
    QLineEdit *edModelo;
    QLineEdit *edOperador;
    QLineEdit *edBancada;
    QLineEdit *edObservacoes;
    QComboBox *cbRoteiro;
    QListWidget *lbRoteirosErro; // scripts that could not be read: file, line, what is wrong
    QPushButton *btIniciar;
    QPushButton *btInterromper;
    QPushButton *btPasta;
    // Steps.
    QTreeWidget *lvPassos;
    QLabel *lbInstrucao;
    QLineEdit *edNota;
    QPushButton *btPassou;
    QPushButton *btFalhou;
    QPushButton *btRepetir;
    QPushButton *btPular;
    // The cable self-test's step: the plug is fitted, the equipment's cable is back.
    QPushButton *btContinuar;
    KeyboardStep *teclado;
    // End.
    QLabel *lbResultado;
    QPushButton *btAbrirRelatorio;
    QPushButton *btSalvarComo;

    bool running() const { return m_running; }
    // The cable self-test of the current step, while it runs or after; null before.
    const cable::CableTest *cableTest() const { return m_cable.get(); }
    // The last report, kept in memory also when it could not be written.
    const guided::Report &report() const { return m_report; }
    QString htmlPath() const { return m_htmlPath; }
    QString reportsFolder() const;
    // The folder with whether the operator chose it (then it is never made anew).
    reports::Folder reportFolder() const;
    QString scriptsFolder() const;
    // The scripts offered for the main window's equipment type, and the errors of all files.
    void loadScripts();
    // The system asks the program to end: a test under way ends as interrupted and its report
    // is written, with no box to wait for a click.
    void endBySystem();
    // Places the window beside the main window, not over it.
    void placeBesideMain();

    // Where Config.ini keeps what this window remembers.
    static const QString kSection;       // Operador, Bancada
    static const QString kReportSection; // Pasta

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void start();
    void runStep();
    void startStep();
    void runActions();
    void finishStep(guided::Verdict verdict, const QString &reason = {});
    void answer(guided::Verdict verdict);
    void repeat();
    void interrupt(const QString &reason);
    void finish(bool interrupted, const QString &reason);
    void writeReport();
    void saveAs();
    void openReport();
    void chooseFolder();
    void poll();
    // The cable self-test's step: waits for the plug, runs, waits for the cable to go back.
    void askForPlug();
    void continueCable();
    void cableRow(int index);
    void cableFinished();
    void stopCable();
    // What came in since the last look, for the step's wait and the keyboard.
    void takeReceived();
    void setAnswering(bool on);
    void setRunning(bool on);
    void rememberHeader();
    void restoreHeader();
    QString configValue(const QString &section, const QString &key) const;
    void storeValue(const QString &section, const QString &key, const QString &value);
    QString settingsText() const;

    TForm1 &m_form;
    std::shared_ptr<Dialogs> m_dialogs;
    QList<guided::Script> m_scripts;
    guided::Script m_script;
    guided::Report m_report;
    QString m_htmlPath;
    QString m_adapterSerial;
    QList<history::CableRow> m_cableRows; // of the cable self-test's steps, for the record
    bool m_running = false;
    bool m_placed = false;
    bool m_stepping = false;  // runStep's loop is running
    bool m_stepAgain = false; // a step finished inside it: the next one is due
    bool m_quiet = false;     // no box: nobody may be there to close it
    int m_step = -1;
    int m_action = 0;            // next action of the current step
    qint64 m_stepLog = 0;        // the traffic log's first entry of the current step
    qint64 m_pollLog = 0;        // the traffic log's entries read for the step so far
    QByteArray m_stepReceived;   // what came in during the step, as far as it was read
    qsizetype m_expectFrom = 0;  // where the step's last Expect was met
    QElapsedTimer m_stepClock;   // since the step started
    QElapsedTimer m_waitClock;   // since the current wait started
    QTimer m_poll;               // while a step waits for the line
    bool m_waiting = false;      // an Expect or a pause runs
    bool m_keyboardStep = false; // the step watches the terminal's keys
    int m_repeats = 0;
    QStringList m_stepDetails; // what the step itself found, for the report

    enum class CablePhase { None, Plug, Running, PutBack };
    CablePhase m_cablePhase = CablePhase::None;
    std::unique_ptr<cable::CableTest> m_cable;
    bool m_cableReconnect = false; // the main window was connected before the self-test
};
