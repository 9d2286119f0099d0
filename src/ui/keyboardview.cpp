/*
 * Draws the keyboard picture from a KeyboardSession and lists beneath it the codes no key
 * explains. The session holds the state: its changed signal reaches touched(), which renews the
 * accessible description, schedules a repaint and emits the view's own changed, and KeyboardStep
 * answers that by extending its list. Geometry is kept in key units, and unit() and origin() turn
 * it into pixels afresh for both paintEvent() and keyRect(), so nothing is cached across a resize.
 */
#include "ui/keyboardview.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kMargin = 0.25; // key units around the picture
constexpr double kGap = 0.08;    // key units between two keys
// A lit key: a dark fill with white bold text, so it stands out in grey as well as in colour.
const QColor kLitFill(0x1B, 0x5E, 0x20);
const QColor kLitBorder(0x0B, 0x3D, 0x10);

// The largest font no larger than `size` pixels in which `text` fits `width`.
QFont fitted(QFont font, double size, const QString &text, double width) {
    // int() drops the fraction (13.6 becomes 13), and the floor of 1 keeps the size valid in a
    // tiny widget, as setPixelSize() needs a positive number.
    font.setPixelSize(std::max(1, int(size)));
    // Shrinks a pixel at a time but stops at 6, so a long text in a narrow key can still be wider
    // than `width`.
    while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

} // namespace

KeyboardView::KeyboardView(QWidget *parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Teclado"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // m_session already points to m_own, but only this call connects its signal and sets the first
    // description.
    setSession(nullptr);
}

void KeyboardView::setSession(engines::KeyboardSession *session) {
    // Without this the former session would go on triggering touched(). On the first call the
    // connection is empty and nothing happens.
    disconnect(m_watch);
    // The session is borrowed, not owned: it must live until another one, or null, is set here.
    m_session = session ? session : &m_own;
    m_watch = connect(m_session, &engines::KeyboardSession::changed, this, &KeyboardView::touched);
    // Shows the new session's keys at once instead of at its next change.
    touched();
}

void KeyboardView::touched() {
    const QStringList all = keyboard::allKeyIds();
    setAccessibleDescription(
        QStringLiteral("%1 de %2 teclas vistas").arg(seen().size()).arg(all.size()));
    update();
    emit changed();
}

double KeyboardView::unit() const {
    const QSizeF size = keyboard::layoutSize() + QSizeF(2 * kMargin, 2 * kMargin);
    // The smaller ratio lets the whole picture fit and keep its proportions. With a layout of 22
    // by 6 units, for example, 900 x 336 pixels give min(900 / 22.5, 336 / 6.5) = 40 pixels per
    // unit.
    return std::min(width() / size.width(), height() / size.height());
}

QPointF KeyboardView::origin() const {
    const double u = unit();
    const QSizeF size = keyboard::layoutSize() * u;
    // Centres the layout without its margin; unit() has already reserved that, so at least kMargin
    // units stay free on each side.
    return {(width() - size.width()) / 2, (height() - size.height()) / 2};
}

QRectF KeyboardView::keyRect(const QString &keyId) const {
    const keyboard::Key *key = keyboard::find(keyId);
    if (!key)
        return {};
    const double u = unit();
    const QPointF o = origin();
    // Each side gives up half a gap, so keys that touch in the layout end up a whole gap apart: at
    // 40 pixels per unit, 1.6 from each key and 3.2 between them.
    const auto place = [&](const QRectF &r) {
        return QRectF(o.x() + r.x() * u, o.y() + r.y() * u, r.width() * u, r.height() * u)
            .adjusted(kGap * u / 2, kGap * u / 2, -kGap * u / 2, -kGap * u / 2);
    };
    // For a key in two parts this is the bounding box of both, which can take in a corner outside
    // the painted outline.
    QRectF rect = place(key->rect);
    if (!key->lower.isEmpty())
        rect = rect.united(place(key->lower));
    return rect;
}

QSize KeyboardView::sizeHint() const {
    return {900, 336};
}

QSize KeyboardView::minimumSizeHint() const {
    return {600, 224};
}

void KeyboardView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = unit();
    const QPointF o = origin();
    const double radius = u * 0.1;
    const QPalette pal = palette();
    // The same mapping as in keyRect(); change both together, or the reported rectangles no longer
    // match the picture.
    const auto place = [&](const QRectF &r) {
        return QRectF(o.x() + r.x() * u, o.y() + r.y() * u, r.width() * u, r.height() * u)
            .adjusted(kGap * u / 2, kGap * u / 2, -kGap * u / 2, -kGap * u / 2);
    };

    for (const keyboard::Key &key : keyboard::layout()) {
        const bool lit = m_session->isSeen(key.id);
        const QRectF top = place(key.rect);
        QPainterPath path;
        path.addRoundedRect(top, radius, radius);
        if (!key.lower.isEmpty()) {
            QPainterPath lower;
            // Reaches up into the upper part so that the two make one outline.
            lower.addRoundedRect(place(key.lower).adjusted(0, -kGap * u, 0, 0), radius, radius);
            // Merging and simplifying removes the edges inside the shape, so the border runs round
            // the key and not across it.
            path = path.united(lower).simplified();
        }

        QColor fill = pal.color(QPalette::Base);
        QColor text = pal.color(QPalette::Text);
        QPen border(pal.color(QPalette::Mid), 1);
        // Lit is tested first, so a key the session has seen looks lit even if it is marked as not
        // reported.
        if (lit) {
            fill = kLitFill;
            text = Qt::white;
            border = QPen(kLitBorder, std::max(2.0, u * 0.08));
        } else if (!key.reported) {
            // Never reported by a terminal: part of the picture, not of the test.
            fill = pal.color(QPalette::Window);
            text = pal.color(QPalette::Disabled, QPalette::Text);
            border = QPen(pal.color(QPalette::Mid), 1, Qt::DashLine);
        }
        p.setPen(border);
        p.setBrush(fill);
        p.drawPath(path);

        // Taken from the upper part only, so the label of a two-part key stays there.
        const QRectF inner = top.adjusted(u * 0.1, u * 0.06, -u * 0.1, -u * 0.06);
        QFont font = this->font();
        // Set before fitted() measures, because bold text is wider.
        font.setBold(lit);
        p.setPen(text);
        // The split layout needs both an id equal to the label and a second character; a key whose
        // id differs from its label gets the single label even if it has a shifted character.
        if (key.id != key.label || (key.shifted.isEmpty() && key.altGr.isEmpty())) {
            // One label in the middle: characters (letters, arrows) large,
            // short names (Esc, F1) less, long names smaller.
            const qsizetype length = key.label.size();
            const double size = u * (length == 1 ? 0.4 : length <= 3 ? 0.34 : 0.28);
            p.setFont(fitted(font, size, key.label, inner.width()));
            p.drawText(inner, Qt::AlignCenter, key.label);
        } else {
            // Shifted character above, plain one below, the third one at the lower right.
            const QRectF upper(inner.left(), inner.top(), inner.width(), inner.height() / 2);
            const QRectF lowerHalf(inner.left(), inner.center().y(), inner.width(),
                                   inner.height() / 2);
            // The plain character sets the size for the shifted one too. Half the width is left
            // for the third character.
            p.setFont(fitted(font, u * 0.34, key.label, inner.width() / 2));
            p.drawText(upper, Qt::AlignLeft | Qt::AlignVCenter, key.shifted);
            p.drawText(lowerHalf, Qt::AlignLeft | Qt::AlignVCenter, key.label);
            if (!key.altGr.isEmpty()) {
                p.setFont(fitted(font, u * 0.26, key.altGr, inner.width() / 2));
                p.drawText(lowerHalf, Qt::AlignRight | Qt::AlignVCenter, key.altGr);
            }
        }
        if (lit) {
            // A tick in the upper right corner: lit is told by shape too.
            const double s = u * 0.16;
            // At 40 pixels per unit s is 6.4, so the centre lies 8.32 from the right edge and 7.68
            // below the top.
            const QPointF c(top.right() - s * 1.3, top.top() + s * 1.2);
            QPainterPath tick;
            tick.moveTo(c + QPointF(-s * 0.6, 0));
            tick.lineTo(c + QPointF(-s * 0.15, s * 0.45));
            tick.lineTo(c + QPointF(s * 0.6, -s * 0.5));
            // drawPath() would otherwise fill the open tick with the key's brush.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, std::max(1.5, u * 0.05), Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin));
            p.drawPath(tick);
        }
    }
}

KeyboardStep::KeyboardStep(QWidget *parent)
    : QWidget(parent), m_view(new KeyboardView(this)), m_list(new QListWidget(this)) {
    auto *caption = new QLabel(QStringLiteral("Códigos não reconhecidos:"), this);
    caption->setBuddy(m_list);
    m_list->setAccessibleName(QStringLiteral("Códigos não reconhecidos"));
    // Room for about five lines; the stretch given to the view below hands it the remaining
    // height.
    m_list->setMaximumHeight(m_list->fontMetrics().height() * 5 + 2 * m_list->frameWidth());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    layout->addWidget(caption);
    layout->addWidget(m_list);
    connect(m_view, &KeyboardView::changed, this, &KeyboardStep::showUnknown);
}

void KeyboardStep::showUnknown() {
    const QStringList codes = m_view->unknownCodes();
    // The list only grows between resets: add what is new, keep the operator's place.
    if (codes.size() < m_list->count())
        m_list->clear();
    // Starts at the first code without a row: with 3 rows and 5 codes, codes 3 and 4 are added.
    // After a clear it starts from 0.
    for (int i = m_list->count(); i < codes.size(); ++i)
        m_list->addItem(codes.at(i));
}
