// The cable self-test on the Windows line, under Wine: COM5 is a pseudo-terminal whose far end
// sends back every byte (the harness's loopback plug, run_qtest.py --loopback-port), COM6 one
// whose far end answers nothing. The data path runs as on a real port, every rate in turn.
//
// What Wine cannot show on a pseudo-terminal: the modem lines. A pseudo-terminal has none, and
// Wine's GetCommModemStatus and EscapeCommFunction (SETDTR, SETRTS) fail on it with
// ERROR_NOT_SUPPORTED, so the control-line rows are "Não testado: sem linhas de modem", as on
// Linux; the lines themselves are tested through stand-in lines on Linux
// (tests/ui/tst_cabletest.cpp) and on real ports (tst_comport_lines). Nor can it show the line's
// pace: a pseudo-terminal carries the bytes whatever the rate, so the throughput is far above
// what the rate carries, and line errors never come.
#include "core/loopback.h"
#include "engines/cabletest.h"
#include "serial/comport.h"
#include "wine/mappedports.h"

#include <QTest>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// Its far end sends back every byte.
QString loopedPort() {
    return mappedPorts().value(0);
}
// Its far end answers nothing.
QString silentPort() {
    return mappedPorts().value(1, QStringLiteral("COM6"));
}

bool runToEnd(cable::CableTest &test) {
    test.start();
    return QTest::qWaitFor([&] { return test.outcome() != cable::CableTest::Outcome::Running; },
                           120000);
}

// Every row with its verdict and reason, for a failure's report.
QString summary(const cable::CableTest &test) {
    QStringList lines{test.message()};
    for (const cable::Row &row : test.rows()) {
        lines << QStringLiteral("%1: %2 received of %3 sent, %4 ms; %5")
                     .arg(row.name)
                     .arg(row.received.size())
                     .arg(row.sent.size())
                     .arg(row.durationMs)
                     .arg(row.reason);
    }
    return lines.join(u'\n');
}

// What Windows answers for the modem lines of a port a plain Win32 program opened.
struct Answer {
    bool ok = false;
    DWORD error = 0;
};

} // namespace

class TstCableTestWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyRateComesBackWhole();
    void modemLinesAreNotThere_data();
    void modemLinesAreNotThere();
    void nothingBackEndsTheTestAtOnce();
};

void TstCableTestWin::initTestCase() {
    if (qEnvironmentVariableIsEmpty("TESTESERIAL_LINE_SERVICE"))
        QSKIP("Not under the Wine harness (tests/wine/run_qtest.py): no looped-back COM port.");
}

void TstCableTestWin::everyRateComesBackWhole() {
    cable::Options options;
    options.settings.port = loopedPort();
    options.rates = cable::standardRates();
    cable::CableTest test(options);
    QVERIFY(runToEnd(test));
    QVERIFY2(test.outcome() == cable::CableTest::Outcome::Passed, qPrintable(summary(test)));
    QCOMPARE(test.done(), test.total());
    const QList<cable::Row> &rows = test.rows();
    QCOMPARE(rows.size(), 8 + 4);
    for (int i = 0; i < 8; ++i) {
        const cable::Row &row = rows[i];
        QCOMPARE(row.kind, cable::Row::Data);
        QCOMPARE(row.rate, cable::standardRates()[i]);
        QVERIFY2(row.verdict == guided::Verdict::Passed, qPrintable(row.name + row.reason));
        QCOMPARE(row.counts.sent, 1024);
        QCOMPARE(row.counts.received, 1024);
        QCOMPARE(row.counts.matched, 1024);
        QCOMPARE(row.received, loopback::pattern());
        QCOMPARE(row.errors.total(), 0);
        QVERIFY(row.bytesPerSecond > 0);
    }
    // Without modem lines the control rows are not tested, and fail nothing.
    for (int i = 8; i < rows.size(); ++i) {
        QCOMPARE(rows[i].kind, cable::Row::Control);
        QCOMPARE(rows[i].verdict, guided::Verdict::Skipped);
        QCOMPARE(rows[i].reason, QStringLiteral("sem linhas de modem"));
    }
    // The port is free again for the main window.
    TComPort port;
    port.setPort(loopedPort());
    port.open();
    QVERIFY(port.connected());
}

void TstCableTestWin::modemLinesAreNotThere_data() {
    QTest::addColumn<QString>("call");
    QTest::newRow("GetCommModemStatus") << "status";
    QTest::newRow("EscapeCommFunction SETDTR") << "dtr";
    QTest::newRow("EscapeCommFunction SETRTS") << "rts";
}

void TstCableTestWin::modemLinesAreNotThere() {
    QFETCH(QString, call);
    Answer answer;
    {
        const std::wstring path = (QStringLiteral("\\\\.\\") + loopedPort()).toStdWString();
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        DWORD bits = 0;
        answer.ok = call == u"status"
                        ? GetCommModemStatus(handle, &bits)
                        : EscapeCommFunction(handle, call == u"dtr" ? SETDTR : SETRTS);
        answer.error = answer.ok ? 0 : GetLastError();
        CloseHandle(handle);
    }
    QVERIFY2(!answer.ok, "Wine now carries the modem lines of a pseudo-terminal");
    QCOMPARE(answer.error, DWORD(ERROR_NOT_SUPPORTED));
    // And the port says so rather than failing.
    TComPort port;
    port.setPort(loopedPort());
    port.open();
    QVERIFY(!port.hasModemLines());
    QVERIFY(!port.modemStatus());
    if (call == u"dtr")
        QVERIFY(!port.setDTR(true));
    if (call == u"rts")
        QVERIFY(!port.setRTS(true));
}

void TstCableTestWin::nothingBackEndsTheTestAtOnce() {
    cable::Options options;
    options.settings.port = silentPort();
    options.rates = cable::standardRates();
    cable::CableTest test(options);
    QVERIFY(runToEnd(test));
    QCOMPARE(test.outcome(), cable::CableTest::Outcome::NoReturn);
    QCOMPARE(test.message(), cable::CableTest::noReturnText());
    QCOMPARE(test.done(), 1);
    // What went out at 1200 baud before the plug was found silent, not the whole block.
    QCOMPARE(test.rows()[0].counts.sent, qint64(cable::bytesInFlight(120.0)));
    QCOMPARE(test.rows()[0].counts.lost, test.rows()[0].counts.sent);
    QCOMPARE(test.rows()[0].counts.received, 0);
    for (int i = 1; i < test.rows().size(); ++i)
        QCOMPARE(test.rows()[i].verdict, guided::Verdict::Pending);
}

QTEST_GUILESS_MAIN(TstCableTestWin)
#include "tst_cabletest_win.moc"
