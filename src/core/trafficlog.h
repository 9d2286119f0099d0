#pragma once
// The last lines of the traffic, bounded in count and in bytes so that memory stays flat
// however long a session runs; what falls out is counted. A ring whose slots hold the bytes of
// a short write or read themselves: recording an echo allocates nothing, frees nothing and
// shares nothing with the thread's other work.
#include "core/traffic.h"

#include <utility>
#include <vector>

namespace traffic {

class Log {
public:
    static constexpr qsizetype kMaxLines = 100000;
    // A few large reads must not hold as much as the line bound allows for small ones.
    static constexpr qint64 kMaxBytes = qint64(4) << 20;
    // Bytes a slot holds itself: an echo, a display command, the test message with CR LF.
    static constexpr int kInlineBytes = 22;

    explicit Log(qsizetype maxLines = kMaxLines, qint64 maxBytes = kMaxBytes);

    // Keeps the entry; the oldest ones drop while either bound is passed.
    void append(const Entry &entry);
    void append(Entry::Kind kind, qint64 sinceConnectUs, qint64 clockMs, QByteArrayView bytes,
                const QString &text);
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
    // firstNumber() <= number < endNumber(). The bytes of a short entry are read in place:
    // they stay valid until the log changes.
    Entry at(qint64 number) const;

    // The wrapped rows of the kept entries, from 0 for the first row of the oldest.
    qint64 rowCount() const;
    qint64 firstRowOf(qint64 number) const;
    // The entry that holds a row, and the row within it; row < rowCount().
    std::pair<qint64, int> entryAtRow(qint64 row) const;

private:
    struct Slot {
        qint64 sinceConnectUs = -1;
        qint64 clockMs = 0;
        qint64 row = 0; // rows of every entry before it, kept or not
        QString text;
        QByteArray longBytes; // more than kInlineBytes
        Entry::Kind kind = Entry::Note;
        quint8 shortSize = 0;
        char shortBytes[kInlineBytes];
    };
    const Slot &slot(qsizetype index) const {
        return m_ring[size_t((m_head + index) % qsizetype(m_ring.size()))];
    }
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
