#pragma once
// The traffic monitor's list of lines. It keeps the entries themselves (the last 100 000, as
// the port does) and formats only the rows on show, so a long session costs the echo nothing
// while the view is open. Read-only text to the accessibility interface; whole lines are
// selected with the mouse (Shift extends) or Ctrl+A, and Ctrl+C copies them. A screen reader
// is given the rows on show and those around them, never the whole log: one question costs the
// same with 100 lines or 100 000.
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

    // What the accessibility interface reads: the rows on show and those around them, at most
    // kAccessibleRows, as rows are numbered on screen (the dropped-lines line first when lines
    // dropped); `end` is one past the last.
    static constexpr qint64 kAccessibleRows = 500;
    struct RowWindow {
        qint64 first = 0;
        qint64 end = 0;
        qint64 total = 0;
    };
    RowWindow accessibleWindow() const;
    // Those rows, one a line; cached until the view changes or scrolls.
    const QString &accessibleText() const;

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
    // The rows on screen from `first` to before `end` (dropped-lines line included).
    QStringList shownRows(qint64 first, qint64 end) const;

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
    mutable QString m_accessibleText;
    mutable RowWindow m_accessibleWindow;
    mutable bool m_accessibleValid = false;
};
