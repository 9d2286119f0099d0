#pragma once
// The traffic monitor's list of lines. It keeps the entries themselves (the last 100 000, as
// the port does) and formats only the rows on show, so a long session costs the echo nothing
// while the view is open. Read-only text to the accessibility interface; whole lines are
// selected with the mouse (Shift extends) or Ctrl+A, and Ctrl+C copies them.
#include "core/trafficlog.h"

#include <QAbstractScrollArea>

class TrafficView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TrafficView(QWidget *parent = nullptr);

    // Takes in what the source recorded since the last call (false: nothing new); lines it
    // dropped before they were taken count as dropped here. Follows the end when the view was
    // at the end.
    bool pull(const traffic::Log &source);
    // Shows nothing of what the source holds now: only what comes after.
    void clear(const traffic::Log &source);
    void setClock(traffic::Clock clock);
    traffic::Clock clock() const { return m_clock; }

    const traffic::Log &entries() const { return m_log; }
    // The rows as shown: the dropped-lines line first when lines dropped.
    QStringList lines() const;
    // The same, one row per line, cached until the view changes.
    const QString &text() const;
    // The selected lines, or every line when none is selected.
    QString textToCopy() const;
    bool hasSelection() const { return m_anchor >= 0; }
    void selectAll();
    void copy() const;
    bool atEnd() const;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool hasDroppedLine() const { return m_log.dropped() > 0; }
    qint64 totalRows() const { return m_log.rowCount() + (hasDroppedLine() ? 1 : 0); }
    // The entry shown at a height of the viewport; -1 for the dropped-lines line or nothing.
    qint64 entryAt(int y) const;
    void updateScrollBars();
    void touched();
    void measureFont();
    QStringList rowsOf(qint64 first, qint64 last) const;

    traffic::Log m_log;
    qint64 m_taken = 0; // number of the next entry to take from the source
    traffic::Clock m_clock = traffic::Clock::SinceConnect;
    qint64 m_anchor = -1; // selection: entry numbers, -1 for none
    qint64 m_current = -1;
    int m_lineHeight = 1;
    int m_charWidth = 1;
    int m_ascent = 0;
    int m_widestRow = 0; // in characters, of the rows painted so far
    mutable QString m_text;
    mutable bool m_textValid = false;
};
