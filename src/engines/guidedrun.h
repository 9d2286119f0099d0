#pragma once
// The guided test's run: a script's steps one at a time on the bench's port, each with its
// verdict, the cable self-test as a step, the keyboard step's keys, and the report as a plain
// value at the end. It follows the line through the port's received bytes and tells what
// happens through signals; the window ("Teste Guiado") draws them and asks the operator.
#include "core/guided.h"
#include "engines/keyboardsession.h"
#include "history/record.h"
#include "serial/comport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace cable {
class CableTest;
}

namespace engines {

class Bench;

class GuidedRun : public QObject {
    Q_OBJECT
public:
    // What the operator is asked for now.
    enum class Prompt {
        None,         // nothing: the step runs by itself, or no test runs
        Answer,       // the step's verdict (Passou, Falhou, Repetir, Pular)
        Plug,         // the loopback plug on the cable, then Continuar (or Pular)
        CableRunning, // the cable self-test runs
        PutBack,      // the cable back on the equipment, then Continuar
    };
    Q_ENUM(Prompt)

    explicit GuidedRun(Bench &bench, QObject *parent = nullptr);
    ~GuidedRun() override;

    // Connects the bench's port as "Conectar" does when it is not; whether it is now.
    bool ensureConnected();
    // Runs the script's steps from the first; the header as the operator typed it.
    void start(const guided::Script &script, const guided::Header &header);
    // The operator's verdict of the step; ignored when not asked for now.
    void answer(guided::Verdict verdict);
    bool accepts(guided::Verdict verdict) const;
    // The step's actions again; only what answers the new sending counts.
    void repeat();
    // The plug is fitted (the self-test runs), or the cable is back (the next step).
    void continueCable();
    // Ends the test under way as interrupted, with the reason in the report.
    void interrupt(const QString &reason);
    // The technician's note, kept with the step's verdict: what failed, why it was skipped.
    void setNote(const QString &note) { m_note = note; }
    // Nobody may be there to read a failure (the system ends the program).
    void setQuiet(bool quiet) { m_quiet = quiet; }

    bool running() const { return m_running; }
    int step() const { return m_step; }
    Prompt prompt() const { return m_prompt; }
    bool keyboardStep() const { return m_keyboardStep; }
    KeyboardSession &keyboard() { return m_keyboard; }
    // The cable self-test of the current step, while it runs or after; null before.
    const cable::CableTest *cableTest() const { return m_cable.get(); }
    // The last test's report, whole once finished() was told.
    const guided::Report &report() const { return m_report; }
    // The finished test as the history keeps it, with where its report was written.
    history::TestRecord record(const QString &htmlPath) const;

    // "9600 baud, 8N1, sem controle de fluxo".
    static QString settingsText(const TComPort::Settings &settings);

signals:
    void runningChanged(bool running);
    void stepStarted(int index);
    // The step's line in the list: "Em andamento", its verdict and reason, "Interrompido".
    void stepText(int index, const QString &text);
    void instruction(const QString &text);
    void promptChanged(Prompt prompt);
    // The test ended; report() is whole.
    void finished();

private:
    void runStep();
    void startStep();
    void runActions();
    void finishStep(guided::Verdict verdict, const QString &reason = {});
    void finish(bool interrupted, const QString &reason);
    void received(const QByteArray &bytes);
    void portClosed();
    void queueCheck();
    void check();
    void askForPlug();
    void cableRow(int index);
    void cableFinished();
    void stopCable();
    void setPrompt(Prompt prompt);

    Bench &m_bench;
    guided::Script m_script;
    guided::Report m_report;
    QString m_adapterSerial;
    QList<history::CableRow> m_cableRows; // of the cable self-test's steps, for the record
    KeyboardSession m_keyboard;
    QString m_note;
    Prompt m_prompt = Prompt::None;
    bool m_running = false;
    bool m_stepping = false;  // runStep's loop is running
    bool m_stepAgain = false; // a step finished inside it: the next one is due
    bool m_quiet = false;
    bool m_checkQueued = false;
    int m_step = -1;
    int m_action = 0;           // next action of the current step
    qint64 m_stepLog = 0;       // the traffic log's first entry of the current step
    QByteArray m_stepReceived;  // what came in during the step
    qsizetype m_expectFrom = 0; // where the step's last Expect was met
    QElapsedTimer m_stepClock;  // since the step started
    QElapsedTimer m_waitClock;  // since the current wait started
    QDateTime m_endedAt;        // when the connection ended under the test; invalid: now
    qint64 m_endedStepMs = -1;  // the step's time then; -1: its time now
    QTimer m_waitEnd;           // the current wait's time-out
    bool m_waiting = false;     // an Expect or a pause runs
    bool m_keyboardStep = false;
    int m_repeats = 0;
    QStringList m_stepDetails;                 // what the step itself found, for the report
    QList<guided::Measurement> m_measurements; // the step's measured values

    enum class CablePhase { None, Plug, Running, PutBack };
    CablePhase m_cablePhase = CablePhase::None;
    std::unique_ptr<cable::CableTest> m_cable;
    bool m_cableReconnect = false; // the port was connected before the self-test
};

} // namespace engines
