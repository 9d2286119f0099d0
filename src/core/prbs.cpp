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
    m_pattern += m_pattern.left(kGroup);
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
        // In step: the bytes go through this loop on locals, the counts added at its end. A
        // slip is looked for at the end of each group of bytes: the errors of the last two
        // groups are an eighth of their bits or more, where bytes out of step give half and
        // bit errors at any rate worth measuring next to none.
        const qsizetype first = i;
        const int period = m_period;
        const int slipAt = m_dataBits;
        int expected = m_expected;
        int group = m_groupErrors;
        int fill = m_groupFill;
        int previous = m_previousGroupErrors;
        qint64 errors = 0;
        bool slipped = false;
        // Whole groups at once while they fit: the pattern is kept with its first bytes again
        // at its end, so a group never wraps.
        if (fill == 0) {
            for (; i + kGroup <= count; i += kGroup) {
                const quint8 *in = data + i;
                const quint8 *due = pattern + expected;
                const int e = std::popcount(quint8((in[0] & bits) ^ due[0])) +
                              std::popcount(quint8((in[1] & bits) ^ due[1])) +
                              std::popcount(quint8((in[2] & bits) ^ due[2])) +
                              std::popcount(quint8((in[3] & bits) ^ due[3]));
                expected += kGroup;
                if (expected >= period)
                    expected -= period;
                errors += e;
                if (e + previous >= slipAt) {
                    i += kGroup;
                    slipped = true;
                    group = e;
                    fill = kGroup;
                    break;
                }
                previous = e;
            }
        }
        for (; !slipped && i < count; ++i) {
            const int e = std::popcount(quint8((data[i] & bits) ^ pattern[expected]));
            if (++expected == period)
                expected = 0;
            errors += e;
            group += e;
            if (++fill == kGroup) {
                if (group + previous >= slipAt) {
                    ++i;
                    slipped = true;
                    break;
                }
                previous = group;
                group = 0;
                fill = 0;
            }
        }
        const qsizetype compared = i - first;
        m_counts.bytesCompared += compared;
        m_counts.bitsCompared += qint64(compared) * m_dataBits;
        m_counts.bitErrors += errors;
        m_expected = expected;
        m_groupErrors = group;
        m_groupFill = fill;
        m_previousGroupErrors = previous;
        // The last bytes compared, for a slip to take back.
        m_tail.append(reinterpret_cast<const char *>(data) + first +
                          qMax<qsizetype>(0, compared - 2 * kGroup),
                      qMin<qsizetype>(compared, 2 * kGroup));
        if (m_tail.size() > 2 * kGroup)
            m_tail.remove(0, m_tail.size() - 2 * kGroup);
        if (slipped)
            slip();
    }
}

void Checker::slip() {
    // The last two groups' bytes from the first one that disagreed go back to be sought again;
    // the bytes before it were in step.
    const qsizetype n = m_tail.size();
    qsizetype back = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const int due = int(((m_expected - (n - k)) % m_period + m_period) % m_period);
        if ((m_tail[k] ^ m_pattern[due]) & mask(m_dataBits)) {
            back = n - k;
            break;
        }
    }
    const QByteArray again = m_tail.right(back);
    for (qsizetype k = 0; k < back; ++k) {
        const int due = int(((m_expected - (back - k)) % m_period + m_period) % m_period);
        m_counts.bitErrors -= std::popcount(quint8((again[k] ^ m_pattern[due]) & mask(m_dataBits)));
    }
    m_counts.bytesCompared -= back;
    m_counts.bitsCompared -= qint64(back) * m_dataBits;
    m_counts.bytesReceived -= back; // counted again as they are sought
    m_expected = int(((m_expected - back) % m_period + m_period) % m_period);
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
    m_tail.clear();
    m_groupErrors = m_groupFill = m_previousGroupErrors = 0;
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
