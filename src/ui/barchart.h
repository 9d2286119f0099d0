#pragma once
// Bar charts drawn with QPainter (the Windows build has no Qt Charts): one bar a row, its label
// before it and its numbers after it; the same drawing in the window, in a PNG and in a PDF.
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class QPainter;

struct ChartBar {
    QString label;
    double value = 0; // from 0 to the chart's maximum
    QString numbers;  // what the bar stands for, written beside it
};

struct Chart {
    QString title;
    QList<ChartBar> bars;
    double maximum = 0; // a full bar; 0: the largest value
    QColor colour;
    QString note; // under the bars: what they leave out, or why there are none
};

// The height the chart takes with the painter's font.
int chartHeight(const Chart &chart, const QFontMetrics &metrics);
// Draws the chart into the top of `rect` with the painter's font.
void paintChart(QPainter &painter, const QRect &rect, const Chart &chart);
// What a screen reader reads: the title, then each bar's label and numbers, a line each.
QString chartText(const Chart &chart);

// A page of charts under a heading, as the exports have them.
QImage chartsImage(const QString &heading, const QList<Chart> &charts, int width = 900);
// Written whole or not at all; false with the reason in `error`.
bool saveChartsPng(const QString &path, const QString &heading, const QList<Chart> &charts,
                   QString *error);
bool saveChartsPdf(const QString &path, const QString &heading, const QList<Chart> &charts,
                   QString *error);

class BarChart : public QWidget {
    Q_OBJECT
public:
    explicit BarChart(QWidget *parent = nullptr);
    void setChart(const Chart &chart);
    const Chart &chart() const { return m_chart; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Chart m_chart;
};
