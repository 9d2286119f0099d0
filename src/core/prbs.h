#pragma once
// The long line test's pattern: the 511-bit pseudo-random sequence of ITU-T O.153
// (x^9 + x^5 + 1), sent without end, and the check of what comes back bit by bit. The bits go
// on the wire in the order of the sequence, as many per byte as the frame has data bits, the
// first in the byte's lowest bit (a UART sends it first).
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

namespace prbs {

constexpr int kPeriodBits = 511;

// Bytes of dataBits (5 to 8) pattern bits until the sequence repeats: 511, or 73 with 7 bits
// (7 divides 511).
int periodBytes(int dataBits);
// The repeating bytes, from the sequence's first bit.
QByteArray periodPattern(int dataBits);

class Generator {
public:
    explicit Generator(int dataBits = 8);
    // The next count bytes of the pattern.
    QByteArray next(qsizetype count);
    qint64 produced() const { return m_produced; }

private:
    QByteArray m_period;
    qsizetype m_position = 0;
    qint64 m_produced = 0;
};

// What the check found.
struct Counts {
    qint64 bytesReceived = 0;
    qint64 bytesCompared = 0; // checked against the pattern while in step with it
    qint64 bitsCompared = 0;
    qint64 bitErrors = 0;
    qint64 bytesLost = 0;      // found missing when the pattern was found again, and never arrived
    qint64 bytesExtra = 0;     // found inserted when the pattern was found again
    qint64 slips = 0;          // times the pattern was lost and found at another place
    qint64 bytesUnchecked = 0; // received while the pattern was sought
    bool operator==(const Counts &) const = default;
};

// Compares what comes back against the pattern. It first finds where in the pattern the bytes
// are (two bytes tell it, two more confirm), then follows; bytes that suddenly disagree in many
// bits are a slip (a byte lost or added), not a burst of bit errors: their bits are taken back,
// the pattern is sought again, and the distance between where it was and where it is found
// again says how many bytes were lost or added. A single bit error counts once.
class Checker {
public:
    explicit Checker(int dataBits = 8);
    void feed(QByteArrayView bytes);
    // The test ended after sent bytes went out: those that never came back are lost. Call once
    // every byte that can still come has arrived.
    Counts finished(qint64 sent) const;
    const Counts &counts() const { return m_counts; }
    bool inStep() const { return m_locked; }
    // Slips are looked for at the end of each group of this many bytes compared.
    static constexpr int kGroup = 4;

private:
    void seek(char byte);
    void found(int at);
    void forgetRecent();
    void slip();

    // Bytes left behind while seeking, kept so that a burst of errors (the pattern found again
    // where it was) still counts their bits; beyond this many they stay unchecked.
    static constexpr int kMaxSkipped = 4096;
    struct Skipped {
        char byte;
        int expected;
    };

    int m_dataBits;
    int m_period;
    QByteArray m_pattern;
    QList<qint16> m_pairIndex; // position of the byte pair (first << dataBits | second), -1 none
    bool m_locked = false;
    bool m_lostStep = false; // seeking because it was lost, not at the start
    int m_expected = 0;      // position of the next byte, whether in step or not
    QByteArray m_seek;       // bytes received while seeking
    int m_seekStart = 0;     // position due for the first of m_seek
    QList<Skipped> m_skipped;
    // The last compared bytes (two groups at most), to take back on a slip, and the bit errors
    // of the group under way and of the one before.
    QByteArray m_tail;
    int m_groupErrors = 0;
    int m_groupFill = 0;
    int m_previousGroupErrors = 0;
    Counts m_counts;
};

} // namespace prbs
