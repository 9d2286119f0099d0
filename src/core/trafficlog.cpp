#include "core/trafficlog.h"

#include <algorithm>
#include <cstring>

namespace traffic {

namespace {
// A long write or read shares its bytes when they come without much more buffer around them.
constexpr qsizetype kSlack = 64;
} // namespace

Log::Log(qsizetype maxLines, qint64 maxBytes)
    : m_maxLines(qMax<qsizetype>(1, maxLines)), m_maxBytes(maxBytes) {
    // Address space only: the pages are taken as the ring fills.
    m_ring.reserve(size_t(m_maxLines));
}

void Log::append(const Entry &entry) {
    const qsizetype size = entry.bytes.size();
    const bool share = size > kInlineBytes && entry.bytes.capacity() >= size &&
                       entry.bytes.capacity() <= size + kSlack;
    if (!share) {
        append(entry.kind, entry.sinceConnectUs, entry.clockMs, entry.bytes, entry.text);
        return;
    }
    append(entry.kind, entry.sinceConnectUs, entry.clockMs, {}, entry.text);
    // The slot just taken: its bytes are the entry's own, shared.
    Slot &s = m_ring[size_t((m_head + m_size - 1) % qsizetype(m_ring.size()))];
    s.longBytes = entry.bytes;
    m_bytes += size;
    m_nextRow += traffic::rowCount(entry) - traffic::rowCount(entry.kind, 0);
    while (m_size > 1 && m_bytes > m_maxBytes)
        dropOldest();
}

void Log::append(Entry::Kind kind, qint64 sinceConnectUs, qint64 clockMs, QByteArrayView bytes,
                 const QString &text) {
    const qint64 weight = bytes.size() + text.size();
    // The newest entry stays even when it alone passes the byte bound.
    while (m_size > 0 && (m_size >= m_maxLines || m_bytes + weight > m_maxBytes))
        dropOldest();
    if (m_size == qsizetype(m_ring.size())) {
        // Full below the line bound: grow, oldest first.
        std::rotate(m_ring.begin(), m_ring.begin() + m_head, m_ring.end());
        m_head = 0;
        m_ring.emplace_back();
    }
    Slot &s = m_ring[size_t((m_head + m_size) % qsizetype(m_ring.size()))];
    s.kind = kind;
    s.sinceConnectUs = sinceConnectUs;
    s.clockMs = clockMs;
    s.row = m_nextRow;
    s.text = text;
    if (bytes.size() <= kInlineBytes) {
        s.shortSize = quint8(bytes.size());
        if (!bytes.isEmpty())
            std::memcpy(s.shortBytes, bytes.data(), size_t(bytes.size()));
        s.longBytes = QByteArray();
    } else {
        s.shortSize = 0;
        s.longBytes = bytes.toByteArray();
    }
    ++m_size;
    ++m_end;
    m_bytes += weight;
    m_nextRow += traffic::rowCount(kind, bytes.size());
}

void Log::dropOldest() {
    Slot &s = m_ring[size_t(m_head)];
    m_bytes -= s.shortSize + s.longBytes.size() + s.text.size();
    s.text = QString();
    s.longBytes = QByteArray();
    s.shortSize = 0;
    m_head = (m_head + 1) % qsizetype(m_ring.size());
    --m_size;
    ++m_dropped;
}

Entry Log::at(qint64 number) const {
    const Slot &s = slot(number - firstNumber());
    Entry entry;
    entry.kind = s.kind;
    entry.sinceConnectUs = s.sinceConnectUs;
    entry.clockMs = s.clockMs;
    entry.text = s.text;
    entry.bytes =
        s.longBytes.isNull() ? QByteArray::fromRawData(s.shortBytes, s.shortSize) : s.longBytes;
    return entry;
}

void Log::clear() {
    m_ring.clear();
    m_head = 0;
    m_size = 0;
    m_bytes = 0;
    m_dropped = 0;
}

qint64 Log::rowCount() const {
    return m_size == 0 ? 0 : m_nextRow - slot(0).row;
}

qint64 Log::firstRowOf(qint64 number) const {
    return slot(number - firstNumber()).row - slot(0).row;
}

std::pair<qint64, int> Log::entryAtRow(qint64 row) const {
    const qint64 target = slot(0).row + row;
    // The last entry that starts at or before the row.
    qsizetype low = 0;
    qsizetype high = m_size - 1;
    while (low < high) {
        const qsizetype mid = low + (high - low + 1) / 2;
        if (slot(mid).row <= target)
            low = mid;
        else
            high = mid - 1;
    }
    return {firstNumber() + low, int(target - slot(low).row)};
}

} // namespace traffic
