// "Teste prolongado" on pseudo-terminals whose far end sends every byte back, with bit errors
// at a known rate, a byte dropped, or nothing at all.
#include "common/farend.h"
#include "common/pty.h"
#include "engines/longtest.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// The far end of a loopback plug that flips each bit with a probability, and may drop one
// byte: it counts what it did, so the test knows the truth the engine must find.
class NoisyLoop {
public:
    NoisyLoop(int fd, double bitErrorRate, qint64 dropAt = -1)
        : m_fd(fd), m_rate(bitErrorRate), m_dropAt(dropAt), m_random(quint32(fd) * 7919 + 1) {
        m_thread = std::thread([this] { run(); });
    }
    ~NoisyLoop() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<qint64> flipped{0};
    std::atomic<qint64> dropped{0};

private:
    // Bits until the next flip, drawn from the geometric law: the same as a coin per bit.
    qint64 gap() {
        if (m_rate <= 0)
            return std::numeric_limits<qint64>::max();
        return qint64(std::floor(std::log(1 - m_random.generateDouble()) / std::log(1 - m_rate)));
    }
    void run() {
        qint64 bytes = 0;
        qint64 nextFlip = gap();
        char buffer[4096];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            QByteArray out;
            for (ssize_t i = 0; i < n; ++i, ++bytes) {
                if (bytes == m_dropAt) {
                    ++dropped;
                    continue;
                }
                char byte = buffer[i];
                // Not in the first bytes, where the pattern is found.
                for (int bit = 0; bit < 8 && bytes >= 8; ++bit) {
                    if (nextFlip-- > 0)
                        continue;
                    byte = char(byte ^ (1 << bit));
                    ++flipped;
                    nextFlip = gap();
                }
                out += byte;
            }
            send(out);
        }
    }
    // A port closed at its end takes nothing more: the write must not keep the thread.
    void send(const QByteArray &bytes) {
        qsizetype done = 0;
        while (done < bytes.size() && !m_stop) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLOUT))
                continue;
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }
    int m_fd;
    double m_rate;
    qint64 m_dropAt;
    QRandomGenerator m_random;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

engines::LongTestOptions optionsFor(const PseudoTerminal &pty) {
    engines::LongTestOptions options;
    options.settings.port = pty.slavePath();
    options.settings.baudRate = TComPort::brCustom;
    // A pseudo-terminal carries bytes at any rate; a fast one gives a wide window in flight.
    options.settings.customBaudRate = 921600;
    options.seconds = 120;
    return options;
}

bool waitEnded(engines::LongTest &test, int ms = 120000) {
    QSignalSpy ended(&test, &engines::LongTest::ended);
    return test.finished() || ended.wait(ms);
}

} // namespace

class TestLongTest : public QObject {
    Q_OBJECT
private slots:
    void measuredRateLiesWithinTheBounds_data();
    void measuredRateLiesWithinTheBounds();
    void cleanLineProvesTheTarget();
    void noisyLineDisprovesTheTarget();
    void droppedByteIsOneSlip();
    void silentPortHasNoReturn();
    void missingPortFails();
    void eightAtOnceOneRemoved();
    void figuresForTheReport();
};

void TestLongTest::measuredRateLiesWithinTheBounds_data() {
    QTest::addColumn<double>("rate");
    QTest::newRow("10^-4") << 1e-4;
    QTest::newRow("10^-5") << 1e-5;
}

void TestLongTest::measuredRateLiesWithinTheBounds() {
    QFETCH(double, rate);
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    NoisyLoop far(pty.masterFd(), rate);
    engines::LongTestOptions options = optionsFor(pty);
    options.until = engines::LongTestOptions::Until::Bits;
    options.bits = 4000000;
    engines::LongTest test(options);
    test.start();
    QVERIFY(waitEnded(test));
    far.stop();
    const engines::LongTestFigures f = test.figures();
    QVERIFY2(f.counts.bitsCompared >= options.bits, qPrintable(f.reason));
    // Every flip the far end made is found, each once.
    QCOMPARE(f.counts.bitErrors, far.flipped.load());
    QCOMPARE(f.counts.slips, 0);
    // The rate the far end was set to lies within the bounds of what was measured (99.9 %:
    // a random draw, so a wide net).
    const double low = errorrate::lowerBound(f.counts.bitErrors, f.counts.bitsCompared, 0.999);
    const double high = errorrate::upperBound(f.counts.bitErrors, f.counts.bitsCompared, 0.999);
    QVERIFY2(low <= rate && rate <= high,
             qPrintable(QStringLiteral("%1 .. %2").arg(low).arg(high)));
    QCOMPARE(f.verdict, guided::Verdict::Failed);
    QVERIFY2(f.reason.contains(QStringLiteral("erros de bit")), qPrintable(f.reason));
}

void TestLongTest::cleanLineProvesTheTarget() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    NoisyLoop far(pty.masterFd(), 0);
    engines::LongTestOptions options = optionsFor(pty);
    options.until = engines::LongTestOptions::Until::Target;
    options.target = 1e-6;
    engines::LongTest test(options);
    QList<qint64> left;
    connect(&test, &engines::LongTest::changed, this, [&] {
        if (const auto s = test.figures().secondsToTarget)
            left << *s;
    });
    test.start();
    QVERIFY(waitEnded(test));
    const engines::LongTestFigures f = test.figures();
    QCOMPARE(f.verdict, guided::Verdict::Passed);
    QCOMPARE(f.judgement, errorrate::Judgement::Proven);
    QCOMPARE(f.counts.bitErrors, 0);
    // -ln(0.05) / 10^-6 bits, and not a long run past them: what was in flight when it was
    // proven comes back and is counted, no more is sent.
    const qint64 needed = errorrate::bitsToProve(0, 1e-6);
    QVERIFY(f.counts.bitsCompared >= needed);
    QVERIFY2(f.counts.bitsCompared <= needed + 8 * 65536,
             qPrintable(QString::number(f.counts.bitsCompared)));
    QVERIFY(f.upper <= 1e-6);
    QCOMPARE(f.bytesSent, f.counts.bytesReceived);
    // The time left to the target was told while it ran, and it went down.
    if (left.size() >= 2)
        QVERIFY(left.last() <= left.first());
}

void TestLongTest::noisyLineDisprovesTheTarget() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    NoisyLoop far(pty.masterFd(), 1e-4);
    engines::LongTestOptions options = optionsFor(pty);
    options.target = 1e-6;
    engines::LongTest test(options);
    test.start();
    QVERIFY(waitEnded(test));
    const engines::LongTestFigures f = test.figures();
    QCOMPARE(f.judgement, errorrate::Judgement::Disproven);
    QCOMPARE(f.verdict, guided::Verdict::Failed);
    QVERIFY2(f.reason.startsWith(QStringLiteral("BER acima do alvo (BER ≤ 10⁻⁶")),
             qPrintable(f.reason));
    // Disproven long before the bits a proof would take.
    QVERIFY(f.counts.bitsCompared < errorrate::bitsToProve(0, 1e-6));
}

void TestLongTest::droppedByteIsOneSlip() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    NoisyLoop far(pty.masterFd(), 0, 100000);
    engines::LongTestOptions options = optionsFor(pty);
    options.until = engines::LongTestOptions::Until::Bits;
    options.bits = 2000000;
    engines::LongTest test(options);
    test.start();
    QVERIFY(waitEnded(test));
    const engines::LongTestFigures f = test.figures();
    QCOMPARE(far.dropped.load(), 1);
    QCOMPARE(f.counts.slips, 1);
    QCOMPARE(f.counts.bytesLost, 1);
    QCOMPARE(f.counts.bitErrors, 0);
    QCOMPARE(f.verdict, guided::Verdict::Failed);
    QCOMPARE(f.reason, QStringLiteral("1 byte perdido, 1 deslize"));
}

void TestLongTest::silentPortHasNoReturn() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    FarEnd far(pty.masterFd(), FarEnd::Silent);
    engines::LongTestOptions options = optionsFor(pty);
    engines::LongTest test(options);
    test.start();
    QVERIFY(waitEnded(test, 20000));
    const engines::LongTestFigures f = test.figures();
    QCOMPARE(f.verdict, guided::Verdict::Failed);
    QCOMPARE(f.reason, QStringLiteral("Nenhum retorno: o plugue de loopback está conectado?"));
    QCOMPARE(f.counts.bitsCompared, 0);
    QVERIFY(f.bytesSent > 0);
    QCOMPARE(f.counts.bytesLost, f.bytesSent);
}

void TestLongTest::missingPortFails() {
    engines::LongTestOptions options;
    options.settings.port = QStringLiteral("/dev/nao-existe-ttyX9");
    engines::LongTest test(options);
    QSignalSpy ended(&test, &engines::LongTest::ended);
    test.start();
    QVERIFY(ended.wait(5000));
    const engines::LongTestFigures f = test.figures();
    QCOMPARE(f.verdict, guided::Verdict::Failed);
    QVERIFY2(f.reason.startsWith(
                 QStringLiteral("Não foi possível abrir a porta /dev/nao-existe-ttyX9: ")),
             qPrintable(f.reason));
    QCOMPARE(f.bytesSent, 0);
}

void TestLongTest::eightAtOnceOneRemoved() {
    constexpr int kPorts = 8;
    std::vector<std::unique_ptr<PseudoTerminal>> ptys;
    std::vector<std::unique_ptr<NoisyLoop>> loops;
    std::vector<std::unique_ptr<engines::LongTest>> tests;
    for (int i = 0; i < kPorts; ++i) {
        ptys.push_back(std::make_unique<PseudoTerminal>());
        QVERIFY(ptys.back()->isValid());
        // Port 5 has a noisy plug: its own verdict, the others' untouched.
        loops.push_back(std::make_unique<NoisyLoop>(ptys.back()->masterFd(), i == 5 ? 1e-4 : 0));
        engines::LongTestOptions options = optionsFor(*ptys.back());
        options.until = engines::LongTestOptions::Until::Bits;
        options.bits = 3000000;
        tests.push_back(std::make_unique<engines::LongTest>(options));
    }
    int ended = 0;
    for (auto &test : tests) {
        connect(test.get(), &engines::LongTest::ended, this, [&ended] { ++ended; });
        test->start();
    }
    // Port 2's adapter is pulled out once the tests are under way.
    QTRY_VERIFY_WITH_TIMEOUT(tests[2]->figures().counts.bitsCompared > 100000, 60000);
    loops[2]->stop();
    ptys[2]->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(ended, kPorts, 180000);
    for (int i = 0; i < kPorts; ++i) {
        const engines::LongTestFigures f = tests[i]->figures();
        if (i == 2) {
            QCOMPARE(f.verdict, guided::Verdict::Failed);
            // Portuguese first, the system's words after.
            QVERIFY2(f.reason.startsWith(QStringLiteral("O dispositivo da porta ") +
                                         ptys[2]->slavePath()),
                     qPrintable(f.reason));
            QVERIFY2(f.reason.contains(QStringLiteral("removido")), qPrintable(f.reason));
            continue;
        }
        QVERIFY2(f.counts.bitsCompared >= 3000000, qPrintable(QString::number(i)));
        QCOMPARE(f.counts.bitErrors, loops[i]->flipped.load());
        QCOMPARE(f.verdict, i == 5 ? guided::Verdict::Failed : guided::Verdict::Passed);
    }
}

void TestLongTest::figuresForTheReport() {
    engines::LongTestFigures f;
    f.rate = 115200;
    f.dataBits = 8;
    f.bytesSent = 375000;
    f.counts.bitsCompared = 3000000;
    f.counts.bytesReceived = 375000;
    f.upper = errorrate::upperBound(0, 3000000);
    f.judgement = errorrate::Judgement::Proven;
    f.verdict = guided::Verdict::Passed;
    engines::LongTestOptions options;
    const guided::StepRecord step = engines::LongTest::stepRecord(f, options);
    QCOMPARE(step.name, QStringLiteral("Teste prolongado a 115200 baud"));
    QCOMPARE(step.verdict, guided::Verdict::Passed);
    QVERIFY(step.details.contains(QStringLiteral("Bits enviados: 3000000; comparados: 3000000")));
    QVERIFY(
        step.details.contains(QStringLiteral("Alvo: BER ≤ 10⁻⁶ com 95 % de confiança: provado")));
    QVERIFY(
        step.details.contains(QStringLiteral("Provado: BER ≤ 1,0 × 10⁻⁶ com 95 % de confiança")));
}

QTEST_GUILESS_MAIN(TestLongTest)
#include "tst_longtest.moc"
