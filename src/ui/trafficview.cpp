/*
 * Keeps its own copy of a traffic log and paints it as lines of text that can be scrolled,
 * selected and copied. pull() takes over the entries that are new since the last call, and
 * paintEvent() draws just the rows in view. An entry may fill several rows: the scroll bar counts
 * rows, while the selection (m_anchor and m_current, -1 for none) counts entries. When lines have
 * been dropped, a line saying so stands as row 0 and shifts the log's rows by one, which each
 * conversion between the two has to allow for. The text caches are rebuilt on demand after
 * touched() marks them stale.
 */
#include "ui/trafficview.h"

#include "ui/fonts.h"

#include <QAccessibleWidget>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
constexpr int kMargin = 4;
// Time, direction, source, hex and a usual reading: what the first look needs.
constexpr int kUsualRowWidth = 12 + 2 + 2 + 2 + traffic::kSourceWidth + 2 + 47 + 2 + 16;

// What a screen reader reads: the lines as text, read-only, as a read-only text editor shows.
class TrafficViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TrafficViewAccessible(TrafficView *view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }

    // The text interface is added by this class, so it has to be offered here; other types are
    // left to the base class.
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return view()->accessibleText();
        if (t == QAccessible::Description) {
            // Where the lines read stand in the whole, when they are not all of it.
            const TrafficView::RowWindow window = view()->accessibleWindow();
            // `end` is one past the last row, which makes it the number of the last row when
            // counting from 1: first 100 and end 300 of 1000 read "Linhas 101 a 300 de 1000".
            if (window.first > 0 || window.end < window.total)
                return QStringLiteral("Linhas %1 a %2 de %3; role a lista para ler as outras")
                    .arg(window.first + 1)
                    .arg(window.end)
                    .arg(window.total);
        }
        return QAccessibleWidget::text(t);
    }

    QString text(int startOffset, int endOffset) const override {
        const QString &all = view()->accessibleText();
        // A negative or too large end means the end of the text. The start is then held between 0
        // and that end, so offsets the wrong way round, such as 20 and 10, give an empty text.
        if (endOffset < 0 || endOffset > all.size())
            endOffset = int(all.size());
        startOffset = qBound(0, startOffset, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->accessibleText().size()); }

    // Selection and caret belong to the lines, not to characters: none to offer here.
    void selection(int, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    TrafficView *view() const { return static_cast<TrafficView *>(widget()); }
};

QAccessibleInterface *accessibleTrafficView(const QString &, QObject *object) {
    // Qt asks the factory about objects of other classes too; null leaves those to the other
    // factories.
    if (auto *view = qobject_cast<TrafficView *>(object))
        return new TrafficViewAccessible(view);
    return nullptr;
}
} // namespace

TrafficView::TrafficView(QWidget *parent) : QAbstractScrollArea(parent) {
    // A static local is initialised once, so the factory is installed with the first view and not
    // again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleTrafficView);
        return true;
    }();
    Q_UNUSED(accessible);
    setFont(fixedPitchFont());
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    m_widestRow = kUsualRowWidth;
    // Comes before updateScrollBars(), which divides by the line height measured here.
    measureFont();
    updateScrollBars();
    // Scrolling moves the part of the log offered to a screen reader, though the log itself has
    // not changed.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { m_accessibleValid = false; });
}

void TrafficView::measureFont() {
    const QFontMetrics metrics(font());
    // At least 1, as line height is a divisor in several places.
    m_lineHeight = qMax(1, metrics.lineSpacing());
    m_charWidth = qMax(1, metrics.horizontalAdvance(u'0'));
    m_ascent = metrics.ascent();
}

// Also true when everything fits, as the maximum is then 0; a view that is not yet full therefore
// follows new lines.
bool TrafficView::atEnd() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// Returns whether anything changed. m_taken counts in the source's numbers and is the next one to
// take; the selection and topEntry count in those of m_log. If m_taken is 100 and the source now
// holds 150 to 399, 50 are recorded as lost and 250 are appended.
bool TrafficView::pull(const traffic::Log &source) {
    const qint64 end = source.endNumber();
    qint64 from = qMax(m_taken, source.firstNumber());
    const qint64 lost = from - m_taken;
    // With no new entry but some lost, the work still goes on, as the count of dropped lines has
    // to change.
    if (lost == 0 && from == end)
        return false;
    QScrollBar *bar = verticalScrollBar();
    // Asked before anything is appended, because the new rows raise the maximum and the view would
    // no longer seem to be at the end.
    const bool follow = atEnd();
    // What the operator reads at the top stays there while older lines drop out.
    qint64 topEntry = -1;
    int topRow = 0;
    if (!follow && !m_log.isEmpty()) {
        // Goes to -1 when the line about dropped lines is at the top. topEntry then stays -1 and
        // the scroll position is left alone.
        const qint64 row = bar->value() - (hasDroppedLine() ? 1 : 0);
        if (row >= 0 && row < m_log.rowCount())
            std::tie(topEntry, topRow) = m_log.entryAtRow(row);
    }

    m_log.addDropped(lost);
    // More than the view keeps: the older ones would only drop out again.
    if (end - from > traffic::Log::kMaxLines) {
        // These count as dropped although the source still had them: were the limit 1000 and 1200
        // entries waiting, 200 would be counted and the last 1000 taken.
        m_log.addDropped(end - from - traffic::Log::kMaxLines);
        from = end - traffic::Log::kMaxLines;
    }
    for (qint64 n = from; n < end; ++n)
        m_log.append(source.at(n));
    m_taken = end;

    // Entries that dropped out can no longer be read from m_log. A selection wholly gone is
    // cleared; one partly gone is cut back to the first entry left.
    if (m_anchor >= 0) {
        const qint64 first = m_log.firstNumber();
        if (qMax(m_anchor, m_current) < first) {
            m_anchor = m_current = -1;
        } else {
            m_anchor = qMax(m_anchor, first);
            m_current = qMax(m_current, first);
        }
    }
    updateScrollBars();
    // Asked again, since the line about dropped lines may have appeared during this call. An entry
    // that starts at row 60, with its second row at the top (topRow 1), then goes to 60 + 1 + 1 =
    // 62; if the entry itself has dropped out, the view goes to the top.
    const int dropRow = hasDroppedLine() ? 1 : 0;
    if (follow)
        bar->setValue(bar->maximum());
    else if (topEntry >= m_log.firstNumber())
        bar->setValue(int(m_log.firstRowOf(topEntry) + topRow + dropRow));
    else if (topEntry >= 0)
        bar->setValue(0);
    touched();
    return true;
}

void TrafficView::clear(const traffic::Log &source) {
    // Also what came while paused and was not taken yet.
    m_taken = source.endNumber();
    m_log.clear();
    m_anchor = m_current = -1;
    updateScrollBars();
    touched();
}

void TrafficView::setClock(traffic::Clock clock) {
    if (clock == m_clock)
        return;
    m_clock = clock;
    touched();
}

// Belongs after each change to the entries or to how they read. A change of selection needs only a
// repaint, as the text stays the same.
void TrafficView::touched() {
    m_textValid = false;
    m_accessibleValid = false;
    viewport()->update();
    emit changed();
}

// Both ends are included, and both must be entries that m_log still holds.
QStringList TrafficView::rowsOf(qint64 first, qint64 last) const {
    QStringList out;
    for (qint64 n = first; n <= last; ++n)
        out += traffic::rows(m_log.at(n), m_clock);
    return out;
}

QStringList TrafficView::lines() const {
    QStringList out;
    if (hasDroppedLine())
        out << traffic::droppedLine(m_log.dropped());
    if (!m_log.isEmpty())
        out += rowsOf(m_log.firstNumber(), m_log.endNumber() - 1);
    return out;
}

const QString &TrafficView::text() const {
    // Joining the whole log is costly, so it is done only when asked for and kept until touched().
    // The reference returned shows the new text after a later rebuild.
    if (!m_textValid) {
        m_text = lines().join(u'\n');
        m_textValid = true;
    }
    return m_text;
}

// Worked through with 200 rows offered, 40 visible and 1000 in all: at top 500 the window is 420
// to 620. At top 960 it would be 880 to 1000, and the last step moves its start back to 800, so
// that it is full near the end as well.
TrafficView::RowWindow TrafficView::accessibleWindow() const {
    RowWindow window;
    window.total = totalRows();
    const qint64 top = verticalScrollBar()->value();
    const qint64 visible = qMax(1, viewport()->height() / m_lineHeight);
    // As many rows above what is on show as below it.
    window.first = qMax<qint64>(0, top - (kAccessibleRows - visible) / 2);
    window.end = qMin(window.total, window.first + kAccessibleRows);
    window.first = qMax<qint64>(0, window.end - kAccessibleRows);
    return window;
}

const QString &TrafficView::accessibleText() const {
    const RowWindow window = accessibleWindow();
    // The window is compared as well as the flag, because a new height or font can move it without
    // touched() or a scroll.
    if (!m_accessibleValid || window.first != m_accessibleWindow.first ||
        window.end != m_accessibleWindow.end) {
        m_accessibleText = shownRows(window.first, window.end).join(u'\n');
        m_accessibleWindow = window;
        m_accessibleValid = true;
    }
    return m_accessibleText;
}

QStringList TrafficView::shownRows(qint64 first, qint64 end) const {
    QStringList out;
    qint64 row = first;
    // Rows 0 to 3 with a dropped line give that line and then rows 0 and 1 of the log; rows 5 to 8
    // become 4 to 7 of the log. Both bounds move down by one in either case.
    if (hasDroppedLine()) {
        if (row == 0 && row < end) {
            out << traffic::droppedLine(m_log.dropped());
            ++row;
        }
        --row;
        --end;
    }
    if (m_log.isEmpty() || row >= end || row >= m_log.rowCount())
        return out;
    // The first row wanted may lie in the middle of an entry, so `sub` starts there; for the
    // entries after it, it starts at 0.
    auto [number, sub] = m_log.entryAtRow(row);
    for (; row < end && number < m_log.endNumber(); ++number, sub = 0) {
        const traffic::Entry entry = m_log.at(number);
        const int rows = traffic::rowCount(entry);
        for (; sub < rows && row < end; ++sub, ++row)
            out << traffic::row(entry, sub, m_clock);
    }
    return out;
}

QString TrafficView::textToCopy() const {
    // With nothing selected the whole text is copied, with the line about dropped lines if there
    // is one. The ends of a selection are put in order first, since a drag upwards leaves
    // m_current before m_anchor.
    if (!hasSelection())
        return text();
    return rowsOf(qMin(m_anchor, m_current), qMax(m_anchor, m_current)).join(u'\n');
}

void TrafficView::selectAll() {
    if (m_log.isEmpty())
        return;
    m_anchor = m_log.firstNumber();
    m_current = m_log.endNumber() - 1;
    viewport()->update();
}

void TrafficView::copy() const {
    QGuiApplication::clipboard()->setText(textToCopy());
}

void TrafficView::updateScrollBars() {
    const int visible = qMax(1, viewport()->height() / m_lineHeight);
    QScrollBar *bar = verticalScrollBar();
    // The value of the bar is the row at the top, so 100 rows with 30 visible give a maximum of
    // 70. The horizontal bar counts pixels instead.
    bar->setRange(0, int(qMax<qint64>(0, totalRows() - visible)));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    QScrollBar *across = horizontalScrollBar();
    across->setRange(0, qMax(0, 2 * kMargin + m_widestRow * m_charWidth - viewport()->width()));
    across->setPageStep(viewport()->width());
    across->setSingleStep(4 * m_charWidth);
}

qint64 TrafficView::entryAt(int y) const {
    qint64 row = verticalScrollBar()->value() + qMax(0, y) / m_lineHeight;
    if (hasDroppedLine()) {
        if (row == 0)
            return -1;
        --row;
    }
    if (row >= m_log.rowCount())
        return -1;
    return m_log.entryAtRow(row).first;
}

void TrafficView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette colours = palette();
    const int height = viewport()->height();
    const int x = kMargin - horizontalScrollBar()->value();
    int y = 0;
    qint64 row = verticalScrollBar()->value();
    int widest = m_widestRow;
    // Each call draws one row and moves y down, so the loops below stop once y passes the height.
    auto draw = [&](const QString &text, const QColor &colour, bool selected) {
        if (selected)
            painter.fillRect(0, y, viewport()->width(), m_lineHeight,
                             colours.color(QPalette::Highlight));
        painter.setPen(selected ? colours.color(QPalette::HighlightedText) : colour);
        painter.drawText(x, y + m_ascent, text);
        widest = qMax(widest, int(text.size()));
        y += m_lineHeight;
    };

    const QColor plain = colours.color(QPalette::Text);
    if (hasDroppedLine()) {
        if (row == 0)
            draw(traffic::droppedLine(m_log.dropped()), colours.color(QPalette::PlaceholderText),
                 false);
        else
            --row;
    }
    if (!m_log.isEmpty() && row < m_log.rowCount()) {
        auto [number, sub] = m_log.entryAtRow(row);
        // Without a selection the range runs from -1 to -2, which no number can lie in.
        const qint64 selectedFrom = m_anchor < 0 ? -1 : qMin(m_anchor, m_current);
        const qint64 selectedTo = m_anchor < 0 ? -2 : qMax(m_anchor, m_current);
        for (; y < height && number < m_log.endNumber(); ++number, sub = 0) {
            const traffic::Entry &entry = m_log.at(number);
            QColor colour = plain;
            if (entry.kind == traffic::Entry::Received)
                colour = QColor(0x0B, 0x4F, 0x9C);
            else if (entry.kind == traffic::Entry::Note)
                colour = QColor(0x55, 0x55, 0x55);
            else if (entry.kind == traffic::Entry::Failure)
                colour = QColor(0xB0, 0x00, 0x20);
            const bool selected = number >= selectedFrom && number <= selectedTo;
            const int rows = traffic::rowCount(entry);
            for (; sub < rows && y < height; ++sub)
                draw(traffic::row(entry, sub, m_clock), colour, selected);
        }
    }
    // Widths are known only for rows that have been drawn, so the horizontal range grows as wider
    // ones come into view. It does not shrink again when they leave.
    if (widest > m_widestRow) {
        m_widestRow = widest;
        updateScrollBars();
    }
}

void TrafficView::resizeEvent(QResizeEvent *event) {
    // Asked before the resize, as a lower viewport raises the maximum and the last lines would
    // slip out of view.
    const bool follow = atEnd();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TrafficView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The scroll ranges depend on the new measures, so these come first.
        measureFont();
        updateScrollBars();
    }
}

void TrafficView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const qint64 number = entryAt(int(event->position().y()));
    // A click where there is no entry clears the selection. With Shift the anchor stays and only
    // the other end moves; without an anchor Shift makes no difference.
    if (number < 0) {
        m_anchor = m_current = -1;
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_anchor >= 0) {
        m_current = number;
    } else {
        m_anchor = m_current = number;
    }
    viewport()->update();
}

void TrafficView::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const int y = int(event->position().y());
    // Dragging past an edge scrolls on.
    if (y < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (y >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Held inside the viewport and looked up after the scroll step, so a drag beyond an edge
    // reaches the entry now at that edge.
    const qint64 number = entryAt(qBound(0, y, viewport()->height() - 1));
    m_current = number >= 0 ? number : m_log.endNumber() - 1;
    viewport()->update();
}

void TrafficView::keyPressEvent(QKeyEvent *event) {
    QScrollBar *bar = verticalScrollBar();
    // The standard shortcuts are tried first, and Home and End work without Ctrl too. Keys not
    // used here go to the base class, which handles scrolling by arrows and pages.
    if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::MoveToStartOfDocument) || event->key() == Qt::Key_Home)
        bar->setValue(bar->minimum());
    else if (event->matches(QKeySequence::MoveToEndOfDocument) || event->key() == Qt::Key_End)
        bar->setValue(bar->maximum());
    else
        QAbstractScrollArea::keyPressEvent(event);
}
