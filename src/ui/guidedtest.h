#pragma once
// "Teste Guiado": walks the technician through the test of the equipment type chosen in the
// main window, one step at a time, each with its verdict, and writes the report. The run is
// the engine's (engines/guidedrun.h); this window draws it and asks the operator. The steps
// send through the main window's own code, so a step's bytes are its button's.
#include "core/guided.h"
#include "core/roteiro.h"
#include "engines/guidedrun.h"
#include "reports/reportwriter.h"
#include "settings/guidedsettings.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class AnswerKeys;
class KeyboardStep;
class ScanStart;
class VerdictPanel;
class TForm1;
class Dialogs;
class FormBench;
namespace cable {
class CableTest;
}
namespace engines {
class ReportJob;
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
    // The verdict at a glance, the attempt and the bench's day, until the next unit starts.
    VerdictPanel *pnVeredito;
    ScanStart *scanStart() const { return m_scan; }

    bool running() const { return m_run->running(); }
    // The cable self-test of the current step, while it runs or after; null before.
    const cable::CableTest *cableTest() const { return m_run->cableTest(); }
    // The last report, kept in memory also when it could not be written.
    const guided::Report &report() const { return m_run->report(); }
    engines::GuidedRun &run() { return *m_run; }
    // Where the last report was written; empty until the files are there.
    QString htmlPath() const { return m_htmlPath; }
    // An answer key waits to see whether it was typed alone.
    bool answerWaiting() const;
    // The report's files are being written.
    bool writingReport() const;
    // Waits for the report's files under way, and shows them as when they come by themselves.
    void waitForReport();
    QString reportsFolder() const;
    // The folder with whether the operator chose it (then it is never made anew).
    reports::Folder reportFolder() const;
    QString scriptsFolder() const;
    // The scripts offered for the main window's equipment type, and the errors of all files.
    void loadScripts();
    // loadScripts(), the script chosen staying chosen while it is there.
    void reloadScripts();
    // The system asks the program to end: a test under way ends as interrupted and its report
    // is written, with no box to wait for a click.
    void endBySystem();
    // Places the window beside the main window, not over it.
    void placeBesideMain();

    // Where Config.ini keeps what this window remembers.
    static inline const QString &kSection = guidedsettings::kSection;             // Operador...
    static inline const QString &kReportSection = guidedsettings::kReportSection; // Pasta

signals:
    // A test ended, its report and its record written: the window waits for the next scan.
    void readyForNextUnit();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void start();
    void answer(guided::Verdict verdict);
    void interrupt(const QString &reason);
    void showPrompt(engines::GuidedRun::Prompt prompt);
    void stepStarted(int index);
    void showKeyboard(bool on);
    void finished();
    void reportWritten(const reports::WriteOutcome &outcome);
    // The production flow (production.h).
    void setUpProduction();
    void startFromScan();
    void unitFinished();
    void awaitRecord(const QString &id);
    void showBenchDay();
    void saveAs();
    void openReport();
    void chooseFolder();
    void watchScripts();
    void setAnswering(bool on);
    void setRunning(bool on);
    void rememberHeader();
    void restoreHeader();
    QString configValue(const QString &section, const QString &key) const;
    void storeValue(const QString &section, const QString &key, const QString &value);

    TForm1 &m_form;
    std::shared_ptr<Dialogs> m_dialogs;
    std::unique_ptr<FormBench> m_bench;
    std::unique_ptr<engines::GuidedRun> m_run;
    std::unique_ptr<engines::ReportJob> m_writer;
    AnswerKeys *m_answerKeys = nullptr;
    QFileSystemWatcher *m_scriptsWatch = nullptr; // "Roteiros", or where it would be made
    QList<guided::Script> m_scripts;
    QString m_htmlPath;
    bool m_placed = false;
    bool m_quiet = false; // no box: nobody may be there to close it
    ScanStart *m_scan = nullptr;
    QString m_countsDb;     // the connection that counts the bench's day, once opened
    QString m_lastRecordId; // the test whose verdict is on show
};
