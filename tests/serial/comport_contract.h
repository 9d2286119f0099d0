#pragma once
// What TComPort promises on any pair of connected ports, one suite for every system: a
// pseudo-terminal pair on Linux, Wine's COM ports on pseudo-terminals for the Windows build,
// and two real ports joined by a null-modem cable (or one with a loopback plug) named by
// TESTESERIAL_PORT_A and TESTESERIAL_PORT_B. A provider gives the suite the pair; the suite
// says nothing of how the pair is made.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The equipment's side of the line: what TComPort sent, and bytes as the equipment sends them.
// A far end may be used from another thread than the one that made it.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    // Why the last operation failed, empty when it did not.
    virtual QString error() const { return {}; }
    virtual void write(const QByteArray &bytes) = 0;
    // Everything that arrives until the line has been quiet for quietMs (at most maxWaitMs).
    virtual QByteArray read(int quietMs = 100, int maxWaitMs = 3000) = 0;
    // Reads until exactly count bytes have come or maxWaitMs has passed.
    virtual QByteArray readExactly(int count, int maxWaitMs = 3000) = 0;
    // Drops whatever has arrived so far.
    virtual void discard() { read(50); }
    // The line rate in force on the port under test; nothing when this far end cannot see it.
    virtual std::optional<unsigned int> lineRate() = 0;
};

class PortPair {
public:
    virtual ~PortPair() = default;
    // Why this pair cannot be tested here (no such ports); empty when it can.
    virtual QString unavailable() const { return {}; }
    // The name TComPort opens.
    virtual QString portName() const = 0;
    // A name that opens no device on this system.
    virtual QString missingPortName() const = 0;
    // A connection to the far end; null for a loopback plug, whose far end is the port itself.
    virtual std::unique_ptr<FarEnd> farEnd() = 0;
};

using PortPairProvider = std::function<std::unique_ptr<PortPair>()>;

// Every test runs once per provider, a row of the global data named after it.
class ComPortContract : public QObject {
    Q_OBJECT
public:
    explicit ComPortContract(std::vector<std::pair<QString, PortPairProvider>> providers)
        : m_providers(std::move(providers)) {}

private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void settingsKeptWhileClosedAndAppliedAtOpen();
    void openFailsOnceAndStaysClosedOnAMissingDevice();
    void exactBytesBothWays();
    void writeReturnsTheCount_data();
    void writeReturnsTheCount();
    void readReturnsAtOnceWithAtMostCount();
    void receiveEventOnTheUiThreadCountsAndOrder();
    void receiveEventNeverInsideAWrite();
    void everyListenerSeesEveryByte();
    void closeDiscardsQueuedOutputAndIsIdempotent();
    void modemLinesFollowOrAreAbsent();

private:
    std::vector<std::pair<QString, PortPairProvider>> m_providers;
    std::unique_ptr<PortPair> m_pair;
};

// Runs the suite on each named provider; returns the number of failed tests.
int runComPortContract(int argc, char **argv,
                       const std::vector<std::pair<QString, PortPairProvider>> &providers);
