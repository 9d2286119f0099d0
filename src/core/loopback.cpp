#include "core/loopback.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace loopback {

QList<qint32> standardRates() {
    return {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
}

QByteArray pattern(int dataBits) {
    const int mask = (1 << std::clamp(dataBits, 5, 8)) - 1;
    QByteArray bytes;
    bytes.reserve(1024);
    for (int i = 0; i < 256; ++i)
        bytes += char(i & mask);
    for (int i = 255; i >= 0; --i)
        bytes += char(i & mask);
    // xorshift32: a run a UART cannot mistake for a count, the same on every run.
    std::uint32_t x = 0x2545F491u;
    for (int i = 0; i < 512; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes += char((x >> 11) & std::uint32_t(mask));
    }
    return bytes;
}

namespace {

enum Step : std::uint8_t { Match, Change, Lose, Extra };

// Edit distance within a band of width k either side of the diagonal; with the steps that
// reach each cell, so that the counts can be read back. Exact whenever the distance is at most
// k (a path that leaves the band costs more than k).
struct Band {
    qsizetype n, m, k, width;
    std::vector<std::uint32_t> cost;
    std::vector<std::uint8_t> step;
    Band(qsizetype n_, qsizetype m_, qsizetype k_)
        : n(n_), m(m_), k(k_), width(2 * k_ + 1), cost(size_t((n_ + 1) * width), UINT32_MAX),
          step(size_t((n_ + 1) * width), Match) {}
    bool inside(qsizetype i, qsizetype j) const {
        return j >= i - k && j <= i + k && j >= 0 && j <= m;
    }
    size_t at(qsizetype i, qsizetype j) const { return size_t(i * width + (j - i + k)); }
};

// The distance, or -1 when it is more than k.
qint64 align(QByteArrayView sent, QByteArrayView received, Band &b) {
    for (qsizetype i = 0; i <= b.n; ++i) {
        const qsizetype from = std::max<qsizetype>(0, i - b.k);
        const qsizetype to = std::min<qsizetype>(b.m, i + b.k);
        for (qsizetype j = from; j <= to; ++j) {
            if (i == 0 && j == 0) {
                b.cost[b.at(0, 0)] = 0;
                continue;
            }
            std::uint32_t best = UINT32_MAX;
            std::uint8_t how = Match;
            // Preferred in this order when equal: a byte changed on the way is likelier than a
            // byte lost and another added.
            if (i > 0 && j > 0 && b.inside(i - 1, j - 1)) {
                const bool same = sent[i - 1] == received[j - 1];
                const std::uint32_t c = b.cost[b.at(i - 1, j - 1)] + (same ? 0 : 1);
                if (c < best) {
                    best = c;
                    how = same ? Match : Change;
                }
            }
            if (i > 0 && b.inside(i - 1, j)) {
                const std::uint32_t c = b.cost[b.at(i - 1, j)] + 1;
                if (c < best) {
                    best = c;
                    how = Lose;
                }
            }
            if (j > 0 && b.inside(i, j - 1)) {
                const std::uint32_t c = b.cost[b.at(i, j - 1)] + 1;
                if (c < best) {
                    best = c;
                    how = Extra;
                }
            }
            b.cost[b.at(i, j)] = best;
            b.step[b.at(i, j)] = how;
        }
    }
    const std::uint32_t total = b.cost[b.at(b.n, b.m)];
    return qint64(total) <= b.k ? qint64(total) : -1;
}

} // namespace

Comparison compare(QByteArrayView sent, QByteArrayView received) {
    Comparison result;
    result.sent = sent.size();
    result.received = received.size();
    const qsizetype n = sent.size();
    const qsizetype m = received.size();
    // Few faults are the rule: a narrow band first, wider only when the distance does not
    // fit in it. The widest covers everything.
    qsizetype k = std::max<qsizetype>(qAbs(n - m), 1) + 8;
    for (;;) {
        k = std::min(k, std::max(n, m));
        Band band(n, m, k);
        if (align(sent, received, band) >= 0 || k >= std::max(n, m)) {
            qsizetype i = n;
            qsizetype j = m;
            while (i > 0 || j > 0) {
                switch (band.step[band.at(i, j)]) {
                case Match:
                    ++result.matched;
                    --i;
                    --j;
                    break;
                case Change:
                    ++result.changed;
                    --i;
                    --j;
                    break;
                case Lose:
                    ++result.lost;
                    --i;
                    break;
                case Extra:
                    ++result.extra;
                    --j;
                    break;
                }
            }
            return result;
        }
        k *= 4;
    }
}

double theoreticalBytesPerSecond(qint32 rate, int dataBits, bool parity, double stopBits) {
    const double bits = 1.0 + dataBits + (parity ? 1.0 : 0.0) + stopBits;
    return rate > 0 ? rate / bits : 0.0;
}

} // namespace loopback
