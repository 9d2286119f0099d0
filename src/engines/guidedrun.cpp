/*
 * Drives a script's steps one after another over the bench's serial port and gathers a record of
 * each into a report. start() enters runStep(), whose loop calls startStep(); runActions() then
 * carries out the step's actions until one has to wait. Received bytes and the timer resume it
 * through check(), the operator through answer(), repeat() or continueCable(), and the cable test
 * through cableFinished(). finishStep() writes a step's record and moves on; finish() closes the
 * run after the last step or on an interruption. m_step, m_action, m_prompt and m_cablePhase
 * together say where the run stands.
 */
#include "engines/guidedrun.h"

#include "core/measure.h"
#include "core/traffic.h"
#include "engines/bench.h"
#include "engines/cabletest.h"
#include "engines/linefigures.h"

#include <algorithm>

#ifndef TESTESERIAL_VERSION
#define TESTESERIAL_VERSION "0"
#endif

namespace engines {

namespace {
// Bound of m_stepReceived, 1,048,576 bytes: an answer can only be matched within the latest bytes
// up to this size.
constexpr qsizetype kMaxWatched = 1 << 20;
// Applied by finishStep() to the sent and the received bytes separately, so one step can keep up
// to twice this.
constexpr qsizetype kMaxReportedBytes = 64 * 1024;

// Xon/Xoff in either direction is tested first, so settings that also control RTS are described by
// Xon/Xoff alone.
QString flowText(const TComPort::Settings &s) {
    if (s.xonXoffIn || s.xonXoffOut)
        return QStringLiteral("controle de fluxo Xon / Xoff");
    if (s.controlRTS == TComPort::rtsEnable)
        return QStringLiteral("controle de fluxo Rts / Cts");
    return QStringLiteral("sem controle de fluxo");
}
} // namespace

// The timer and, through queueCheck(), the received bytes both lead to check(), which works out
// for itself whether the wait was met, ran out or goes on.
GuidedRun::GuidedRun(Bench &bench, QObject *parent) : QObject(parent), m_bench(bench) {
    m_waitEnd.setSingleShot(true);
    connect(&m_waitEnd, &QTimer::timeout, this, &GuidedRun::check);
    connect(&bench.port(), &TComPort::received, this, &GuidedRun::received);
    connect(&bench.port(), &TComPort::closed, this, &GuidedRun::portClosed);
}

GuidedRun::~GuidedRun() = default;

QString GuidedRun::settingsText(const TComPort::Settings &s) {
    return QStringLiteral("%1 baud, %2, %3").arg(s.lineRate()).arg(frameText(s), flowText(s));
}

// The result is read back from the port after the attempt, so a connection that did not come about
// gives false.
bool GuidedRun::ensureConnected() {
    if (!m_bench.port().connected())
        m_bench.connectPort();
    return m_bench.port().connected();
}

// Ignored while a run is under way. It does not open the port itself; that is left to
// ensureConnected().
void GuidedRun::start(const guided::Script &script, const guided::Header &header) {
    if (m_running)
        return;
    m_script = script;
    // The previous test's report stays readable until this point; record() describes the new run
    // from here on.
    m_report = {};
    m_report.header = header;
    m_report.scriptName = m_script.name;
    m_report.scriptVersion = m_script.version;
    // A type number with no entry gives null, and the equipment's name then stays empty.
    if (const equipment::Type *type = equipment::byNumber(m_script.equipmentType))
        m_report.equipment = type->name;
    m_report.version = QStringLiteral(TESTESERIAL_VERSION);
    const QString port = m_bench.portName();
    m_report.port = port;
    m_report.settings = settingsText(m_bench.port().settings());
    // Read at the start, so the report still names the adapter if it is pulled out during the run.
    m_report.adapter = m_bench.portDescription(port);
    m_adapterSerial = m_bench.adapterSerial(port);
    m_cableRows.clear();
    m_report.started = QDateTime::currentDateTime();
    // One record per step from the beginning: m_report.steps runs parallel to m_script.steps, so
    // m_step indexes both, and steps that are not reached still appear by name.
    for (const guided::Step &step : m_script.steps) {
        guided::StepRecord record;
        record.name = step.name;
        m_report.steps << record;
    }
    // Must be set before runStep(): finishStep() goes on to the next step only while this is true.
    m_running = true;
    emit runningChanged(true);
    m_step = 0;
    runStep();
}

// The value is stored before the signal, so a slot that calls prompt() or accepts() already sees
// the new state. The signal is sent even when the prompt is the same as before.
void GuidedRun::setPrompt(Prompt prompt) {
    m_prompt = prompt;
    emit promptChanged(prompt);
}

void GuidedRun::runStep() {
    // Steps that decide by themselves finish inside their own start: each next step runs in
    // this loop, not one call deeper, however many there are.
    if (m_stepping) {
        m_stepAgain = true;
        return;
    }
    m_stepping = true;
    do {
        // Cleared before each step: a step left waiting keeps it false and the loop ends. The
        // event that later finishes that step enters the loop anew.
        m_stepAgain = false;
        startStep();
    } while (m_stepAgain);
    m_stepping = false;
}

void GuidedRun::startStep() {
    // finishStep() has already advanced m_step, so this stop falls between the cable step and the
    // next one, and also comes after a last step. continueCable() clears the phase and calls
    // runStep() again.
    if (m_cablePhase == CablePhase::PutBack) {
        // The plug comes off before the equipment is spoken to again.
        emit instruction(QStringLiteral("Retire o plugue de loopback e ligue o cabo de novo ao "
                                        "equipamento; depois, \"Continuar\" (C)."));
        setPrompt(Prompt::PutBack);
        return;
    }
    setPrompt(Prompt::None);
    m_stepDetails.clear();
    // A script without steps ends here too, straight from start().
    if (m_step >= m_script.steps.size()) {
        finish(false, {});
        return;
    }
    const guided::Step &step = m_script.steps.at(m_step);
    // A note belongs to one step: text set while the cable was being put back is dropped here.
    m_note.clear();
    // One Keyboard action anywhere marks the whole step, so keys are collected from its start,
    // even during actions that come before it.
    const bool keyboard = std::any_of(step.actions.begin(), step.actions.end(), [](const auto &a) {
        return a.kind == guided::Action::Keyboard;
    });
    m_keyboardStep = keyboard;
    if (keyboard)
        m_keyboard.reset();
    emit stepStarted(m_step);
    emit stepText(m_step, QStringLiteral("Em andamento"));
    emit instruction(step.instruction);
    guided::StepRecord &record = m_report.steps[m_step];
    record.started = QDateTime::currentDateTime();
    // The number the next log entry will get: finishStep() collects the step's traffic from here
    // up to the log's end.
    m_stepLog = m_bench.port().traffic().endNumber();
    m_stepReceived.clear();
    m_expectFrom = 0;
    m_stepClock.start();
    m_repeats = 0;
    m_action = 0;
    runActions();
}

// Goes on from m_action, so check() can resume after a wait and repeat() can begin again at 0.
// Controls and sends are done within the loop; waits leave the method, and a cable test ends the
// step from cableFinished() without coming back here.
void GuidedRun::runActions() {
    const guided::Step &step = m_script.steps.at(m_step);
    setPrompt(Prompt::None);
    TComPort &port = m_bench.port();
    while (m_action < step.actions.size()) {
        const guided::Action &action = step.actions.at(m_action);
        try {
            switch (action.kind) {
            case guided::Action::Control:
                m_bench.sendTestControl(action.control, action.item, step.name);
                break;
            case guided::Action::Send: {
                const TComPort::Source source(port, step.name);
                const int written = port.writeStr(action.bytes);
                // A short write, say 3 of 5 bytes, fails the step at once and its remaining
                // actions are not run.
                if (written < action.bytes.size()) {
                    finishStep(guided::Verdict::Failed,
                               QStringLiteral("O equipamento recebeu %1 de %2 bytes.")
                                   .arg(written)
                                   .arg(action.bytes.size()));
                    return;
                }
                break;
            }
            case guided::Action::Pause:
            case guided::Action::Expect:
            case guided::Action::Measure:
                // What comes in is looked at as it comes; the time-out ends the wait.
                m_waiting = true;
                // The clock decides whether the time is up; the timer only wakes check(). A
                // negative time gives a timer of 0, and check() then finds the wait already over
                // unless a match comes first. m_waiting has to be true by now, since check() does
                // nothing without it.
                m_waitClock.start();
                m_waitEnd.start(qMax(0, action.ms));
                queueCheck(); // it may be there already
                return;
            // Nothing to do at this point: startStep() reset the session and received() feeds it.
            case guided::Action::Keyboard:
                break;
            case guided::Action::CableSelfTest:
                askForPlug();
                return;
            }
        } catch (const EError &error) {
            const QString text = QString::fromStdString(error.what());
            // With the port still open the error counts against this step alone and the run goes
            // on; with the port gone the whole run is interrupted.
            if (!port.connected()) {
                interrupt(QStringLiteral("A porta foi desconectada: ") + text);
                return;
            }
            finishStep(guided::Verdict::Failed, text);
            return;
        }
        // If the run ended while the action was carried out, finish() has already closed the step,
        // and going on would send more or write its record again.
        if (!m_running)
            return;
        ++m_action;
    }
    // Getting this far means that each Expect was met and each measured value passed, because a
    // failure leaves through finishStep() earlier. Without a question to the operator that is a
    // pass.
    if (!step.asks) {
        finishStep(guided::Verdict::Passed);
        return;
    }
    setPrompt(Prompt::Answer);
}

void GuidedRun::received(const QByteArray &bytes) {
    // The self-test has the port: the window let it go on purpose.
    if (!m_running || m_cablePhase == CablePhase::Running || m_step < 0)
        return;
    m_stepReceived += bytes;
    if (m_keyboardStep)
        m_keyboard.feed(bytes);
    // An answer is looked for near the end; a chatty line does not grow this for ever.
    if (m_stepReceived.size() > kMaxWatched) {
        const qsizetype dropped = m_stepReceived.size() - kMaxWatched;
        // The search position moves with the buffer. At 1,048,676 bytes 100 are dropped, so an
        // m_expectFrom of 250 becomes 150, and one of 40 becomes 0 instead of negative.
        m_stepReceived.remove(0, dropped);
        m_expectFrom = qMax<qsizetype>(0, m_expectFrom - dropped);
    }
    if (m_waiting)
        queueCheck();
}

void GuidedRun::queueCheck() {
    // Bytes come inside the receiver's read: the step goes on once it has returned, so that
    // what the step sends never comes before the echo of what came.
    if (m_checkQueued)
        return;
    // Chunks that arrive before the event loop gets to the call share one check, which looks at
    // everything gathered by then.
    m_checkQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before check(), which may start the next wait: that wait's own queueCheck()
            // would otherwise be ignored, and bytes already there would go unnoticed until more
            // came or the time ran out.
            m_checkQueued = false;
            check();
        },
        Qt::QueuedConnection);
}

// A queued check may arrive after its wait has ended. It then finds m_waiting false, or just looks
// at the following wait early.
void GuidedRun::check() {
    if (!m_running || !m_waiting || m_cablePhase == CablePhase::Running)
        return;
    const guided::Action &action = m_script.steps.at(m_step).actions.at(m_action);
    // -1 means no match so far. A Pause never sets it, so only the clock ends a Pause.
    qsizetype matched = -1;
    std::optional<guided::Measurement> measured;
    if (action.kind == guided::Action::Expect) {
        matched = guided::expectMatch(action, m_stepReceived, m_expectFrom);
    } else if (action.kind == guided::Action::Measure) {
        if (const auto found = measure::find(action, m_stepReceived, m_expectFrom)) {
            matched = found->end;
            measured = found->measurement;
        }
    }
    if (matched >= 0) {
        // Answers are matched in script order: the step's next Expect or Measure searches from
        // here on.
        m_expectFrom = matched;
    } else if (m_waitClock.elapsed() >= action.ms) {
        // Time is up. An Expect fails the step, a Measure gets a missing value that is judged
        // below by its passed flag, and a Pause is simply over.
        if (action.kind == guided::Action::Expect) {
            m_waitEnd.stop();
            finishStep(guided::Verdict::Failed, guided::timeoutReason(action));
            return;
        }
        if (action.kind == guided::Action::Measure)
            measured = measure::missing(action);
    } else {
        // A check caused by bytes leaves the running timer alone. After a timer that fired at 498
        // of 500 ms, it is started again for the remaining 2.
        if (!m_waitEnd.isActive()) // a timer may fire a moment early
            m_waitEnd.start(int(qMax<qint64>(1, action.ms - m_waitClock.elapsed())));
        return;
    }
    if (measured) {
        // The value, its expectation and its verdict go with the step into the report and the
        // history; a value out of its bounds fails the step at once.
        m_measurements << *measured;
        m_stepDetails << measure::text(*measured);
        if (!measured->passed) {
            m_waitEnd.stop();
            finishStep(guided::Verdict::Failed, measure::text(*measured));
            return;
        }
    }
    // Reset before runActions(), which sets it again if the next action is a wait too.
    m_waiting = false;
    m_waitEnd.stop();
    ++m_action;
    runActions();
}

// Works in two parts: the time is taken at once, the decision is queued. If the port is connected
// again when the queued part runs, the run simply goes on.
void GuidedRun::portClosed() {
    // The test ends when the connection did, not when whatever the closing led to (a box, a
    // reconnection) is over.
    const QDateTime closedAt = QDateTime::currentDateTime();
    const qint64 stepMs = m_stepClock.isValid() ? m_stepClock.elapsed() : 0;
    // Closed by whoever: looked at once the closing is over (a reconnection may follow).
    QMetaObject::invokeMethod(
        this,
        [this, closedAt, stepMs] {
            // The self-test has the port: the window let it go on purpose.
            if (!m_running || m_cablePhase == CablePhase::Running || m_bench.port().connected())
                return;
            // finishStep() and finish() use these in place of the current time: a message box left
            // open for 30 seconds adds nothing to the step's duration.
            m_endedAt = closedAt;
            m_endedStepMs = stepMs;
            // The port's own words, when it said why: an adapter pulled out, a read that failed.
            const traffic::Log &log = m_bench.port().traffic();
            QString why;
            // Searched from the newest entry back, so the latest failure is the one quoted. The
            // lower bound keeps out failures from earlier steps and entries the log no longer
            // holds.
            for (qint64 n = log.endNumber() - 1; n >= qMax(m_stepLog, log.firstNumber()); --n) {
                if (const traffic::Entry entry = log.at(n); entry.kind == traffic::Entry::Failure) {
                    why = QStringLiteral(" ") + entry.text;
                    break;
                }
            }
            interrupt(QStringLiteral("A conexão com o equipamento foi encerrada durante o teste.") +
                      why);
        },
        Qt::QueuedConnection);
}

// Closes the step's wait, writes its record from the log and the collected details, and starts the
// next step. finish() calls it with m_running false to get the record without moving on.
void GuidedRun::finishStep(guided::Verdict verdict, const QString &reason) {
    m_waiting = false;
    m_waitEnd.stop();
    guided::StepRecord &record = m_report.steps[m_step];
    record.verdict = verdict;
    record.durationMs = m_endedStepMs >= 0 ? m_endedStepMs : m_stepClock.elapsed();
    record.reason = reason;
    record.note = m_note.trimmed();
    record.sent.clear();
    record.received.clear();
    const traffic::Log &log = m_bench.port().traffic();
    // If the log has dropped old entries, collecting starts at the oldest one left: with m_stepLog
    // at 120 and the log beginning at 150, entries 120 to 149 are absent from the record.
    for (qint64 n = qMax(m_stepLog, log.firstNumber()); n < log.endNumber(); ++n) {
        const traffic::Entry entry = log.at(n);
        if (entry.kind == traffic::Entry::Sent)
            record.sent += entry.bytes;
        else if (entry.kind == traffic::Entry::Received)
            record.received += entry.bytes;
    }
    record.details = m_stepDetails;
    m_stepDetails.clear();
    record.measurements = m_measurements;
    // startStep() does not empty this list, so values left here would turn up in the next step's
    // record.
    m_measurements.clear();
    // A terminal that streams during a step would make a report no one reads: its start is kept.
    for (auto [bytes, what] :
         {std::pair{&record.sent, "enviados"}, std::pair{&record.received, "recebidos"}}) {
        // For 70,000 received bytes the detail line gives 70000 and the record keeps the first
        // 65,536. The line is built before the cut, while the full size is still known.
        if (bytes->size() > kMaxReportedBytes) {
            record.details << QStringLiteral("%1 bytes %2; o relatório mostra os primeiros %3.")
                                  .arg(bytes->size())
                                  .arg(QLatin1String(what))
                                  .arg(kMaxReportedBytes);
            bytes->truncate(kMaxReportedBytes);
        }
    }
    if (m_repeats > 0)
        record.details << QStringLiteral("Repetido %1 vez(es).").arg(m_repeats);
    if (m_keyboardStep) {
        // The decoder may still hold an unfinished sequence whose silence has not run out; it has
        // to be released before the lists are read, or the last key would be missing from them.
        m_keyboard.flushPending();
        const QStringList seen = m_keyboard.seen();
        const QStringList notSeen = m_keyboard.notSeen();
        record.details << QStringLiteral("Teclas vistas (%1): %2")
                              .arg(seen.size())
                              .arg(seen.join(QStringLiteral(" ")));
        record.details << QStringLiteral("Teclas não vistas (%1): %2")
                              .arg(notSeen.size())
                              .arg(notSeen.join(QStringLiteral(" ")));
        if (const QStringList unknown = m_keyboard.unknownCodes(); !unknown.isEmpty())
            record.details << QStringLiteral("Códigos não reconhecidos: ") +
                                  unknown.join(QStringLiteral(", "));
    }
    // Where the traffic around the failure is, when it is being written to a file.
    if (verdict == guided::Verdict::Failed) {
        if (const QString mark = m_bench.trafficMark(); !mark.isEmpty())
            record.details << QStringLiteral("Tráfego: ") + mark;
    }
    QString shown = guided::verdictText(verdict);
    if (!reason.isEmpty())
        shown += QStringLiteral(" — ") + reason;
    // Sent before m_step advances, as the text belongs to the step just closed.
    emit stepText(m_step, shown);
    if (!m_running)
        return;
    // When called from inside a step's own start, runStep() only marks the next step as due;
    // otherwise it starts the loop.
    ++m_step;
    runStep();
}

// A verdict counts only while one is asked for; during the cable test and while the cable is put
// back, none is accepted.
bool GuidedRun::accepts(guided::Verdict verdict) const {
    if (!m_running)
        return false;
    // "Pular" while the plug is asked for: no plug at hand.
    return m_prompt == Prompt::Answer ||
           (verdict == guided::Verdict::Skipped && m_prompt == Prompt::Plug);
}

void GuidedRun::answer(guided::Verdict verdict) {
    if (!accepts(verdict))
        return;
    // "Pular" while the plug is asked for: the self-test never ran.
    if (m_cablePhase == CablePhase::Plug)
        m_cablePhase = CablePhase::None;
    finishStep(verdict);
}

void GuidedRun::repeat() {
    if (!m_running || m_prompt != Prompt::Answer)
        return;
    ++m_repeats;
    // Only what answers the step's sending again counts.
    m_expectFrom = m_stepReceived.size();
    // The log start, the clock, the details, the measurements and the seen keys are left as they
    // are, so the step's record covers its rounds together.
    m_action = 0;
    runActions();
}

// Does nothing once the run is over, so a later cause, such as the port closing afterwards, cannot
// replace the first reason.
void GuidedRun::interrupt(const QString &reason) {
    if (!m_running)
        return;
    finish(true, reason);
}

void GuidedRun::finish(bool interrupted, const QString &reason) {
    // Comes first because it puts the rows of a running cable test into m_stepDetails, which
    // finishStep() below moves into the record.
    stopCable();
    // m_step equals the number of steps when the interruption comes while the cable is put back
    // after the last one; there is no step to close then.
    if (interrupted && m_step >= 0 && m_step < m_report.steps.size()) {
        // The step under way keeps what went over the line, without a verdict.
        const bool running = m_running;
        // Lowered for this call only, so that finishStep() writes the record and returns without
        // starting the next step or advancing m_step, which the signal below still needs.
        m_running = false;
        finishStep(guided::Verdict::Pending, reason);
        m_running = running;
        emit stepText(m_step, QStringLiteral("Interrompido"));
    }
    m_running = false;
    m_waiting = false;
    m_waitEnd.stop();
    setPrompt(Prompt::None);
    emit runningChanged(false);
    // A closed connection supplies the moment it closed; other endings take the present time. Both
    // values are reset afterwards so that they do not leak into the next run.
    m_report.ended = m_endedAt.isValid() ? m_endedAt : QDateTime::currentDateTime();
    m_endedAt = {};
    m_endedStepMs = -1;
    m_report.interruption = interrupted ? reason : QString();
    m_report.result = guided::overallResult(m_report.steps, interrupted);
    emit instruction(interrupted ? reason : QStringLiteral("Teste concluído."));
    // Has to come last: runningChanged(false) is sent before the end time and the result are
    // filled in, so a listener should read the report on this signal.
    emit finished();
}

// Adds to the report what it does not hold itself: the script's hash, the adapter's serial, the
// cable rows and the path given by the caller. Call it after finished(), when the report is whole.
history::TestRecord GuidedRun::record(const QString &htmlPath) const {
    history::TestRecord record = history::newRecord(history::Kind::Guided, m_report);
    record.scriptSha256 = m_script.sha256;
    record.adapterSerial = m_adapterSerial;
    record.htmlPath = htmlPath;
    record.cableRows = m_cableRows;
    return record;
}

// The step stays open at this action until continueCable() starts the test or a skip closes the
// step.
void GuidedRun::askForPlug() {
    m_cablePhase = CablePhase::Plug;
    emit instruction(QStringLiteral("Autoteste do cabo: desligue o cabo do equipamento e "
                                    "encaixe o plugue de loopback na ponta dele; depois, "
                                    "\"Continuar\" (C)."));
    setPrompt(Prompt::Plug);
}

// One button serves two moments, the plug being fitted and the cable being back; m_cablePhase
// tells them apart.
void GuidedRun::continueCable() {
    if (!m_running || (m_prompt != Prompt::Plug && m_prompt != Prompt::PutBack))
        return;
    if (m_cablePhase == CablePhase::PutBack) {
        // Without this reset startStep() would ask for the cable again instead of going on.
        m_cablePhase = CablePhase::None;
        runStep();
        return;
    }
    if (m_cablePhase != CablePhase::Plug)
        return;
    const guided::Step &step = m_script.steps.at(m_step);
    const auto action = std::find_if(step.actions.begin(), step.actions.end(), [](const auto &a) {
        return a.kind == guided::Action::CableSelfTest;
    });
    cable::Options options;
    options.settings = m_bench.lineSettings();
    // Without rates in the script, only the line's present rate is tested: a line at 9600 gives
    // the list {9600}.
    options.rates = action == step.actions.end() || action->rates.isEmpty()
                        ? QList<qint32>{options.settings.lineRate()}
                        : action->rates;
    options.openLine = m_bench.port().openLine;

    // The self-test opens the port itself: the window lets it go as its "Desconectar" does,
    // and takes it again when the test ends.
    m_cablePhase = CablePhase::Running;
    setPrompt(Prompt::CableRunning);
    // Noted before the port is lent, as it can't be told afterwards; cableFinished() takes the
    // port back only if it was connected here.
    m_cableReconnect = m_bench.port().connected();
    if (m_cableReconnect)
        m_bench.lendPort();
    emit instruction(QStringLiteral("Autoteste do cabo em andamento…"));
    // The object of an earlier cable test lives until it is replaced here, so a pointer obtained
    // from cableTest() must not be kept beyond this.
    m_cable = std::make_unique<cable::CableTest>(std::move(options));
    // Connected before start(), so that signals sent from within it are not missed.
    connect(m_cable.get(), &cable::CableTest::rowChanged, this, &GuidedRun::cableRow);
    connect(m_cable.get(), &cable::CableTest::finished, this, &GuidedRun::cableFinished);
    m_cable->start();
}

void GuidedRun::cableRow(int index) {
    if (m_cablePhase != CablePhase::Running || !m_cable || index < 0 ||
        index >= m_cable->rows().size())
        return;
    // The index counts from 0 and the text from 1: index 2 of 8 rows is shown as "3 de 8".
    emit instruction(QStringLiteral("Autoteste do cabo em andamento: %1 (%2 de %3)…")
                         .arg(m_cable->rows().at(index).name)
                         .arg(index + 1)
                         .arg(m_cable->total()));
}

void GuidedRun::cableFinished() {
    // False once stopCable() has run: a finished signal following its cancel() only gets the port
    // back, and the step's record is left to finish().
    const bool ours = m_cablePhase == CablePhase::Running;
    const bool reconnect = m_cableReconnect;
    m_cableReconnect = false;
    // Nobody may be there to read a failure when the system ends the program.
    if (reconnect && !m_quiet && !m_bench.port().connected())
        m_bench.takePortBack();
    if (!ours)
        return;
    const cable::CableTest::Outcome outcome = m_cable->outcome();
    QString reason = m_cable->message();
    QStringList failed;
    m_stepDetails.clear();
    for (const cable::Row &row : m_cable->rows()) {
        if (const QString line = cable::rowSummary(row); !line.isEmpty())
            m_stepDetails << line;
        if (row.verdict == guided::Verdict::Failed)
            failed << QStringLiteral("%1 (%2)").arg(row.name, row.reason);
    }
    // The test's own message comes first; the failed rows are listed only when it gave none.
    if (reason.isEmpty() && outcome != cable::CableTest::Outcome::Passed)
        reason =
            QStringLiteral("Reprovado no autoteste do cabo: ") + failed.join(QStringLiteral("; "));
    m_cableRows << cable::historyRows(m_cable->rows());
    // Set before finishStep(), which leads through runStep() to startStep(): that is where this
    // phase makes the run stop and ask for the cable.
    m_cablePhase = CablePhase::PutBack;
    finishStep(outcome == cable::CableTest::Outcome::Passed ? guided::Verdict::Passed
                                                            : guided::Verdict::Failed,
               reason);
    // Looked at after finishStep(), so the cable step keeps its own verdict even when the port
    // does not come back.
    if (m_running && reconnect && !m_bench.port().connected())
        interrupt(QStringLiteral("A porta não pôde ser conectada de novo depois do autoteste do "
                                 "cabo."));
}

void GuidedRun::stopCable() {
    if (m_cablePhase == CablePhase::Running && m_cable) {
        // Changed before cancel(), so that a finished signal sent from inside it is not taken as
        // the step's regular end.
        m_cablePhase = CablePhase::None;
        m_cable->cancel();
        m_cableRows << cable::historyRows(m_cable->rows());
        // The step under way keeps the rows it ran.
        m_stepDetails.clear();
        for (const cable::Row &row : m_cable->rows())
            if (const QString line = cable::rowSummary(row); !line.isEmpty())
                m_stepDetails << line;
    }
    // Also clears the phases in which the operator is being asked; a leftover PutBack would make
    // the next run begin by asking for the cable.
    m_cablePhase = CablePhase::None;
}

} // namespace engines
