#pragma once
// The cable self-test: bytes through a loopback plug (or from one port to another through a
// null-modem cable) at each rate chosen, counted against what was sent, and each control line
// switched and looked for at the far end. It runs on the event loop: the window stays live and
// every wait has its time-out. No widgets here; the window is cablewindow.cpp.
#include "core/guided.h"
#include "core/loopback.h"
#include "core/modemlines.h"
#include "core/plugs.h"
#include "history/record.h"
#include "serial/comport.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace cable {

// Bytes in flight at most, and the most one write sends, on a line that carries
// bytesPerSecond.
int bytesInFlight(double bytesPerSecond);
int writeSize(double bytesPerSecond);

// The rates offered, the ones ticked at first.
QList<qint32> standardRates();

struct Options {
    TComPort::Settings settings; // the main window's; the rate is each of rates in turn
    QString secondPort;          // a null-modem cable to this port; empty for a loopback plug
    QList<qint32> rates;
    // The loopback plug fitted: the control rows expect what it joins. None: RTS to CTS, DTR to
    // DSR and DCD, and RI from DTR where the plug has it (not failed when it has not).
    std::optional<plugs::Plug> plug;
    // Opens the lines; tests put stand-ins here. Null: the system's.
    std::function<std::unique_ptr<SerialLine>(const TComPort::Settings &)> openLine;
};

struct Row {
    enum Kind { Data, Control };
    Kind kind = Data;
    QString name; // "Dados a 9600 baud", "Dados A → B a 9600 baud", "RTS → CTS"
    qint32 rate = 0;
    bool reverse = false; // data from the second port to the first
    // Data.
    loopback::Comparison counts;
    LineErrors errors;
    double bytesPerSecond = 0; // reached: bytes back over the time from the first sent
    double theoretical = 0;    // what the rate carries
    // Control: the output switched and the input that should follow it.
    QString output;
    QString input;
    bool optional = false; // RI: wired only on some plugs
    QString note;          // the plug ties this input to others: they cannot be told apart
    QString warning;       // data that came back far slower than the rate carries
    guided::Verdict verdict = guided::Verdict::Pending;
    QString reason; // why it failed or was not done
    QDateTime started;
    qint64 durationMs = 0;
    QByteArray sent;
    QByteArray received;
};

// The row as the history keeps it, counts and all.
history::CableRow historyRow(const Row &row);
QList<history::CableRow> historyRows(const QList<Row> &rows);
// "1234 B/s de 960 B/s (128%)".
QString throughputText(const Row &row);
// Below this share of what the rate carries, a data row is flagged: a line that holds to its
// rate gives back well over it even across an adapter's latency, so this much less is a far end
// or an adapter that cannot keep up.
constexpr double kSlowThroughput = 0.5;
// "vazão baixa: 7% do que a taxa carrega" for a row that came back below kSlowThroughput;
// empty otherwise. A warning, not a failure: every byte may still have come back whole.
QString throughputWarning(const Row &row);
// The row as a step of the guided test's report.
guided::StepRecord stepRecord(const Row &row);
// "Aprovado", "Reprovado: 1 perdido", "Não testado: sem linhas de modem", or why it stopped.
QString verdictText(const Row &row);
// One line for the row, counts and all: "Dados a 9600 baud: Aprovado (enviados 1024, ...)".
// Empty for a row that never ran.
QString rowSummary(const Row &row);

class CableTest : public QObject {
    Q_OBJECT
public:
    // Error: a port could not be opened or failed while the test ran.
    enum class Outcome { Running, Passed, Failed, NoReturn, Cancelled, Error };
    static constexpr int kTickMs = 5;
    static constexpr int kSettleMs = 500; // how long an input may take to follow its output

    explicit CableTest(Options options, QObject *parent = nullptr);
    ~CableTest() override;

    void start();
    void cancel();
    bool running() const { return m_outcome == Outcome::Running && m_started; }
    const QList<Row> &rows() const { return m_rows; }
    Outcome outcome() const { return m_outcome; }
    // What ended it: "Nenhum retorno: …", the failure to open a port, or empty.
    QString message() const { return m_message; }
    int done() const { return m_done; }
    int total() const;
    // A port was opened: something was tested. False when the first open failed.
    bool ran() const { return m_opened; }
    // The ports it holds while it runs: the first, and the second with a null-modem cable.
    QStringList ports() const;

    static QString noReturnText();

signals:
    void rowChanged(int index);
    void finished();

private:
    struct Control;
    struct Transfer;
    void next();
    void tick();
    bool openAt(qint32 rate);
    void closePorts();
    void finish(Outcome outcome, const QString &message = {});
    void startData(Row &row);
    bool tickData(Row &row);
    void pumpData();
    void received(TComPort &port);
    void fail(const EError &error);
    void startControl(Row &row);
    bool tickControl(Row &row);
    TComPort &portNamed(bool second) { return second ? *m_b : *m_a; }

    Options m_options;
    QList<Row> m_rows;
    int m_index = -1;
    int m_done = 0;
    bool m_started = false;
    Outcome m_outcome = Outcome::Running;
    QString m_message;
    std::unique_ptr<TComPort> m_a;
    std::unique_ptr<TComPort> m_b;
    qint32 m_openRate = 0;
    bool m_opened = false;
    QTimer m_tick;
    QElapsedTimer m_rowClock;
    std::unique_ptr<Transfer> m_transfer;
    std::unique_ptr<Control> m_control;
    bool m_pumping = false;
    bool m_pumpAgain = false;
};

} // namespace cable
