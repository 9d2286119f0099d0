/*
 * Runs a loopback test on one serial port, from opening it to a verdict. start() sets the port's
 * handlers, opens it and starts the tick; pump(), called by the tick and on arrival, feeds what
 * came back to the checker, then writes generated bytes while the window has room. Once
 * reachedEnd() holds or stop() is called, sending ends and tick() waits for the last bytes before
 * judgeAndFinish(). Failures go through fail(); both ways meet in finish(), which acts once.
 * figures() takes a snapshot that the static methods turn into text.
 */
#include "engines/longtest.h"

#include "core/loopback.h"
#include "engines/linefigures.h"

#include <QScopeGuard>

namespace engines {

namespace {

QString judgementText(errorrate::Judgement judgement) {
    switch (judgement) {
    case errorrate::Judgement::Proven:
        return QStringLiteral("provado");
    case errorrate::Judgement::Disproven:
        return QStringLiteral("refutado");
    case errorrate::Judgement::Open:
        break;
    }
    return QStringLiteral("em aberto");
}

} // namespace

// The initialisers read m_options, not the parameter, which has been moved from by then; this
// needs m_options declared before the generator and the checker. Both get the same width, and the
// settings' enum counts from five bits: a value of 3 gives 8.
LongTest::LongTest(LongTestOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_generator(5 + int(m_options.settings.dataBits)),
      m_checker(5 + int(m_options.settings.dataBits)) {
    m_tick.setInterval(kTickMs);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &LongTest::tick);
}

// Closed here, while the whole object still lives: the port's handlers capture this, and m_port
// outlasts the members declared after it. An exception leaving a destructor would end the program.
LongTest::~LongTest() {
    m_tick.stop();
    try {
        m_port.close();
    } catch (const EError &) {
        // Closed with the port all the same when it goes.
    }
}

double LongTest::bytesPerSecond() const {
    const TComPort::Settings &s = m_options.settings;
    return loopback::theoreticalBytesPerSecond(s.lineRate(), 5 + int(s.dataBits),
                                               s.parity != TComPort::prNone, stopBitsOf(s));
}

double LongTest::dataBitsPerSecond() const {
    return bytesPerSecond() * (5 + int(m_options.settings.dataBits));
}

void LongTest::start() {
    if (m_started)
        return;
    m_started = true;
    TComPort::Settings settings = m_options.settings;
    // Every byte value goes out, XON and XOFF among them: they must stay data.
    settings.xonXoffIn = settings.xonXoffOut = false;
    m_port.setSettings(settings);
    if (m_options.openLine)
        m_port.openLine = m_options.openLine;
    m_port.onRxChar = [this](int) { pump(); };
    // A device gone is told twice, its error and then its loss: the loss names what happened,
    // with the system's words after it.
    m_port.onEventError = [this](const EError &error) {
        m_systemError = QString::fromStdString(error.what());
        // Put off to a later turn of the event loop so that onDeviceLost, when it follows at once,
        // ends the test first; fail() then ignores this call. With this as context, it is also
        // dropped if the object goes before.
        QTimer::singleShot(0, this, [this] {
            fail(QStringLiteral("Falha na porta %1: %2")
                     .arg(m_options.settings.port, m_systemError));
        });
    };
    m_port.onDeviceLost = [this] {
        QString reason =
            QStringLiteral("O dispositivo da porta %1 foi removido.").arg(m_options.settings.port);
        if (!m_systemError.isEmpty())
            reason += QStringLiteral(" (") + m_systemError + u')';
        fail(reason);
    };
    m_startedAt = QDateTime::currentDateTime();
    m_clock.start();
    m_shown.start();
    // A fifth of a second in flight keeps the line busy without filling the far end's buffer.
    m_window = int(qBound(32.0, bytesPerSecond() / 5, 65536.0));
    // A hundredth of a second at a time: 11520 bytes a second give a window of 2304 and chunks of
    // 115. On a slow line the lower bounds hold: 30 bytes a second give 32 and 1.
    m_chunk = int(qBound(1.0, bytesPerSecond() / 100, 4096.0));
    try {
        m_port.open();
    } catch (const EError &error) {
        const QString reason = QStringLiteral("Não foi possível abrir a porta %1: %2")
                                   .arg(settings.port, QString::fromStdString(error.what()));
        // The owner hears of it after start() returns, as of any other end.
        QTimer::singleShot(0, this, [this, reason] { finish(guided::Verdict::Failed, reason); });
        return;
    }
    m_tick.start();
    pump();
}

// Ignored once the test is draining, so one that reached its own end is not marked as stopped.
void LongTest::stop() {
    if (!running() || m_draining)
        return;
    m_cancelled = true;
    beginDrain();
}

// Sent bytes neither back nor given up as lost. Extra bytes answer to none sent, so they leave the
// received count: 1000 sent, 905 received with 5 extra, and 20 lost make 1000 - 900 - 20 = 80.
// Were losses not taken off, each would narrow the window for good.
qint64 LongTest::inFlight() const {
    const prbs::Counts &c = m_checker.counts();
    return m_sent - (c.bytesReceived - c.bytesExtra) - c.bytesLost;
}

// The tick and the port's onRxChar both come here, so a call made while another is at work returns
// at once and cannot disturb the order of the bytes. Reading goes first, as bytes back make room
// in the window.
void LongTest::pump() {
    if (!running() || m_pumping)
        return;
    m_pumping = true;
    const auto done = qScopeGuard([this] { m_pumping = false; });
    try {
        for (;;) {
            const QByteArray got = m_port.readStr(65536);
            if (got.isEmpty())
                break;
            m_checker.feed(got);
            m_lastReceivedMs = m_clock.elapsed();
        }
        QElapsedTimer spent;
        spent.start();
        // The end is looked for before each write: a fast line would run far past it between
        // two ticks.
        while (!m_draining && inFlight() < m_window && spent.elapsed() < kTickMs) {
            if (reachedEnd()) {
                beginDrain();
                break;
            }
            // New bytes are made only when the last chunk is all gone, since the generator has
            // moved on: if 40 of 115 are taken, the other 75 go next. The loop's condition keeps
            // the size asked for at 1 or more.
            if (m_pending.isEmpty())
                m_pending = m_generator.next(qMin<qint64>(m_chunk, m_window - inFlight()));
            const int written = m_port.writeStr(m_pending);
            m_sent += qMax(written, 0);
            m_pending.remove(0, qMax(written, 0));
            if (written <= 0)
                break; // the line takes no more for now
        }
    } catch (const EError &error) {
        // A read that fails is most often the adapter pulled out; the port's own report of the
        // loss, if it comes, names it better.
        m_systemError = QString::fromStdString(error.what());
        m_draining = true;
        QTimer::singleShot(0, this, [this] {
            fail(QStringLiteral("O dispositivo da porta %1 não responde mais (foi removido?). (%2)")
                     .arg(m_options.settings.port, m_systemError));
        });
    }
}

bool LongTest::reachedEnd() {
    const qint64 ms = m_clock.elapsed();
    switch (m_options.until) {
    case LongTestOptions::Until::Time:
        return ms >= m_options.seconds * 1000;
    case LongTestOptions::Until::Bits:
        return m_checker.counts().bitsCompared >= m_options.bits;
    case LongTestOptions::Until::Target: {
        const prbs::Counts &c = m_checker.counts();
        // The thresholds depend only on the error count and the fixed target, so they are worked
        // out again only when that count changes. Starting at -1, m_judgedErrors makes the first
        // call work them out even with no errors.
        if (c.bitErrors != m_judgedErrors) {
            m_judgedErrors = c.bitErrors;
            m_provenAt = errorrate::bitsToProve(c.bitErrors, m_options.target);
            m_disprovenUpTo = errorrate::bitsDisproving(c.bitErrors, m_options.target);
        }
        // For a given number of errors, enough bits prove the target and few enough disprove it;
        // in between the test goes on. With nothing compared yet, 0 could pass for few enough,
        // hence the first condition.
        const bool judged = c.bitsCompared > 0 &&
                            (c.bitsCompared >= m_provenAt || c.bitsCompared <= m_disprovenUpTo);
        return judged || (m_options.seconds > 0 && ms >= m_options.seconds * 1000);
    }
    }
    return true;
}

// Bytes left in m_pending were not counted in m_sent, so they can be dropped without counting as
// lost. From here on pump() only reads.
void LongTest::beginDrain() {
    m_draining = true;
    m_drainStartMs = m_clock.elapsed();
    m_pending.clear();
}

void LongTest::tick() {
    if (!running())
        return;
    pump();
    if (!running())
        return;
    const qint64 now = m_clock.elapsed();
    const bool nothingBack = now - qMax(m_lastReceivedMs, m_drainStartMs) >= kNoReturnMs;
    if (!m_draining) {
        if (nothingBack && inFlight() > 0) {
            fail(m_checker.counts().bytesReceived == 0
                     ? QStringLiteral("Nenhum retorno: o plugue de loopback está conectado?")
                     : QStringLiteral("O retorno parou: nada voltou em %1 s.")
                           .arg(kNoReturnMs / 1000));
            return;
        }
        // Asked here as well as in pump(), which looks for the end only while the window has room:
        // with a full window a time limit would pass unseen.
        if (reachedEnd())
            beginDrain();
    } else {
        // What is still on its way comes back within the time of the bytes in flight; a
        // quarter of a second quiet after that is all there is.
        const qint64 most = 500 + qint64(2000.0 * m_window / qMax(bytesPerSecond(), 1.0));
        const bool quiet = now - qMax(m_lastReceivedMs, m_drainStartMs) >= 250;
        // The drain ends when all bytes are accounted for, after 250 ms of quiet, or at the limit,
        // which keeps a line that goes on sending from holding the test open. A window of 2304 at
        // 11520 bytes a second gives 500 + 400 = 900 ms.
        if (inFlight() <= 0 || quiet || now - m_drainStartMs >= most) {
            judgeAndFinish();
            return;
        }
    }
    if (m_shown.elapsed() >= kShowMs) {
        m_shown.restart();
        emit changed();
    }
}

void LongTest::judgeAndFinish() {
    m_errors = m_port.lineErrors();
    const prbs::Counts c = m_checker.finished(m_sent);
    QStringList faults;
    const bool target = m_options.until == LongTestOptions::Until::Target;
    const errorrate::Judgement judgement =
        errorrate::judge(c.bitErrors, c.bitsCompared, m_options.target);
    if (c.bytesReceived == 0) {
        finish(guided::Verdict::Failed,
               QStringLiteral("Nenhum retorno: o plugue de loopback está conectado?"));
        return;
    }
    // Under a target, bit errors fail the test only when they disprove it; otherwise a single one
    // does. Lost or extra bytes, slips and line errors fail it either way, even with the target
    // proven.
    if (target && judgement == errorrate::Judgement::Disproven)
        faults << QStringLiteral("BER acima do alvo (%1)")
                      .arg(errorrate::targetText(m_options.target));
    else if (!target && c.bitErrors > 0)
        faults << plural(c.bitErrors, "erro de bit", "erros de bit");
    if (c.bytesLost > 0)
        faults << plural(c.bytesLost, "byte perdido", "bytes perdidos");
    if (c.bytesExtra > 0)
        faults << plural(c.bytesExtra, "byte extra", "bytes extras");
    if (c.slips > 0)
        faults << plural(c.slips, "deslize", "deslizes");
    if (m_errors.total() > 0)
        faults << plural(m_errors.total(), "erro de linha", "erros de linha");
    if (!faults.isEmpty()) {
        finish(guided::Verdict::Failed, faults.join(QStringLiteral(", ")));
        return;
    }
    // Faults were looked at first: a stopped test that has them fails, and one without stays
    // pending, even if its target was already proven.
    if (m_cancelled) {
        finish(guided::Verdict::Pending, QStringLiteral("Parado antes do fim."));
        return;
    }
    if (target && judgement != errorrate::Judgement::Proven) {
        finish(
            guided::Verdict::Pending,
            QStringLiteral("Inconclusivo: o alvo não foi provado em %1 s.").arg(m_options.seconds));
        return;
    }
    finish(guided::Verdict::Passed, {});
}

void LongTest::fail(const QString &reason) {
    if (m_finished)
        return;
    if (m_port.connected())
        m_errors = m_port.lineErrors();
    finish(guided::Verdict::Failed, reason);
}

void LongTest::finish(guided::Verdict verdict, const QString &reason) {
    if (m_finished)
        return;
    m_tick.stop();
    m_elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_endedAt = QDateTime::currentDateTime();
    m_verdict = verdict;
    m_reason = reason;
    // Set before the port closes and the signals go out, so that a fail() set off by close() does
    // nothing and slots that call figures() get the final result.
    m_finished = true;
    try {
        m_port.close();
    } catch (const EError &) {
        // A port that is gone is closed all the same.
    }
    emit changed();
    emit ended();
}

LongTestFigures LongTest::figures() const {
    LongTestFigures f;
    const TComPort::Settings &s = m_options.settings;
    f.port = s.port;
    f.rate = s.lineRate();
    f.dataBits = 5 + int(s.dataBits);
    f.started = m_startedAt;
    f.ended = m_endedAt;
    f.elapsedMs = m_finished ? m_elapsedMs : (m_clock.isValid() ? m_clock.elapsed() : 0);
    f.bytesSent = m_sent;
    // The checker is given the total sent only once the test is finished: until then, bytes not
    // back yet may just be on their way.
    f.counts = m_finished ? m_checker.finished(m_sent) : m_checker.counts();
    f.errors = m_finished ? m_errors : (m_port.connected() ? m_port.lineErrors() : m_errors);
    if (f.counts.bitsCompared > 0)
        f.ber = double(f.counts.bitErrors) / double(f.counts.bitsCompared);
    f.upper = errorrate::upperBound(f.counts.bitErrors, f.counts.bitsCompared);
    f.lower = errorrate::lowerBound(f.counts.bitErrors, f.counts.bitsCompared);
    f.judgement = errorrate::judge(f.counts.bitErrors, f.counts.bitsCompared, m_options.target);
    f.verdict = m_verdict;
    f.reason = m_reason;
    if (m_options.until == LongTestOptions::Until::Target && !m_finished &&
        f.judgement == errorrate::Judgement::Open) {
        // Bits still to compare over the data rate, rounded up: 2000000 to go at 92160 a second
        // take 21.7 seconds, told as 22. An error on the way changes the number needed.
        const qint64 needed = errorrate::bitsToProve(f.counts.bitErrors, m_options.target);
        f.secondsToTarget =
            qint64(std::ceil(double(qMax<qint64>(0, needed - f.counts.bitsCompared)) /
                             qMax(dataBitsPerSecond(), 1.0)));
    }
    return f;
}

QString LongTest::verdictText(const LongTestFigures &f) {
    switch (f.verdict) {
    case guided::Verdict::Passed:
        return QStringLiteral("Aprovado");
    case guided::Verdict::Failed:
        return QStringLiteral("Reprovado: ") + f.reason;
    case guided::Verdict::Skipped:
    case guided::Verdict::Pending:
        break;
    }
    return f.reason.isEmpty() ? QStringLiteral("Em andamento") : f.reason;
}

QStringList LongTest::figureLines(const LongTestFigures &f, const LongTestOptions &options) {
    QStringList lines;
    const prbs::Counts &c = f.counts;
    lines << QStringLiteral("Padrão pseudoaleatório de 511 bits (ITU-T O.153) a %1 baud, %2 bits "
                            "de dados")
                 .arg(f.rate)
                 .arg(f.dataBits);
    lines << QStringLiteral("Bits enviados: %1; comparados: %2")
                 .arg(f.bytesSent * f.dataBits)
                 .arg(c.bitsCompared);
    lines << QStringLiteral("Erros de bit: %1; BER medida: %2")
                 .arg(c.bitErrors)
                 .arg(errorrate::rateText(f.ber));
    if (c.bitsCompared > 0)
        lines << QStringLiteral("Provado: BER ≤ %1 com 95 % de confiança")
                     .arg(errorrate::rateText(f.upper));
    if (options.until == LongTestOptions::Until::Target)
        lines << QStringLiteral("Alvo: %1: %2")
                     .arg(errorrate::targetText(options.target), judgementText(f.judgement));
    lines << QStringLiteral("Bytes perdidos: %1; extras: %2; deslizes: %3; não verificados: %4")
                 .arg(c.bytesLost)
                 .arg(c.bytesExtra)
                 .arg(c.slips)
                 .arg(c.bytesUnchecked);
    lines << QStringLiteral("Erros do driver: enquadramento %1, paridade %2, transbordamento %3, "
                            "break %4")
                 .arg(f.errors.frame)
                 .arg(f.errors.parity)
                 .arg(f.errors.overrun)
                 .arg(f.errors.breaks);
    lines << QStringLiteral("Duração: %1 s").arg(f.elapsedMs / 1000);
    return lines;
}

guided::StepRecord LongTest::stepRecord(const LongTestFigures &f, const LongTestOptions &options) {
    guided::StepRecord step;
    step.name = QStringLiteral("Teste prolongado a %1 baud").arg(f.rate);
    step.verdict = f.verdict;
    step.started = f.started;
    step.durationMs = f.elapsedMs;
    step.reason = f.reason;
    step.details = figureLines(f, options);
    return step;
}

} // namespace engines
