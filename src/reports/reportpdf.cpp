// The report as a PDF. QTextDocument::print() cuts pages wherever the page ends: through a
// table's row, with the steps' heading left on the first page only and the last lines (the
// footer) alone on a page of their own. Here the page breaks are chosen between rows and lines,
// the heading of a table that has one is drawn again atop each page it goes on to, and the
// footer is in every page's bottom margin.
#include "core/reporttext.h"
#include "reports/reportwriter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <limits>

namespace reports {

namespace {

// A stretch of the document that is never cut: a line of text, a table's row, a heading with
// what follows it.
struct Span {
    qreal top = 0;
    qreal bottom = 0;
};

// A table whose first row is its heading, drawn again on each page the table goes on to.
struct Heading {
    qreal top = 0;    // of the table
    qreal bottom = 0; // of its first row
    qreal tableBottom = 0;
};

class Paginator {
public:
    Paginator(QTextDocument &document, qreal pageHeight)
        : m_doc(document), m_layout(*document.documentLayout()), m_pageHeight(pageHeight) {}

    void collect() {
        QTextFrame *root = m_doc.rootFrame();
        for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
            if (auto *table = qobject_cast<QTextTable *>(it.currentFrame()))
                addTable(*table);
            else if (it.currentBlock().isValid())
                addBlock(it.currentBlock(), it.currentBlock().blockFormat().headingLevel() > 0);
        }
    }

    // Where each page starts, in the document's coordinates.
    QList<qreal> pageStarts() {
        QList<qreal> starts;
        if (m_spans.isEmpty())
            return {0};
        qsizetype next = 0;
        while (next < m_spans.size()) {
            const qreal start = m_spans.at(next).top;
            starts << start;
            const qreal limit = start + room(start);
            qsizetype last = next;
            while (last + 1 < m_spans.size() && m_spans.at(last + 1).bottom <= limit)
                ++last;
            if (last == next && m_spans.at(next).bottom > limit) {
                // Taller than a page on its own (never a line of text): cut where the page ends.
                m_spans[next].top = limit;
                continue;
            }
            next = last + 1;
        }
        return starts;
    }

    // The heading to draw atop a page that starts at `start`, if any.
    const Heading *headingFor(qreal start) const {
        for (const Heading &h : m_headings) {
            if (start >= h.bottom - 0.5 && start < h.tableBottom)
                return &h;
        }
        return nullptr;
    }

    qreal room(qreal start) const {
        const Heading *h = headingFor(start);
        return m_pageHeight - (h ? h->bottom - h->top : 0);
    }

    qreal end() const { return m_spans.isEmpty() ? 0 : m_spans.last().bottom; }

private:
    // Spans in document order; a span after one that keeps with what follows joins it.
    void add(Span span, bool keepWithNext) {
        if (m_keepPending && !m_spans.isEmpty())
            m_spans.last().bottom = std::max(m_spans.last().bottom, span.bottom);
        else
            m_spans << span;
        m_keepPending = keepWithNext;
    }

    // The lines of a block, in the document's coordinates.
    QList<Span> lines(const QTextBlock &block) const {
        QList<Span> out;
        const QTextLayout *text = block.layout();
        if (!text)
            return out;
        const QRectF box = m_layout.blockBoundingRect(block);
        const qreal offset = box.top() - text->boundingRect().top();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QRectF line = text->lineAt(i).rect();
            out << Span{offset + line.top(), offset + line.bottom()};
        }
        if (out.isEmpty())
            out << Span{box.top(), box.bottom()};
        return out;
    }

    void addBlock(const QTextBlock &block, bool keepWithNext) {
        const QList<Span> spans = lines(block);
        for (qsizetype i = 0; i < spans.size(); ++i)
            add(spans.at(i), keepWithNext);
    }

    // The top and bottom of what the cells of row `row` hold, and their lines.
    Span rowContents(const QTextTable &table, int row, QList<Span> *rowLines) const {
        Span out{std::numeric_limits<qreal>::max(), std::numeric_limits<qreal>::lowest()};
        for (int c = 0; c < table.columns(); ++c) {
            const QTextTableCell cell = table.cellAt(row, c);
            if (cell.row() != row || cell.column() != c)
                continue;
            for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
                if (!it.currentBlock().isValid())
                    continue;
                for (const Span &line : lines(it.currentBlock())) {
                    out.top = std::min(out.top, line.top);
                    out.bottom = std::max(out.bottom, line.bottom);
                    *rowLines << line;
                }
            }
        }
        return out;
    }

    void addTable(const QTextTable &table) {
        const QRectF box = m_layout.frameBoundingRect(const_cast<QTextTable *>(&table));
        const int rows = table.rows();
        QList<Span> contents;
        QList<QList<Span>> rowLines(rows);
        for (int r = 0; r < rows; ++r)
            contents << rowContents(table, r, &rowLines[r]);
        // Cut halfway between one row's text and the next's: on the border between them.
        QList<qreal> cuts{box.top()};
        for (int r = 1; r < rows; ++r)
            cuts << (contents.at(r - 1).bottom + contents.at(r).top) / 2;
        cuts << box.bottom();

        const bool heading = table.format().headerRowCount() > 0 && rows > 1;
        if (heading)
            m_headings << Heading{cuts.at(0), cuts.at(1), box.bottom()};
        const qreal room = m_pageHeight - (heading ? cuts.at(1) - cuts.at(0) : 0);
        for (int r = 0; r < rows; ++r) {
            // A row whose cell spans the columns (the bytes of a step) goes with the row above.
            const bool continues = r + 1 < rows && table.cellAt(r + 1, 1).columnSpan() > 1;
            const bool keep = continues || (heading && r == 0);
            const Span row{cuts.at(r), cuts.at(r + 1)};
            if (row.bottom - row.top <= room) {
                add(row, keep);
                continue;
            }
            // A row taller than a page is cut between its lines.
            QList<Span> spans = rowLines.at(r);
            std::sort(spans.begin(), spans.end(),
                      [](const Span &a, const Span &b) { return a.top < b.top; });
            QList<Span> merged;
            for (const Span &s : spans) {
                if (!merged.isEmpty() && s.top < merged.last().bottom)
                    merged.last().bottom = std::max(merged.last().bottom, s.bottom);
                else
                    merged << s;
            }
            merged.first().top = row.top;
            merged.last().bottom = row.bottom;
            for (qsizetype i = 0; i < merged.size(); ++i) {
                Span s = merged.at(i);
                if (i + 1 < merged.size())
                    s.bottom = merged.at(i + 1).top;
                add(s, keep && i + 1 == merged.size());
            }
        }
    }

    QTextDocument &m_doc;
    QAbstractTextDocumentLayout &m_layout;
    qreal m_pageHeight;
    QList<Span> m_spans;
    QList<Heading> m_headings;
    bool m_keepPending = false;
};

void drawSlice(QPainter &painter, QAbstractTextDocumentLayout &layout, qreal from, qreal to,
               qreal at, qreal width) {
    painter.save();
    painter.translate(0, at - from);
    painter.setClipRect(QRectF(0, from, width, to - from));
    QAbstractTextDocumentLayout::PaintContext context;
    // Lines that only touch the page's edges are left out, not drawn and clipped away: a PDF
    // keeps clipped text, and a reader would find it twice.
    context.clip = QRectF(0, from + 0.5, width, to - from - 1);
    context.palette.setColor(QPalette::Text, Qt::black);
    layout.draw(&painter, context);
    painter.restore();
}

} // namespace

QByteArray reportPdf(const guided::Report &report) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Relatório de teste - ") + report.header.serie);
    writer.setCreator(QStringLiteral("TesteSerial ") + report.version);

    QPainter painter(&writer);
    QTextDocument document;
    // Lengths in points and pixels are the writer's, as QTextDocument::print() takes them.
    document.documentLayout()->setPaintDevice(&writer);
    // A word wider than its column widens the column rather than being cut in two; what is no
    // word (a long run of bytes) has its own breaks, reportPrintHtml().
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    document.setDocumentMargin(0);
    document.setHtml(reportPrintHtml(report));
    const qreal width = writer.width();
    document.setTextWidth(width);

    QFont footerFont(QStringLiteral("DejaVu Sans"));
    footerFont.setPointSizeF(8);
    const QFontMetricsF footerMetrics(footerFont, &writer);
    const qreal footerHeight = footerMetrics.height() * 2.5;
    const qreal bodyHeight = writer.height() - footerHeight;

    Paginator pages(document, bodyHeight);
    pages.collect();
    const QList<qreal> starts = pages.pageStarts();
    const QString footer = reportFooterText(report);
    for (qsizetype p = 0; p < starts.size(); ++p) {
        if (p > 0)
            writer.newPage();
        const qreal start = starts.at(p);
        const qreal end = p + 1 < starts.size() ? starts.at(p + 1) : pages.end();
        qreal at = 0;
        if (const Heading *h = pages.headingFor(start)) {
            drawSlice(painter, *document.documentLayout(), h->top, h->bottom, 0, width);
            at = h->bottom - h->top;
        }
        drawSlice(painter, *document.documentLayout(), start, end, at, width);

        painter.save();
        painter.setFont(footerFont);
        painter.setPen(QColor(0x44, 0x44, 0x44));
        const QRectF footerBox(0, writer.height() - footerMetrics.height(), width,
                               footerMetrics.height());
        painter.drawText(footerBox, Qt::AlignLeft | Qt::AlignVCenter, footer);
        painter.drawText(footerBox, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Página %1 de %2").arg(p + 1).arg(starts.size()));
        painter.restore();
    }
    painter.end();
    return pdf;
}

} // namespace reports
