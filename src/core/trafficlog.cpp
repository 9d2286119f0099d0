#include "core/trafficlog.h"

#include <algorithm>

namespace traffic {

Log::Log(qsizetype maxLines, qint64 maxBytes)
    : m_maxLines(qMax<qsizetype>(1, maxLines)), m_maxBytes(maxBytes) {
    // Address space only: the pages are taken as the ring fills.
    m_ring.reserve(size_t(m_maxLines));
}

void Log::append(Entry entry) {
    const qint64 w = weight(entry);
    const int rows = traffic::rowCount(entry);
    // The newest entry stays even when it alone passes the byte bound.
    while (m_size > 0 && (m_size >= m_maxLines || m_bytes + w > m_maxBytes))
        dropOldest();
    if (m_size == qsizetype(m_ring.size())) {
        // Full below the line bound: grow, oldest first.
        std::rotate(m_ring.begin(), m_ring.begin() + m_head, m_ring.end());
        m_head = 0;
        m_ring.push_back(Slot{std::move(entry), m_nextRow});
    } else {
        Slot &s = m_ring[size_t((m_head + m_size) % qsizetype(m_ring.size()))];
        s.entry = std::move(entry);
        s.row = m_nextRow;
    }
    ++m_size;
    ++m_end;
    m_bytes += w;
    m_nextRow += rows;
}

void Log::dropOldest() {
    Slot &s = m_ring[size_t(m_head)];
    m_bytes -= weight(s.entry);
    s.entry = Entry();
    m_head = (m_head + 1) % qsizetype(m_ring.size());
    --m_size;
    ++m_dropped;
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
