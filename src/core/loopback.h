#pragma once
// The data of the cable self-test: the block of patterned bytes sent through a loopback plug
// (or a null-modem cable) and the comparison of what came back against what was sent.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

namespace loopback {

// The rates a self-test offers, 1200 to 115200 baud.
QList<qint32> standardRates();

// Every byte value 0 to 255, then a count down from 255 and a pseudo-random run (the same
// every time), each byte cut to the frame's data bits (5 to 8).
QByteArray pattern(int dataBits = 8);

// What came back, counted against what was sent, by the fewest changes that turn one into the
// other: a byte missing is lost, a byte that differs is changed, a byte that was never sent is
// extra. matched + lost + changed == sent; matched + changed + extra == received.
struct Comparison {
    qint64 sent = 0;
    qint64 received = 0;
    qint64 matched = 0;
    qint64 lost = 0;
    qint64 changed = 0;
    qint64 extra = 0;
    bool perfect() const { return lost == 0 && changed == 0 && extra == 0 && sent == received; }
    bool operator==(const Comparison &) const = default;
};
Comparison compare(QByteArrayView sent, QByteArrayView received);

// Bytes per second a line can carry at a rate: one start bit, the data bits, the parity bit
// when there is one and the stop bits (1, 1.5 or 2) per byte.
double theoreticalBytesPerSecond(qint32 rate, int dataBits, bool parity, double stopBits);

} // namespace loopback
