#pragma once
// The last lines of the traffic, bounded in count and in bytes so that memory stays flat
// however long a session runs; what falls out is counted. A ring: appending allocates nothing
// of its own once the ring is full.
#include "core/traffic.h"

#include <utility>
#include <vector>

namespace traffic {

class Log {
public:
    static constexpr qsizetype kMaxLines = 100000;
    // A few large reads must not hold as much as the line bound allows for small ones.
    static constexpr qint64 kMaxBytes = qint64(4) << 20;

    explicit Log(qsizetype maxLines = kMaxLines, qint64 maxBytes = kMaxBytes);

    // Keeps the entry; the oldest ones drop while either bound is passed.
    void append(Entry entry);
    // Counts lines lost before they came here.
    void addDropped(qint64 count) { m_dropped += count; }
    // Lines that dropped out or were lost on the way, since the start or the last clear.
    qint64 dropped() const { return m_dropped; }
    // Keeps nothing and counts nothing; the numbering goes on.
    void clear();

    // Entries are numbered from 0 in the order they came, for the life of the log.
    qint64 firstNumber() const { return m_end - m_size; }
    qint64 endNumber() const { return m_end; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    qint64 bytes() const { return m_bytes; }
    // firstNumber() <= number < endNumber().
    const Entry &at(qint64 number) const { return slot(number - firstNumber()).entry; }

    // The wrapped rows of the kept entries, from 0 for the first row of the oldest.
    qint64 rowCount() const;
    qint64 firstRowOf(qint64 number) const;
    // The entry that holds a row, and the row within it; row < rowCount().
    std::pair<qint64, int> entryAtRow(qint64 row) const;

private:
    struct Slot {
        Entry entry;
        qint64 row = 0; // rows of every entry before it, kept or not
    };
    const Slot &slot(qsizetype index) const {
        return m_ring[size_t((m_head + index) % qsizetype(m_ring.size()))];
    }
    static qint64 weight(const Entry &entry) { return entry.bytes.size() + entry.text.size(); }
    void dropOldest();

    qsizetype m_maxLines;
    qint64 m_maxBytes;
    std::vector<Slot> m_ring;
    qsizetype m_head = 0; // index of the oldest kept
    qsizetype m_size = 0;
    qint64 m_end = 0;
    qint64 m_bytes = 0;
    qint64 m_dropped = 0;
    qint64 m_nextRow = 0;
};

} // namespace traffic
