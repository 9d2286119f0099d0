// The cable self-test: the data test on pseudo-terminals whose far end loops every byte back,
// drops, changes or adds bytes, or answers nothing; two ports joined like a null-modem cable;
// the control lines through stand-in lines that have them. No window: the window's tests are
// tests/ui/tst_cablewindow.cpp.
#include "common/farend.h"
#include "common/modemline.h"
#include "common/pty.h"
#include "engines/cabletest.h"

#include <QTest>

#include <atomic>
#include <map>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// A null-modem cable between two pseudo-terminals: what one port sends, the other receives.
class NullModem {
public:
    NullModem(int a, int b) : m_a(a), m_b(b) {
        m_thread = std::thread([this] { run(); });
    }
    ~NullModem() {
        m_stop = true;
        m_thread.join();
    }

private:
    void run() {
        char buffer[4096];
        while (!m_stop) {
            pollfd p[2]{{m_a, POLLIN, 0}, {m_b, POLLIN, 0}};
            if (::poll(p, 2, 10) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    writeAll(i == 0 ? m_b : m_a, QByteArray(buffer, n));
            }
        }
    }
    int m_a;
    int m_b;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

cable::Options optionsFor(const QString &port, const QList<qint32> &rates) {
    cable::Options options;
    options.settings.port = port;
    options.rates = rates;
    return options;
}

// Runs the test to its end.
bool runToEnd(cable::CableTest &test) {
    test.start();
    return QTest::qWaitFor([&] { return test.outcome() != cable::CableTest::Outcome::Running; },
                           60000);
}

QStringList names(const cable::CableTest &test) {
    QStringList out;
    for (const cable::Row &row : test.rows())
        out << row.name;
    return out;
}

// Stand-in lines: a loopback plug on each port, or with two ports a null-modem cable.
struct StandIns {
    std::map<QString, ModemLine *> lines; // those the ports still hold
    struct Outputs {
        bool dtr = false;
        bool rts = false;
    };
    std::map<QString, Outputs> lastOutputs; // of those let go
    std::function<void(ModemLine &)> prepare;
    bool crossed = false;
    std::function<std::unique_ptr<SerialLine>(const TComPort::Settings &)> opener() {
        return [this](const TComPort::Settings &settings) {
            auto line = std::make_unique<ModemLine>();
            line->loopsBytes = !crossed;
            if (prepare)
                prepare(*line);
            line->dtr = settings.controlDTR == LineSettings::dtrEnable;
            line->rts = settings.controlRTS == LineSettings::rtsEnable;
            lines[settings.port] = line.get();
            line->onDestroyed = [this, port = settings.port](const ModemLine &gone) {
                lastOutputs[port] = {gone.dtr, gone.rts};
                lines.erase(port);
            };
            if (crossed && settings.port == u"B") {
                line->peer = lines[QStringLiteral("A")];
                line->peer->peer = line.get();
            }
            return std::unique_ptr<SerialLine>(std::move(line));
        };
    }
};

} // namespace

class TestCableTest : public QObject {
    Q_OBJECT
private slots:
    void loopbackPasses();
    void faultsAreCountedExactly_data();
    void faultsAreCountedExactly();
    void nothingBackIsSeenAtOnce();
    void throughputWarning_data();
    void throughputWarning();
    void aSlowFarEndIsFlagged();
    void bytesAreInTheReportOnlyWhereARowFailed();
    void bytesInFlightAreBounded_data();
    void bytesInFlightAreBounded();
    void aLineThatLoopsInsideTheWriteGetsEachByteOnce_data();
    void aLineThatLoopsInsideTheWriteGetsEachByteOnce();
    void twoPortsThroughANullModem();
    void controlLinesThroughAPlug();
    void rowsFollowThePlugFitted_data();
    void rowsFollowThePlugFitted();
    void aLineThatDoesNotFollowIsNamed();
    void controlLinesCrossedBetweenTwoPorts();
    void cancel();
};

void TestCableTest::loopbackPasses() {
    PseudoTerminal pty;
    FarEnd far(pty.masterFd(), FarEnd::Loop);
    cable::CableTest test(optionsFor(pty.slavePath(), {1200, 115200}));
    QCOMPARE(names(test), (QStringList{"Dados a 1200 baud", "Dados a 115200 baud", "RTS → CTS",
                                       "DTR → DSR", "DTR → DCD", "DTR → RI"}));
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Passed);
    QCOMPARE(test.done(), test.total());
    for (int i = 0; i < 2; ++i) {
        const cable::Row &row = test.rows()[i];
        QCOMPARE(row.verdict, guided::Verdict::Passed);
        QCOMPARE(row.counts.sent, 1024);
        QCOMPARE(row.counts.received, 1024);
        QCOMPARE(row.counts.matched, 1024);
        QCOMPARE(row.received, loopback::pattern());
        QVERIFY(row.bytesPerSecond > 0);
        // A pseudo-terminal carries far more than the rate: nothing to flag.
        QCOMPARE(row.warning, QString());
        QCOMPARE(cable::verdictText(row), QStringLiteral("Aprovado"));
    }
    QCOMPARE(test.rows()[0].theoretical, 120.0);
    QCOMPARE(test.rows()[1].theoretical, 11520.0);
    // A pseudo-terminal has no modem lines: not tested, and no failure.
    for (int i = 2; i < 6; ++i) {
        QCOMPARE(test.rows()[i].verdict, guided::Verdict::Skipped);
        QCOMPARE(test.rows()[i].reason, QStringLiteral("sem linhas de modem"));
    }
}

void TestCableTest::faultsAreCountedExactly_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("every");
    QTest::newRow("one byte in 1000 lost") << int(FarEnd::Drop) << 1000;
    QTest::newRow("a bit changed every 700 bytes") << int(FarEnd::Flip) << 700;
    QTest::newRow("a byte added after every 1000") << int(FarEnd::Add) << 1000;
}

void TestCableTest::faultsAreCountedExactly() {
    QFETCH(int, mode);
    QFETCH(int, every);
    PseudoTerminal pty;
    FarEnd far(pty.masterFd(), FarEnd::Mode(mode), every);
    cable::CableTest test(optionsFor(pty.slavePath(), {9600, 19200, 38400}));
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Failed);
    qint64 lost = 0, changed = 0, extra = 0;
    for (int i = 0; i < 3; ++i) {
        const cable::Row &row = test.rows()[i];
        QCOMPARE(row.counts.sent, 1024);
        lost += row.counts.lost;
        changed += row.counts.changed;
        extra += row.counts.extra;
        // Each block had its fault (3072 bytes, one every 700 or 1000).
        QCOMPARE(row.verdict, guided::Verdict::Failed);
    }
    const int faults = far.faults;
    QCOMPARE(faults, 3072 / every);
    QCOMPARE(lost, mode == FarEnd::Drop ? faults : 0);
    QCOMPARE(changed, mode == FarEnd::Flip ? faults : 0);
    QCOMPARE(extra, mode == FarEnd::Add ? faults : 0);
    const cable::Row &first = test.rows()[0];
    const QString expected = mode == FarEnd::Drop   ? QStringLiteral("1 perdido")
                             : mode == FarEnd::Flip ? QStringLiteral("1 alterado")
                                                    : QStringLiteral("1 extra");
    QCOMPARE(first.reason, expected);
}

void TestCableTest::nothingBackIsSeenAtOnce() {
    PseudoTerminal pty;
    FarEnd far(pty.masterFd(), FarEnd::Silent);
    cable::CableTest test(optionsFor(pty.slavePath(), cable::standardRates()));
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::NoReturn);
    QCOMPARE(test.message(),
             QStringLiteral("Nenhum retorno: o plugue de loopback está conectado?"));
    QCOMPARE(test.done(), 1);
    // Counted against what went out: the bytes in flight at 1200 baud, not the whole block.
    const cable::Row &first = test.rows()[0];
    QCOMPARE(first.counts.sent, 32);
    QCOMPARE(first.counts.received, 0);
    QCOMPARE(first.counts.lost, 32);
    QCOMPARE(far.taken.load(), qint64(32));
    QCOMPARE(first.verdict, guided::Verdict::Failed);
    QCOMPARE(first.reason, QStringLiteral("32 perdidos, envio parado em 32 de 1024 bytes"));
    QVERIFY2(cable::rowSummary(first).contains(
                 QStringLiteral("(enviados 32, recebidos 0, perdidos 32,")),
             qPrintable(cable::rowSummary(first)));
    QCOMPARE(cable::historyRow(first).sent, 32);
    QCOMPARE(cable::historyRow(first).lost, 32);
    // The other rates are not run at all: no wall of failures.
    for (int i = 1; i < test.rows().size(); ++i)
        QCOMPARE(test.rows()[i].verdict, guided::Verdict::Pending);
}

void TestCableTest::throughputWarning_data() {
    QTest::addColumn<double>("reached");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<QString>("warning");
    // 9600 baud 8N1 carries 960 B/s.
    QTest::newRow("7%") << 67.2 << qint64(1024) << "vazão baixa: 7% do que a taxa carrega";
    QTest::newRow("just under half")
        << 479.0 << qint64(1024) << "vazão baixa: 50% do que a taxa carrega";
    QTest::newRow("half") << 480.0 << qint64(1024) << "";
    QTest::newRow("an adapter's latency: 75%") << 720.0 << qint64(1024) << "";
    QTest::newRow("faster than the line (a pseudo-terminal)") << 9e6 << qint64(1024) << "";
    QTest::newRow("nothing back: no figure to judge") << 0.0 << qint64(0) << "";
    QTest::newRow("slow, part back")
        << 96.0 << qint64(512) << "vazão baixa: 10% do que a taxa carrega";
}

// Below half of what the rate carries, the row is flagged; it does not fail for it.
void TestCableTest::throughputWarning() {
    QFETCH(double, reached);
    QFETCH(qint64, received);
    QFETCH(QString, warning);
    cable::Row row;
    row.name = QStringLiteral("Dados a 9600 baud");
    row.rate = 9600;
    row.theoretical = loopback::theoreticalBytesPerSecond(9600, 8, false, 1);
    row.bytesPerSecond = reached;
    row.counts.sent = row.counts.received = row.counts.matched = received;
    QCOMPARE(cable::throughputWarning(row), warning);
}

// A far end that sends everything back, at 7 % of what 115 200 baud carries: every byte is
// there, so the row passes, and says in the window, the report and the history how slow it was.
void TestCableTest::aSlowFarEndIsFlagged() {
    PseudoTerminal pty;
    FarEnd far(pty.masterFd(), FarEnd::Paced, 800);
    cable::CableTest test(optionsFor(pty.slavePath(), {115200}));
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Passed);
    const cable::Row &row = test.rows()[0];
    QCOMPARE(row.verdict, guided::Verdict::Passed);
    QCOMPARE(row.counts.received, 1024);
    QVERIFY2(row.bytesPerSecond < cable::kSlowThroughput * row.theoretical,
             qPrintable(cable::throughputText(row)));
    QVERIFY2(row.warning.startsWith(QStringLiteral("vazão baixa: ")), qPrintable(row.warning));
    QCOMPARE(row.warning, cable::throughputWarning(row));
    QCOMPARE(cable::verdictText(row), QStringLiteral("Aprovado; aviso: ") + row.warning);
    QVERIFY(cable::rowSummary(row).contains(QStringLiteral("Aprovado; aviso: vazão baixa")));
    QCOMPARE(cable::stepRecord(row).reason, QStringLiteral("Aviso: ") + row.warning);
    QCOMPARE(cable::historyRow(row).reason, QStringLiteral("aviso: ") + row.warning);
}

// A row that passed is its counts; the bytes themselves go in only where a row failed.
void TestCableTest::bytesAreInTheReportOnlyWhereARowFailed() {
    PseudoTerminal pty;
    FarEnd far(pty.masterFd(), FarEnd::Drop, 1500);
    cable::CableTest test(optionsFor(pty.slavePath(), {9600, 19200}));
    QVERIFY(runToEnd(test));
    // 2048 bytes, the 1500th dropped: the first block comes back whole, the second loses it.
    const cable::Row &passed = test.rows()[0];
    const cable::Row &failed = test.rows()[1];
    QCOMPARE(failed.verdict, guided::Verdict::Failed);
    QCOMPARE(passed.verdict, guided::Verdict::Passed);
    const guided::StepRecord failedStep = cable::stepRecord(failed);
    QCOMPARE(failedStep.sent, loopback::pattern());
    QCOMPARE(failedStep.received, failed.received);
    QCOMPARE(failedStep.received.size(), 1023);
    const guided::StepRecord passedStep = cable::stepRecord(passed);
    QVERIFY(passedStep.sent.isEmpty());
    QVERIFY(passedStep.received.isEmpty());
    QVERIFY(passedStep.details.join(u'\n').contains(
        QStringLiteral("Enviados: 1024; recebidos: 1024; perdidos: 0")));
}

void TestCableTest::bytesInFlightAreBounded_data() {
    QTest::addColumn<qint32>("rate");
    QTest::addColumn<int>("inFlight");
    // A tenth of a second of the line, at least 32 bytes.
    QTest::newRow("1200 baud") << 1200 << 32;
    QTest::newRow("9600 baud") << 9600 << 96;
    QTest::newRow("57600 baud") << 57600 << 576;
}

void TestCableTest::bytesInFlightAreBounded() {
    QFETCH(qint32, rate);
    QFETCH(int, inFlight);
    QCOMPARE(cable::bytesInFlight(rate / 10.0), inFlight);
    // A plug that takes the bytes and gives nothing back gets no more than that.
    PseudoTerminal pty;
    FarEnd far(pty.masterFd(), FarEnd::Silent);
    cable::CableTest test(optionsFor(pty.slavePath(), {rate}));
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::NoReturn);
    QCOMPARE(test.rows()[0].counts.sent, inFlight);
    QCOMPARE(test.rows()[0].counts.lost, inFlight);
    QCOMPARE(test.rows()[0].sent, loopback::pattern().first(inFlight));
    QCOMPARE(far.taken.load(), qint64(inFlight));
}

void TestCableTest::aLineThatLoopsInsideTheWriteGetsEachByteOnce_data() {
    QTest::addColumn<qint32>("rate");
    QTest::newRow("1200 baud: writes of 6 bytes") << 1200;
    QTest::newRow("115200 baud: writes of 576 bytes") << 115200;
}

void TestCableTest::aLineThatLoopsInsideTheWriteGetsEachByteOnce() {
    QFETCH(qint32, rate);
    // The bytes come back inside the write itself, and with them the receive event.
    StandIns lines;
    cable::Options options = optionsFor(QStringLiteral("A"), {rate});
    options.openLine = lines.opener();
    cable::CableTest test(options);
    // Taken while the line is open: the port deletes it once the test has closed it.
    QByteArray written;
    connect(&test, &cable::CableTest::rowChanged, this, [&](int index) {
        if (index == 0 && test.rows()[0].verdict != guided::Verdict::Pending)
            written = lines.lines[QStringLiteral("A")]->written;
    });
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Passed);
    QCOMPARE(written, loopback::pattern());
    const cable::Row &row = test.rows()[0];
    QCOMPARE(row.received, loopback::pattern());
    // Back within microseconds, and still a figure for the table.
    QVERIFY(row.bytesPerSecond > 0);
    QVERIFY(cable::throughputText(row).startsWith(QString::number(qRound64(row.bytesPerSecond))));
}

void TestCableTest::twoPortsThroughANullModem() {
    PseudoTerminal a;
    PseudoTerminal b;
    NullModem cableBetween(a.masterFd(), b.masterFd());
    cable::Options options = optionsFor(a.slavePath(), {9600, 57600});
    options.secondPort = b.slavePath();
    cable::CableTest test(options);
    QCOMPARE(names(test).mid(0, 4),
             (QStringList{"Dados A → B a 9600 baud", "Dados B → A a 9600 baud",
                          "Dados A → B a 57600 baud", "Dados B → A a 57600 baud"}));
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Passed);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(test.rows()[i].verdict, guided::Verdict::Passed);
        QCOMPARE(test.rows()[i].counts.received, 1024);
        QCOMPARE(test.rows()[i].counts.matched, 1024);
    }
}

void TestCableTest::controlLinesThroughAPlug() {
    StandIns lines;
    lines.prepare = [](ModemLine &line) { line.riFollowsDtr = true; };
    cable::Options options = optionsFor(QStringLiteral("A"), {9600});
    options.openLine = lines.opener();
    cable::CableTest test(options);
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Passed);
    for (const cable::Row &row : test.rows())
        QVERIFY2(row.verdict == guided::Verdict::Passed, qPrintable(row.name + row.reason));
}

// Each plug's wiring on a stand-in line that joins what that plug joins: its rows, all passed,
// and a note where the plug ties two inputs to one output. A wire cut to one of them fails
// that row, with the note.
void TestCableTest::rowsFollowThePlugFitted_data() {
    QTest::addColumn<int>("plug");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("shared"); // the outputs whose rows carry the note
    using plugs::Plug;
    QTest::newRow("DB-9 1-4-6") << int(Plug::Db9)
                                << QStringList{"RTS → CTS", "DTR → DSR", "DTR → DCD"}
                                << QStringList{"DTR"};
    QTest::newRow("DB-9, RI from RTS")
        << int(Plug::Db9RiFromRts) << QStringList{"RTS → CTS", "RTS → RI", "DTR → DSR", "DTR → DCD"}
        << QStringList{"RTS", "DTR"};
    QTest::newRow("DB-9 1-4-6-9") << int(Plug::Db9Ri)
                                  << QStringList{"RTS → CTS", "DTR → DSR", "DTR → DCD", "DTR → RI"}
                                  << QStringList{"DTR"};
    QTest::newRow("DB-25 6-8-20") << int(Plug::Db25)
                                  << QStringList{"RTS → CTS", "DTR → DSR", "DTR → DCD"}
                                  << QStringList{"DTR"};
}

void TestCableTest::rowsFollowThePlugFitted() {
    QFETCH(int, plug);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, shared);
    for (const bool cut : {false, true}) {
        StandIns lines;
        lines.prepare = [plug, cut](ModemLine &line) {
            line.riFollowsDtr = plugs::Plug(plug) == plugs::Plug::Db9Ri;
            line.riFollowsRts = plugs::Plug(plug) == plugs::Plug::Db9RiFromRts;
            if (cut)
                line.brokenInput = QStringLiteral("DSR");
        };
        cable::Options options = optionsFor(QStringLiteral("A"), {9600});
        options.plug = plugs::Plug(plug);
        options.openLine = lines.opener();
        cable::CableTest test(options);
        QCOMPARE(names(test), QStringList{"Dados a 9600 baud"} + rows);
        QVERIFY(runToEnd(test));
        QCOMPARE(test.outcome(),
                 cut ? cable::CableTest::Outcome::Failed : cable::CableTest::Outcome::Passed);
        for (const cable::Row &row : test.rows()) {
            if (row.kind != cable::Row::Control)
                continue;
            const bool failed = cut && row.input == u"DSR";
            QCOMPARE(row.verdict, failed ? guided::Verdict::Failed : guided::Verdict::Passed);
            QCOMPARE(!row.note.isEmpty(), shared.contains(row.output));
            if (shared.contains(row.output))
                QVERIFY(cable::stepRecord(row).details.contains(row.note));
            if (failed)
                QVERIFY2(cable::verdictText(row).endsWith(
                             QStringLiteral("O teste com \"Duas portas\" os distingue.")),
                         qPrintable(cable::verdictText(row)));
        }
    }
}

void TestCableTest::aLineThatDoesNotFollowIsNamed() {
    StandIns lines;
    lines.prepare = [](ModemLine &line) { line.brokenInput = QStringLiteral("CTS"); };
    cable::Options options = optionsFor(QStringLiteral("A"), {9600});
    options.openLine = lines.opener();
    cable::CableTest test(options);
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Failed);
    const QList<cable::Row> &rows = test.rows();
    QCOMPARE(rows[0].verdict, guided::Verdict::Passed);
    QCOMPARE(rows[1].verdict, guided::Verdict::Failed);
    QCOMPARE(rows[1].reason, QStringLiteral("CTS não segue o RTS (ficou desligado)"));
    QCOMPARE(rows[2].verdict, guided::Verdict::Passed);
    QCOMPARE(rows[3].verdict, guided::Verdict::Passed);
    // RI joined on some plugs only: named, not failed.
    QCOMPARE(rows[4].verdict, guided::Verdict::Skipped);
    QVERIFY(rows[4].reason.startsWith(QStringLiteral("RI não segue o DTR")));
    // The switching is in the port's traffic like anything else; the lines end off.
    QVERIFY(!lines.lines.count(QStringLiteral("A"))); // the port let it go at the end
    QVERIFY(!lines.lastOutputs[QStringLiteral("A")].rts);
    QVERIFY(!lines.lastOutputs[QStringLiteral("A")].dtr);
}

void TestCableTest::controlLinesCrossedBetweenTwoPorts() {
    StandIns lines;
    lines.crossed = true;
    cable::Options options = optionsFor(QStringLiteral("A"), {9600});
    options.secondPort = QStringLiteral("B");
    options.openLine = lines.opener();
    cable::CableTest test(options);
    QCOMPARE(names(test).mid(2), (QStringList{"RTS A → CTS B", "DTR A → DSR B", "DTR A → DCD B",
                                              "RTS B → CTS A", "DTR B → DSR A", "DTR B → DCD A"}));
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Passed);
    for (const cable::Row &row : test.rows())
        QVERIFY2(row.verdict == guided::Verdict::Passed, qPrintable(row.name + row.reason));
    QCOMPARE(test.rows()[0].counts.received, 1024);
}

void TestCableTest::cancel() {
    PseudoTerminal pty;
    FarEnd far(pty.masterFd(), FarEnd::Loop);
    cable::CableTest test(optionsFor(pty.slavePath(), {1200, 2400}));
    test.start();
    QTRY_VERIFY(test.running());
    test.cancel();
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::Cancelled);
    QVERIFY(!test.running());
    // The port is free again.
    TComPort port;
    port.setPort(pty.slavePath());
    port.open();
    QVERIFY(port.connected());
}

QTEST_MAIN(TestCableTest)
#include "tst_cabletest.moc"
