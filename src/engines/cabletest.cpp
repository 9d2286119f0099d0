#include "engines/cabletest.h"

#include "engines/linefigures.h"
#include "serial/serialline.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace cable {

using engines::plural;
using engines::stopBitsOf;

namespace {

// Nothing more is coming once the line has been quiet this long.
int quietMsFor(double bytesPerSecond) {
    return qMax(300, int(std::ceil(40 * 1000.0 / qMax(bytesPerSecond, 1.0))));
}

std::optional<bool> inputOf(const std::optional<ModemStatus> &status, const QString &input) {
    if (!status)
        return std::nullopt;
    if (input == u"CTS")
        return status->cts;
    if (input == u"DSR")
        return status->dsr;
    if (input == u"DCD")
        return status->dcd;
    return status->ri;
}

} // namespace

// Bytes in flight at most: enough to keep the line busy across an adapter's latency, few
// enough that a plug that answers nothing is seen at once and no queue overflows.
int bytesInFlight(double bytesPerSecond) {
    return qBound(32, int(bytesPerSecond / 10), 2048);
}

// A write blocks until the system takes it (on Windows until it is sent): 50 ms of the line
// at most, so that the window stays live.
int writeSize(double bytesPerSecond) {
    return qBound(1, int(bytesPerSecond / 20), 1024);
}

QList<qint32> standardRates() {
    return loopback::standardRates();
}

history::CableRow historyRow(const Row &row) {
    history::CableRow out;
    out.name = row.name;
    out.rate = row.rate;
    out.control = row.kind == Row::Control;
    out.sent = row.counts.sent;
    out.received = row.counts.received;
    out.lost = row.counts.lost;
    out.changed = row.counts.changed;
    out.extra = row.counts.extra;
    out.lineErrors = row.errors.total();
    out.bytesPerSecond = row.bytesPerSecond;
    out.theoretical = row.theoretical;
    out.verdict = row.verdict;
    out.reason = row.reason;
    if (!row.warning.isEmpty())
        out.reason += (out.reason.isEmpty() ? QString() : QStringLiteral("; ")) +
                      QStringLiteral("aviso: ") + row.warning;
    return out;
}

QList<history::CableRow> historyRows(const QList<Row> &rows) {
    QList<history::CableRow> out;
    for (const Row &row : rows)
        out << historyRow(row);
    return out;
}

QString throughputText(const Row &row) {
    if (row.kind != Row::Data || row.theoretical <= 0 || row.counts.received == 0)
        return {};
    return QStringLiteral("%1 B/s de %2 B/s (%3%)")
        .arg(qRound64(row.bytesPerSecond))
        .arg(qRound64(row.theoretical))
        .arg(qRound64(100.0 * row.bytesPerSecond / row.theoretical));
}

QString throughputWarning(const Row &row) {
    if (row.kind != Row::Data || row.theoretical <= 0 || row.counts.received == 0 ||
        row.bytesPerSecond >= kSlowThroughput * row.theoretical)
        return {};
    return QStringLiteral("vazão baixa: %1% do que a taxa carrega")
        .arg(qRound64(100.0 * row.bytesPerSecond / row.theoretical));
}

guided::StepRecord stepRecord(const Row &row) {
    guided::StepRecord step;
    step.name = row.name;
    step.verdict = row.verdict;
    step.started = row.started;
    step.durationMs = row.durationMs;
    step.reason = row.reason;
    if (!row.warning.isEmpty())
        step.reason += (step.reason.isEmpty() ? QString() : QStringLiteral("; ")) +
                       QStringLiteral("Aviso: ") + row.warning;
    // The bytes themselves only where they tell something: a block that came back whole is
    // its counts, not pages of hexadecimal.
    if (row.verdict == guided::Verdict::Failed) {
        step.sent = row.sent;
        step.received = row.received;
    }
    if (row.kind == Row::Data) {
        const loopback::Comparison &c = row.counts;
        step.details << QStringLiteral("Enviados: %1; recebidos: %2; perdidos: %3; alterados: "
                                       "%4; extras: %5")
                            .arg(c.sent)
                            .arg(c.received)
                            .arg(c.lost)
                            .arg(c.changed)
                            .arg(c.extra);
        step.details << QStringLiteral("Erros de linha: enquadramento %1, paridade %2, "
                                       "transbordamento %3, break %4")
                            .arg(row.errors.frame)
                            .arg(row.errors.parity)
                            .arg(row.errors.overrun)
                            .arg(row.errors.breaks);
        if (const QString speed = throughputText(row); !speed.isEmpty())
            step.details << QStringLiteral("Vazão: ") + speed;
    }
    if (!row.note.isEmpty())
        step.details << row.note;
    return step;
}

QString verdictText(const Row &row) {
    switch (row.verdict) {
    case guided::Verdict::Passed:
        return row.warning.isEmpty() ? QStringLiteral("Aprovado")
                                     : QStringLiteral("Aprovado; aviso: ") + row.warning;
    case guided::Verdict::Failed:
        // A line the plug ties to another may be the other's wire: the row says so.
        return QStringLiteral("Reprovado: ") + row.reason +
               (row.note.isEmpty() ? QString() : QStringLiteral(" ") + row.note) +
               (row.warning.isEmpty() ? QString() : QStringLiteral("; aviso: ") + row.warning);
    case guided::Verdict::Skipped:
        return QStringLiteral("Não testado: ") + row.reason;
    case guided::Verdict::Pending:
        break;
    }
    return row.reason;
}

QString rowSummary(const Row &row) {
    if (row.verdict == guided::Verdict::Pending && row.reason.isEmpty())
        return {};
    QString line = row.name + QStringLiteral(": ") + verdictText(row);
    if (row.kind == Row::Data && row.verdict != guided::Verdict::Pending) {
        const loopback::Comparison &c = row.counts;
        line += QStringLiteral(" (enviados %1, recebidos %2, perdidos %3, alterados %4, extras %5, "
                               "erros de linha %6")
                    .arg(c.sent)
                    .arg(c.received)
                    .arg(c.lost)
                    .arg(c.changed)
                    .arg(c.extra)
                    .arg(row.errors.total());
        if (const QString speed = throughputText(row); !speed.isEmpty())
            line += QStringLiteral(", vazão ") + speed;
        line += u')';
    }
    return line;
}

struct CableTest::Transfer {
    TComPort *from = nullptr;
    TComPort *to = nullptr;
    QByteArray block;
    qsizetype sent = 0;
    QByteArray received;
    QElapsedTimer clock;
    qint64 lastActivityMs = 0;
    qint64 lastReceivedNs = 0; // a block on a fast line comes back within a millisecond
    int window = 32;
    int chunk = 1;
    int quietMs = 300;
    qint64 timeoutMs = 0;
};

struct CableTest::Control {
    TComPort *out = nullptr;
    TComPort *in = nullptr;
    int phase = 0; // 0: off, 1: on, 2: off again
    QElapsedTimer clock;
};

CableTest::CableTest(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
    const bool two = !m_options.secondPort.isEmpty();
    for (const qint32 rate : m_options.rates) {
        for (const bool reverse : two ? QList<bool>{false, true} : QList<bool>{false}) {
            Row row;
            row.rate = rate;
            row.reverse = reverse;
            row.name = two ? QStringLiteral("Dados %1 a %2 baud")
                                 .arg(reverse ? QStringLiteral("B → A") : QStringLiteral("A → B"))
                                 .arg(rate)
                           : QStringLiteral("Dados a %1 baud").arg(rate);
            m_rows << row;
        }
    }
    struct Pair {
        const char *output;
        const char *input;
        bool optional;
    };
    QList<Pair> pairs =
        two ? QList<Pair>{{"RTS", "CTS", false}, {"DTR", "DSR", false}, {"DTR", "DCD", false}}
            : QList<Pair>{{"RTS", "CTS", false},
                          {"DTR", "DSR", false},
                          {"DTR", "DCD", false},
                          {"DTR", "RI", true}};
    // A plug named: what it joins, each a row that must follow.
    QList<QByteArray> names; // the pairs' texts live here
    if (m_options.plug && !two) {
        pairs.clear();
        for (const plugs::Link &link : plugs::links(*m_options.plug))
            for (const QString &input : link.inputs) {
                names << link.output.toLatin1() << input.toLatin1();
                pairs.append({nullptr, nullptr, false});
            }
        for (qsizetype i = 0; i < pairs.size(); ++i)
            pairs[i] = {names.at(2 * i).constData(), names.at(2 * i + 1).constData(), false};
    }
    for (const bool reverse : two ? QList<bool>{false, true} : QList<bool>{false}) {
        for (const Pair &pair : pairs) {
            Row row;
            row.kind = Row::Control;
            row.output = QLatin1String(pair.output);
            row.input = QLatin1String(pair.input);
            row.optional = pair.optional;
            if (m_options.plug && !two)
                row.note = plugs::sharedNote(*m_options.plug, row.output);
            row.reverse = reverse;
            row.name =
                two ? QStringLiteral("%1 %2 → %3 %4")
                          .arg(row.output, reverse ? QStringLiteral("B") : QStringLiteral("A"),
                               row.input, reverse ? QStringLiteral("A") : QStringLiteral("B"))
                    : row.output + QStringLiteral(" → ") + row.input;
            m_rows << row;
        }
    }
    m_tick.setInterval(kTickMs);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &CableTest::tick);
}

CableTest::~CableTest() {
    m_tick.stop();
    closePorts();
}

int CableTest::total() const {
    return int(m_rows.size());
}

QStringList CableTest::ports() const {
    QStringList out{m_options.settings.port};
    if (!m_options.secondPort.isEmpty())
        out << m_options.secondPort;
    return out;
}

QString CableTest::noReturnText() {
    return QStringLiteral("Nenhum retorno: o plugue de loopback está conectado?");
}

void CableTest::start() {
    if (m_started)
        return;
    m_started = true;
    m_a = std::make_unique<TComPort>();
    if (!m_options.secondPort.isEmpty())
        m_b = std::make_unique<TComPort>();
    for (TComPort *port : {m_a.get(), m_b.get()}) {
        if (!port)
            continue;
        if (m_options.openLine)
            port->openLine = m_options.openLine;
        // The bytes are taken as they come back, not a timer's tick later.
        port->onRxChar = [this, port](int) { received(*port); };
    }
    next();
}

void CableTest::cancel() {
    if (m_outcome != Outcome::Running)
        return;
    if (m_index >= 0 && m_index < m_rows.size()) {
        m_rows[m_index].verdict = guided::Verdict::Pending;
        m_rows[m_index].reason = QStringLiteral("Cancelado");
        emit rowChanged(m_index);
    }
    finish(Outcome::Cancelled, QStringLiteral("Autoteste cancelado."));
}

bool CableTest::openAt(qint32 rate) {
    if (m_openRate == rate && m_a->connected() && (!m_b || m_b->connected()))
        return true;
    closePorts();
    TComPort::Settings settings = m_options.settings;
    settings.baudRate = TComPort::brCustom;
    settings.customBaudRate = rate;
    // Every byte value goes out, XON and XOFF among them: they must stay data.
    settings.xonXoffIn = settings.xonXoffOut = false;
    // The outputs start off: the control test switches them.
    settings.controlDTR = TComPort::dtrDisable;
    settings.controlRTS = TComPort::rtsDisable;
    for (const bool second : {false, true}) {
        TComPort *port = second ? m_b.get() : m_a.get();
        if (!port)
            continue;
        settings.port = second ? m_options.secondPort : m_options.settings.port;
        port->setSettings(settings);
        try {
            port->open();
        } catch (const EError &error) {
            closePorts();
            finish(Outcome::Error, QStringLiteral("Não foi possível abrir a porta %1: %2")
                                       .arg(settings.port, QString::fromStdString(error.what())));
            return false;
        }
    }
    m_openRate = rate;
    m_opened = true;
    return true;
}

void CableTest::closePorts() {
    for (TComPort *port : {m_a.get(), m_b.get()}) {
        if (!port)
            continue;
        try {
            port->close();
        } catch (const EError &) {
            // Closed with the test all the same when the port goes.
        }
    }
    m_openRate = 0;
}

void CableTest::finish(Outcome outcome, const QString &message) {
    m_tick.stop();
    m_transfer.reset();
    m_control.reset();
    closePorts();
    m_outcome = outcome;
    m_message = message;
    emit finished();
}

void CableTest::next() {
    if (m_outcome != Outcome::Running)
        return;
    ++m_index;
    if (m_index >= m_rows.size()) {
        bool failed = false;
        for (const Row &row : std::as_const(m_rows))
            failed = failed || row.verdict == guided::Verdict::Failed;
        finish(failed ? Outcome::Failed : Outcome::Passed);
        return;
    }
    Row &row = m_rows[m_index];
    row.started = QDateTime::currentDateTime();
    m_rowClock.start();
    // The control lines at the last rate tested (or the window's own).
    const qint32 rate = row.kind == Row::Data ? row.rate
                        : m_openRate > 0      ? m_openRate
                                              : m_options.settings.lineRate();
    if (!openAt(rate))
        return;
    if (row.kind == Row::Data)
        startData(row);
    else
        startControl(row);
    emit rowChanged(m_index);
    m_tick.start();
    // The first bytes go now, not a tick later.
    if (row.kind == Row::Data) {
        try {
            pumpData();
        } catch (const EError &error) {
            fail(error);
        }
    }
}

void CableTest::tick() {
    if (m_outcome != Outcome::Running || m_index < 0 || m_index >= m_rows.size())
        return;
    Row &row = m_rows[m_index];
    bool ended = false;
    try {
        ended = row.kind == Row::Data ? tickData(row) : tickControl(row);
    } catch (const EError &error) {
        fail(error);
        return;
    }
    if (!ended)
        return;
    m_tick.stop();
    row.durationMs = m_rowClock.elapsed();
    ++m_done;
    emit rowChanged(m_index);
    if (m_outcome != Outcome::Running)
        return;
    // The first block that brings nothing back at all ends the test: no wall of failures.
    const bool firstData = row.kind == Row::Data && m_index == 0;
    if (firstData && row.counts.received == 0) {
        finish(Outcome::NoReturn,
               m_b ? QStringLiteral("Nenhum retorno: o cabo null-modem está conectado às duas "
                                    "portas?")
                   : noReturnText());
        return;
    }
    // Not from inside the timer's own signal: the next row may close and open the ports.
    QTimer::singleShot(0, this, &CableTest::next);
}

void CableTest::startData(Row &row) {
    m_transfer = std::make_unique<Transfer>();
    Transfer &t = *m_transfer;
    t.from = &portNamed(row.reverse);
    t.to = &portNamed(m_b ? !row.reverse : false);
    const TComPort::Settings &s = t.from->settings();
    row.theoretical = loopback::theoreticalBytesPerSecond(
        row.rate, 5 + int(s.dataBits), s.parity != TComPort::prNone, stopBitsOf(s));
    t.block = loopback::pattern(5 + int(s.dataBits));
    t.window = bytesInFlight(row.theoretical);
    t.chunk = writeSize(row.theoretical);
    t.quietMs = quietMsFor(row.theoretical);
    t.timeoutMs = qint64(2000.0 * t.block.size() / qMax(row.theoretical, 1.0)) + 2000;
    // What an earlier block left on the line is not this one's.
    while (!t.to->readStr(4096).isEmpty()) {
    }
    t.clock.start();
}

void CableTest::pumpData() {
    if (!m_transfer)
        return;
    // A line that hands back what is written inside the write itself comes here again from
    // the write: that round is the outer loop's, or bytes would go out twice.
    if (m_pumping) {
        m_pumpAgain = true;
        return;
    }
    Transfer &t = *m_transfer;
    m_pumping = true;
    const auto done = qScopeGuard([this] { m_pumping = false; });
    QElapsedTimer spent;
    spent.start();
    // Kept bounded: a line that babbles cannot fill the memory.
    const qsizetype most = 2 * t.block.size() + 1024;
    do {
        m_pumpAgain = false;
        for (;;) {
            const QByteArray got = t.to->readStr(4096);
            if (got.isEmpty())
                break;
            t.received += got.first(qMin(got.size(), qMax<qsizetype>(0, most - t.received.size())));
            t.lastReceivedNs = t.clock.nsecsElapsed();
            t.lastActivityMs = t.lastReceivedNs / 1000000;
        }
        // As much as the bytes in flight allow, at once: waiting for a timer between writes
        // leaves a fast line idle. A write that is slow to return (Windows waits until it is
        // sent) leaves the rest to the next round, so that the window stays live.
        while (t.sent < t.block.size() && t.sent - t.received.size() < t.window &&
               spent.elapsed() < kTickMs) {
            const qsizetype n =
                std::min<qsizetype>({qsizetype(t.chunk), t.window - (t.sent - t.received.size()),
                                     t.block.size() - t.sent});
            const int written = t.from->writeStr(t.block.mid(t.sent, n));
            t.sent += qMax(written, 0);
            t.lastActivityMs = t.clock.elapsed();
            if (written < n)
                break; // the line takes no more for now
        }
    } while (m_pumpAgain);
}

void CableTest::received(TComPort &port) {
    if (m_outcome != Outcome::Running)
        return;
    try {
        if (m_transfer && m_transfer->to == &port) {
            pumpData();
            return;
        }
        // Not this row's: what comes on the wrong port, or after a block, is not kept, and
        // the next block starts from an empty line all the same.
        while (port.connected() && !port.readStr(4096).isEmpty()) {
        }
    } catch (const EError &error) {
        fail(error);
    }
}

void CableTest::fail(const EError &error) {
    if (m_index < 0 || m_index >= m_rows.size())
        return;
    Row &row = m_rows[m_index];
    row.verdict = guided::Verdict::Failed;
    row.reason = QString::fromStdString(error.what());
    emit rowChanged(m_index);
    finish(Outcome::Error, row.reason);
}

bool CableTest::tickData(Row &row) {
    pumpData();
    Transfer &t = *m_transfer;
    const qint64 now = t.clock.elapsed();
    const bool stalled = t.sent >= t.block.size() || t.sent - t.received.size() >= t.window;
    const bool quiet = now - t.lastActivityMs >= t.quietMs;
    const bool timedOut = now >= t.timeoutMs;
    if (!(stalled && quiet) && !timedOut)
        return false;

    row.sent = t.block.first(t.sent);
    row.received = t.received;
    // Counted against what went out: the rest of a block a silent plug held back was never on
    // the line, and is said apart.
    row.counts = loopback::compare(row.sent, t.received);
    row.errors = t.to->lineErrors();
    if (t.lastReceivedNs > 0)
        row.bytesPerSecond = 1e9 * double(t.received.size()) / double(t.lastReceivedNs);
    row.warning = throughputWarning(row);
    const loopback::Comparison &c = row.counts;
    const bool whole = t.sent == t.block.size();
    if (whole && c.perfect() && row.errors.total() == 0) {
        row.verdict = guided::Verdict::Passed;
    } else {
        row.verdict = guided::Verdict::Failed;
        QStringList why;
        if (c.lost)
            why << plural(c.lost, "perdido", "perdidos");
        if (c.changed)
            why << plural(c.changed, "alterado", "alterados");
        if (c.extra)
            why << plural(c.extra, "extra", "extras");
        if (row.errors.total())
            why << plural(row.errors.total(), "erro de linha", "erros de linha");
        if (!whole)
            why << QStringLiteral("envio parado em %1 de %2 bytes").arg(t.sent).arg(t.block.size());
        row.reason = why.join(QStringLiteral(", "));
        if (timedOut)
            row.reason += QStringLiteral(" (tempo esgotado)");
    }
    m_transfer.reset();
    return true;
}

void CableTest::startControl(Row &row) {
    m_control = std::make_unique<Control>();
    m_control->out = &portNamed(row.reverse);
    m_control->in = &portNamed(m_b ? !row.reverse : false);
    m_control->phase = -1;
}

bool CableTest::tickControl(Row &row) {
    Control &c = *m_control;
    const auto set = [&](bool on) {
        return row.output == u"RTS" ? c.out->setRTS(on) : c.out->setDTR(on);
    };
    if (c.phase < 0) {
        // Every output off, then this one switched: off, on, off.
        bool taken = true;
        for (TComPort *port : {m_a.get(), m_b.get()}) {
            if (port)
                taken = port->setRTS(false) && port->setDTR(false) && taken;
        }
        if (!taken || !c.in->hasModemLines()) {
            row.verdict = guided::Verdict::Skipped;
            row.reason = modemlines::noModemLinesText();
            return true;
        }
        c.phase = 0;
        c.clock.start();
        return false;
    }
    const bool wanted = c.phase == 1;
    c.in->checkLines(); // notes the change in the port's traffic as it comes
    const std::optional<bool> now = inputOf(c.in->modemStatus(), row.input);
    if (now && *now == wanted) {
        if (++c.phase > 2) {
            set(false);
            row.verdict = guided::Verdict::Passed;
            return true;
        }
        set(c.phase == 1);
        c.clock.start();
        return false;
    }
    if (c.clock.elapsed() < kSettleMs)
        return false;
    set(false);
    row.reason = QStringLiteral("%1 não segue o %2 (ficou %3)")
                     .arg(row.input, row.output, modemlines::stateText(!wanted));
    if (row.optional) {
        row.verdict = guided::Verdict::Skipped;
        row.reason += QStringLiteral("; ligação opcional");
    } else {
        row.verdict = guided::Verdict::Failed;
    }
    return true;
}

} // namespace cable
