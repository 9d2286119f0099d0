/*
 * Paints a small lamp with its name beside it and keeps the tooltip and accessible description in
 * step with its state. setState() is the way in: a real change updates the texts, notifies
 * accessibility clients and schedules a repaint.
 */
#include "ui/modemlamp.h"

#include "core/modemlines.h"

#include <QAccessible>
#include <QPainter>

ModemLamp::ModemLamp(const QString &name, QWidget *parent) : QWidget(parent), m_name(name) {
    setAccessibleName(name);
    // Set here because setState(Closed) would return early on a new lamp, which is already Closed.
    setAccessibleDescription(stateText());
    setToolTip(name + QStringLiteral(": ") + stateText());
}

QString ModemLamp::stateText() const {
    switch (m_state) {
    case On:
        return modemlines::stateText(true);
    case Off:
        return modemlines::stateText(false);
    case Absent:
        return modemlines::noModemLinesText();
    case Closed:
        break;
    }
    return QStringLiteral("desconectado");
}

void ModemLamp::setState(State state) {
    // Repeating the same state causes no repaint and no new announcement.
    if (state == m_state)
        return;
    m_state = state;
    setAccessibleDescription(stateText());
    setToolTip(m_name + QStringLiteral(": ") + stateText());
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
    update();
}

QSize ModemLamp::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int lamp = metrics.height();
    // With a font height of 16 and a name 30 wide this gives 52 x 18.
    return {lamp + 4 + metrics.horizontalAdvance(m_name) + 2, lamp + 2};
}

void ModemLamp::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int lamp = fontMetrics().height() - 2;
    // Centred vertically: at height 18 and font height 16 the lamp is 14 across and starts at 2.
    const QRectF circle(1, (height() - lamp) / 2.0, lamp, lamp);
    // Green when on; dark when off; hollow when there is no line to show.
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    if (m_state == On)
        painter.setBrush(QColor(0x20, 0xC0, 0x40));
    else if (m_state == Off)
        painter.setBrush(QColor(0x30, 0x30, 0x30));
    else
        painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    painter.drawText(QRectF(circle.right() + 4, 0, width() - circle.right() - 4, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_name);
}
