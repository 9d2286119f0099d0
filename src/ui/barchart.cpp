/*
 * Draws bar charts through one painting routine, paintChart(), which the widget calls directly and
 * the PNG and PDF exports reach through paintPage(). Heights are worked out apart from the
 * painting: chartHeight() sizes the widget, the image and the page breaks. It has to add up the
 * same steps that paintChart() takes down the page, so a change to one needs the same change in
 * the other.
 */
#include "ui/barchart.h"

#include <QFontMetrics>
#include <QPageSize>
#include <QPaintEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int kGap = 8;
// The pixel size of the exports' text: a PNG and a PDF look the same on any screen.
constexpr int kExportPixels = 13;

// The 6 pixels are the 3 above and the 3 below each bar, which paintChart() takes off again.
int rowHeight(const QFontMetrics &metrics) {
    return metrics.height() + 6;
}

QFont boldOf(QFont font) {
    font.setBold(true);
    return font;
}

int widest(const QFontMetrics &metrics, const QStringList &texts) {
    int width = 0;
    for (const QString &text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    return width;
}

QFont exportFont() {
    QFont font;
    font.setPixelSize(kExportPixels);
    return font;
}

// `bold`: the heading's font as the device draws it.
int headingHeight(const QString &heading, const QFontMetrics &bold, int width) {
    // The height of 10000 is just room to wrap in; the result is the wrapped text's own height and
    // two gaps.
    return bold.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, heading).height() +
           2 * kGap;
}

// Heading, then the charts, `width` wide; a chart that would cross the page's end begins a
// new page when there are pages.
void paintPage(QPainter &painter, int width, const QString &heading, const QList<Chart> &charts,
               int pageHeight, const std::function<void()> &newPage) {
    const QFont font = painter.font();
    painter.setFont(boldOf(font));
    const int headHeight = headingHeight(heading, painter.fontMetrics(), width);
    painter.drawText(QRect(0, 0, width, headHeight - kGap), Qt::TextWordWrap, heading);
    painter.setFont(font);
    int y = headHeight;
    const QFontMetrics metrics = painter.fontMetrics();
    for (const Chart &chart : charts) {
        const int height = chartHeight(chart, metrics);
        // With a page 1000 high, a chart of 150 at y = 900 would end at 1050 and goes to a new
        // page. The PNG passes no newPage, so its page height of 0 is not looked at.
        if (newPage && y > 0 && y + height > pageHeight) {
            newPage();
            y = 0;
        }
        paintChart(painter, QRect(0, y, width, height), chart);
        y += height + kGap;
    }
}

} // namespace

// With a font 16 high a row is 22, so three bars take 16 + 8 + 3 * 22 + 8 = 98, and a note adds
// 20. A chart without bars still counts one row.
int chartHeight(const Chart &chart, const QFontMetrics &metrics) {
    int height = metrics.height() + kGap; // the title
    height += int(std::max<qsizetype>(1, chart.bars.size())) * rowHeight(metrics);
    if (!chart.note.isEmpty())
        height += metrics.height() + kGap / 2;
    return height + kGap;
}

void paintChart(QPainter &painter, const QRect &rect, const Chart &chart) {
    painter.save();
    // The device's own measures: a PDF's are not the screen's.
    const QFont font = painter.font();
    const QColor ink = painter.pen().color();
    const QFontMetrics metrics = painter.fontMetrics();
    const int row = rowHeight(metrics);
    int y = rect.top();

    painter.setFont(boldOf(font));
    painter.drawText(QRect(rect.left(), y, rect.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(chart.title, Qt::ElideRight, rect.width()));
    painter.setFont(font);
    y += metrics.height() + kGap;

    QStringList labels;
    QStringList numbers;
    double maximum = chart.maximum;
    for (const ChartBar &bar : chart.bars) {
        labels << bar.label;
        numbers << bar.numbers;
        maximum = chart.maximum > 0 ? maximum : std::max(maximum, bar.value);
    }
    // Without a given maximum, bars that are all zero would lead to 0 / 0 below; with 1 they come
    // out empty.
    if (maximum <= 0)
        maximum = 1;
    // A pixel to spare: the widths are rounded, and eliding measures to a fraction.
    const int labelWidth = std::min(widest(metrics, labels) + 2, rect.width() * 3 / 10);
    const int numbersWidth = std::min(widest(metrics, numbers) + 2, rect.width() * 4 / 10);
    const int barsLeft = rect.left() + labelWidth + kGap;
    // In 560 pixels, labels of 100 and numbers of 120 leave 560 - 100 - 120 - 24 = 316 for the
    // bars.
    const int barsWidth = std::max(40, rect.width() - labelWidth - numbersWidth - 3 * kGap);

    const int top = y;
    for (const ChartBar &bar : chart.bars) {
        painter.drawText(QRect(rect.left(), y, labelWidth, row), Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(bar.label, Qt::ElideRight, labelWidth));
        // A value over the maximum draws a full bar, not one that runs into the margin.
        int length = int(std::lround(barsWidth * std::clamp(bar.value / maximum, 0.0, 1.0)));
        // A small value must not look like zero: 1 of 1000 over 316 pixels rounds to 0 and is
        // drawn 1 wide.
        if (bar.value > 0 && length < 1)
            length = 1;
        if (length > 0)
            painter.fillRect(QRect(barsLeft, y + 3, length, row - 6), chart.colour);
        // The numbers follow the end of their own bar. In the example above a full bar still
        // leaves them 131 pixels for the 120 they need.
        painter.drawText(QRect(barsLeft + length + kGap / 2, y,
                               rect.right() - barsLeft - length - kGap / 2, row),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(bar.numbers, Qt::ElideRight,
                                            rect.right() - barsLeft - length - kGap / 2));
        y += row;
    }
    // The one row that chartHeight() counts for an empty chart, so that the note keeps its place.
    if (chart.bars.isEmpty())
        y += row;
    QColor faint = ink;
    // The faint pen draws both the axis and the note; restore() gives the caller's pen and font
    // back.
    faint.setAlpha(110);
    painter.setPen(faint);
    painter.drawLine(barsLeft - 1, top, barsLeft - 1, y - 1);
    if (!chart.note.isEmpty()) {
        painter.drawText(QRect(rect.left(), y + kGap / 2, rect.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(chart.note, Qt::ElideRight, rect.width()));
    }
    painter.restore();
}

QString chartText(const Chart &chart) {
    QStringList lines{chart.title};
    for (const ChartBar &bar : chart.bars)
        lines << bar.label + QStringLiteral(": ") + bar.numbers;
    if (!chart.note.isEmpty())
        lines << chart.note;
    return lines.join(u'\n');
}

QImage chartsImage(const QString &heading, const QList<Chart> &charts, int width) {
    const QFont font = exportFont();
    // A margin of 16 on either side: 900 wide leaves 868 for the charts.
    const int inner = width - 2 * kGap * 2;
    // Measured on an image like the one drawn.
    QImage probe(1, 1, QImage::Format_RGB32);
    int height = headingHeight(heading, QFontMetrics(boldOf(font), &probe), inner);
    const QFontMetrics metrics(font, &probe);
    for (const Chart &chart : charts)
        height += chartHeight(chart, metrics) + kGap;
    // The sum above follows paintPage() step by step, and 4 * kGap is the margin at the top and
    // the bottom. A height left out here would cut off the last chart.
    QImage image(width, height + 4 * kGap, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.translate(2 * kGap, 2 * kGap);
    paintPage(painter, inner, heading, charts, 0, nullptr);
    return image;
}

bool saveChartsPng(const QString &path, const QString &heading, const QList<Chart> &charts,
                   QString *error) {
    QSaveFile file(path);
    // The order matters: commit() puts the file in place only after the image is fully written. On
    // an earlier failure the QSaveFile is dropped uncommitted and a file already at that path
    // stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !chartsImage(heading, charts).save(&file, "PNG") ||
        !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool saveChartsPdf(const QString &path, const QString &heading, const QList<Chart> &charts,
                   QString *error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    {
        // The inner block ends the painter and then the writer before commit(), since the PDF is
        // completed only when painting ends.
        QPdfWriter pdf(&file);
        pdf.setTitle(heading);
        pdf.setCreator(QStringLiteral("TesteSerial"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // Pixels of a 96-dpi screen: the page is drawn as the window draws its charts.
        pdf.setResolution(96);
        QPainter painter(&pdf);
        painter.setFont(exportFont());
        painter.setPen(Qt::black);
        const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
        paintPage(painter, page.width(), heading, charts, page.height(), [&pdf] { pdf.newPage(); });
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

BarChart::BarChart(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BarChart::setChart(const Chart &chart) {
    m_chart = chart;
    setAccessibleName(chart.title);
    setAccessibleDescription(chartText(chart));
    // Another number of bars means another height, so the layout has to ask sizeHint() again.
    updateGeometry();
    update();
}

QSize BarChart::sizeHint() const {
    // The 2 * 4 is the margin of 4 that paintEvent() leaves on each side.
    return {560, chartHeight(m_chart, fontMetrics()) + 2 * 4};
}

QSize BarChart::minimumSizeHint() const {
    return {240, sizeHint().height()};
}

void BarChart::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    paintChart(painter, rect().adjusted(4, 4, -4, -4), m_chart);
}
