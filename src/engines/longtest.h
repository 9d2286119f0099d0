#pragma once
// "Teste prolongado": one port with its loopback plug, the O.153 pattern sent without a pause
// at one rate and checked bit by bit as it comes back, until a time, a number of bits, or a
// bit error rate target proven or disproven. It runs on the event loop; many run at once, one
// per port, and one port's failure or removal ends only its own test.
#include "core/errorrate.h"
#include "core/guided.h"
#include "core/modemlines.h"
#include "core/prbs.h"
#include "serial/comport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace engines {

struct LongTestOptions {
    enum class Until { Target, Time, Bits };
    TComPort::Settings settings; // the port and its rate; flow control is never used
    Until until = Until::Target;
    double target = 1e-6;
    qint64 seconds = 600; // the time to run; with a target, the most it may take
    qint64 bits = 3000000;
    // Opens the line; tests put stand-ins here. Null: the system's.
    std::function<std::unique_ptr<SerialLine>(const TComPort::Settings &)> openLine;
};

struct LongTestFigures {
    QString port;
    qint32 rate = 0;
    int dataBits = 8;
    QDateTime started;
    QDateTime ended;
    qint64 elapsedMs = 0;
    qint64 bytesSent = 0;
    prbs::Counts counts;
    LineErrors errors;
    double ber = 0;   // errors over bits compared
    double upper = 1; // proven so far, at 95 %
    double lower = 0;
    errorrate::Judgement judgement = errorrate::Judgement::Open;
    guided::Verdict verdict = guided::Verdict::Pending;
    QString reason; // why it failed, stopped or proved nothing
    // Seconds to the target at this rate with no further error; empty without a target or
    // once it is decided.
    std::optional<qint64> secondsToTarget;
};

class LongTest : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 5;
    static constexpr int kShowMs = 250;      // how often the figures are told
    static constexpr int kNoReturnMs = 3000; // nothing back by then: no plug

    explicit LongTest(LongTestOptions options, QObject *parent = nullptr);
    ~LongTest() override;

    void start();
    // Stops sending, waits for what is still on its way, then finishes.
    void stop();
    bool running() const { return m_started && !m_finished; }
    bool finished() const { return m_finished; }
    const LongTestOptions &options() const { return m_options; }
    // Now, while it runs; the result once finished.
    LongTestFigures figures() const;
    // "Aprovado", "Reprovado: 3 erros de bit", "Inconclusivo: …".
    static QString verdictText(const LongTestFigures &figures);
    // The lines of figures the window and the report show.
    static QStringList figureLines(const LongTestFigures &figures, const LongTestOptions &options);
    // The test as a step of a report.
    static guided::StepRecord stepRecord(const LongTestFigures &figures,
                                         const LongTestOptions &options);

signals:
    void changed();
    void ended();

private:
    void tick();
    void pump();
    qint64 inFlight() const;
    bool reachedEnd();
    void beginDrain();
    void finish(guided::Verdict verdict, const QString &reason);
    void fail(const QString &reason);
    void judgeAndFinish();
    double bytesPerSecond() const; // what the rate carries, in this frame
    double dataBitsPerSecond() const;

    LongTestOptions m_options;
    TComPort m_port;
    prbs::Generator m_generator;
    prbs::Checker m_checker;
    QTimer m_tick;
    QElapsedTimer m_clock;
    QElapsedTimer m_shown;
    QDateTime m_startedAt;
    QDateTime m_endedAt;
    QByteArray m_pending; // made, not yet taken by the line
    qint64 m_elapsedMs = 0;
    qint64 m_sent = 0;
    int m_window = 64;
    int m_chunk = 16;
    bool m_started = false;
    bool m_finished = false;
    bool m_draining = false;
    bool m_cancelled = false;
    qint64 m_drainStartMs = 0;
    qint64 m_lastReceivedMs = 0;
    bool m_pumping = false;
    LineErrors m_errors;
    QString m_systemError; // the line's own words for the failure that came first
    // The target's thresholds for the bit errors counted so far, worked out when they change.
    qint64 m_judgedErrors = -1;
    qint64 m_provenAt = 0;
    qint64 m_disprovenUpTo = 0;
    guided::Verdict m_verdict = guided::Verdict::Pending;
    QString m_reason;
};

} // namespace engines
