#include "core/prbs.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <numeric>

namespace prbs {

namespace {

// The sequence's bits: s[n] = s[n-9] xor s[n-5], from nine ones.
QList<bool> sequence() {
    QList<bool> bits(kPeriodBits);
    for (int n = 0; n < kPeriodBits; ++n)
        bits[n] = n < 9 ? true : bits[n - 9] != bits[n - 5];
    return bits;
}

int mask(int dataBits) {
    return (1 << dataBits) - 1;
}

} // namespace

int periodBytes(int dataBits) {
    return kPeriodBits / std::gcd(dataBits, kPeriodBits);
}

QByteArray periodPattern(int dataBits) {
    static const QList<bool> bits = sequence();
    const int count = periodBytes(dataBits);
    QByteArray out(count, '\0');
    for (int j = 0; j < count; ++j) {
        int byte = 0;
        for (int i = 0; i < dataBits; ++i)
            if (bits[(j * dataBits + i) % kPeriodBits])
                byte |= 1 << i;
        out[j] = char(byte);
    }
    return out;
}

Generator::Generator(int dataBits) : m_period(periodPattern(dataBits)) {}

QByteArray Generator::next(qsizetype count) {
    QByteArray out;
    out.reserve(count);
    while (out.size() < count) {
        const qsizetype take = qMin(count - out.size(), m_period.size() - m_position);
        out.append(m_period.constData() + m_position, take);
        m_position = (m_position + take) % m_period.size();
    }
    m_produced += count;
    return out;
}

Checker::Checker(int dataBits)
    : m_dataBits(dataBits), m_period(periodBytes(dataBits)), m_pattern(periodPattern(dataBits)),
      m_pairIndex(1 << (2 * dataBits), -1) {
    for (int j = 0; j < m_period; ++j) {
        const int key =
            (quint8(m_pattern[j]) << m_dataBits) | quint8(m_pattern[(j + 1) % m_period]);
        m_pairIndex[key] = qint16(j);
    }
}

void Checker::feed(QByteArrayView bytes) {
    const quint8 bits = quint8(mask(m_dataBits));
    const auto *data = reinterpret_cast<const quint8 *>(bytes.data());
    const auto *pattern = reinterpret_cast<const quint8 *>(m_pattern.constData());
    const qsizetype count = bytes.size();
    m_counts.bytesReceived += count;
    qsizetype i = 0;
    while (i < count) {
        if (!m_locked) {
            seek(char(data[i++] & bits));
            continue;
        }
        // In step: the bytes go through this loop on locals (a store of a char may alias any
        // member, which would be read again at each byte), the counts added at its end.
        const qsizetype first = i;
        const int period = m_period;
        const int slipAt = m_dataBits;
        int expected = m_expected;
        int window = m_windowErrors;
        unsigned slot = unsigned(m_recentNext);
        int recent[kRecent];
        char recentBytes[kRecent];
        std::copy(std::begin(m_recent), std::end(m_recent), recent);
        std::copy(std::begin(m_recentBytes), std::end(m_recentBytes), recentBytes);
        qint64 errors = 0;
        bool slipped = false;
        for (; i < count; ++i) {
            const quint8 byte = data[i] & bits;
            const int e = std::popcount(quint8(byte ^ pattern[expected]));
            if (++expected == period)
                expected = 0;
            errors += e;
            // A quarter of the last kSlipWindow bytes' bits wrong: bytes out of step give half,
            // bit errors at any rate worth measuring next to none.
            window += e - recent[(slot - kSlipWindow) & (kRecent - 1)];
            recentBytes[slot] = char(byte);
            recent[slot] = e;
            slot = (slot + 1) & (kRecent - 1);
            if (window >= slipAt) {
                ++i;
                slipped = true;
                break;
            }
        }
        std::copy(std::begin(recent), std::end(recent), m_recent);
        std::copy(std::begin(recentBytes), std::end(recentBytes), m_recentBytes);
        m_windowErrors = window;
        m_recentNext = int(slot);
        m_recentCount = int(qMin<qsizetype>(kRecent, m_recentCount + (i - first)));
        const qsizetype compared = i - first;
        m_counts.bytesCompared += compared;
        m_counts.bitsCompared += qint64(compared) * m_dataBits;
        m_counts.bitErrors += errors;
        m_expected = expected;
        if (slipped)
            slip();
    }
}

void Checker::slip() {
    // The recent bytes from the first one that disagreed go back to be sought again; the bytes
    // before it were in step.
    int back = 0;
    for (int k = m_recentCount; k >= 1; --k)
        if (m_recent[(m_recentNext - k + kRecent) % kRecent] > 0) {
            back = k;
            break;
        }
    QByteArray again;
    for (int k = back; k >= 1; --k) {
        const int at = (m_recentNext - k + kRecent) % kRecent;
        again.append(m_recentBytes[at]);
        m_counts.bitErrors -= m_recent[at];
    }
    m_counts.bytesCompared -= back;
    m_counts.bitsCompared -= qint64(back) * m_dataBits;
    m_counts.bytesReceived -= back; // counted again as they are sought
    m_expected = ((m_expected - back) % m_period + m_period) % m_period;
    forgetRecent();
    m_locked = false;
    m_lostStep = true;
    m_seek.clear();
    m_skipped.clear();
    feed(again);
}

void Checker::seek(char byte) {
    if (m_seek.isEmpty())
        m_seekStart = m_expected;
    m_seek.append(byte);
    m_expected = (m_expected + 1) % m_period;
    constexpr int kFound = 2, kConfirm = 2;
    while (m_seek.size() >= kFound + kConfirm) {
        const int key = (quint8(m_seek[0]) << m_dataBits) | quint8(m_seek[1]);
        const int at = m_pairIndex[key];
        bool match = at >= 0;
        for (int k = kFound; match && k < kFound + kConfirm; ++k)
            match = m_seek[k] == m_pattern[(at + k) % m_period];
        if (match) {
            found(at);
            return;
        }
        // Not here: the first byte is left behind, with where it was due.
        if (m_skipped.size() < kMaxSkipped)
            m_skipped.append({m_seek[0], m_seekStart});
        else
            ++m_counts.bytesUnchecked;
        m_seek.remove(0, 1);
        m_seekStart = (m_seekStart + 1) % m_period;
    }
}

void Checker::found(int at) {
    const int shift = ((at - m_seekStart) % m_period + m_period) % m_period;
    if (shift == 0) {
        // Where it was: a burst of bit errors, not a slip. The bytes left behind while seeking
        // were due where they stood, so they are compared there.
        for (const Skipped &s : std::as_const(m_skipped)) {
            ++m_counts.bytesCompared;
            m_counts.bitsCompared += m_dataBits;
            m_counts.bitErrors += std::popcount(quint8(s.byte ^ m_pattern[s.expected]));
        }
    } else {
        m_counts.bytesUnchecked += m_skipped.size();
        if (shift <= m_period / 2)
            m_counts.bytesLost += shift;
        else
            m_counts.bytesExtra += m_period - shift;
        if (m_lostStep)
            ++m_counts.slips;
    }
    m_skipped.clear();
    // The bytes that found it match the pattern.
    m_counts.bytesCompared += m_seek.size();
    m_counts.bitsCompared += qint64(m_seek.size()) * m_dataBits;
    m_expected = (at + int(m_seek.size())) % m_period;
    m_seek.clear();
    forgetRecent();
    m_locked = true;
    m_lostStep = false;
}

void Checker::forgetRecent() {
    std::fill(std::begin(m_recent), std::end(m_recent), 0);
    m_recentCount = 0;
    m_windowErrors = 0;
}

Counts Checker::finished(qint64 sent) const {
    Counts out = m_counts;
    out.bytesUnchecked += m_seek.size() + m_skipped.size();
    // Every byte sent came back once, or is lost.
    const qint64 arrived = out.bytesReceived - out.bytesExtra;
    out.bytesLost = qMax(out.bytesLost, sent - arrived);
    return out;
}

} // namespace prbs
