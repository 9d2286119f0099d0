#include "ui/placement.h"

#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QtGlobal>

#include <limits>

namespace {
constexpr int kGap = 8;

qint64 area(const QRect &rect) {
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// Kept on the screen as far as the window fits on it; a window larger than the screen keeps
// its top-left corner on it.
QPoint onScreen(const QRect &screen, const QSize &size, QPoint at) {
    at.setX(qBound(screen.left(), at.x(), qMax(screen.left(), screen.right() + 1 - size.width())));
    at.setY(qBound(screen.top(), at.y(), qMax(screen.top(), screen.bottom() + 1 - size.height())));
    return at;
}
} // namespace

QPoint placeBeside(const QRect &screen, const QRect &anchor, const QSize &size,
                   const QList<QRect> &avoid) {
    QList<QRect> kept{anchor};
    kept += avoid;
    const auto covered = [&](const QPoint &at) {
        const QRect window(at, size);
        qint64 sum = 0;
        for (const QRect &rect : std::as_const(kept))
            sum += area(window.intersected(rect));
        return sum;
    };
    // Beside the anchor on each side in turn: the distance from it is fixed, the other
    // coordinate starts at the anchor's edge and slides to keep the window on the screen.
    const QPoint sides[] = {
        {anchor.right() + 1 + kGap, anchor.top()},            // right
        {anchor.left() - kGap - size.width(), anchor.top()},  // left
        {anchor.left(), anchor.bottom() + 1 + kGap},          // below
        {anchor.left(), anchor.top() - kGap - size.height()}, // above
    };
    QList<QPoint> fallbacks;
    for (int i = 0; i < 4; ++i) {
        const QPoint at = onScreen(screen, size, sides[i]);
        const bool beside = i < 2 ? at.x() == sides[i].x() : at.y() == sides[i].y();
        if (beside && screen.contains(QRect(at, size)) && covered(at) == 0)
            return at;
        fallbacks << at;
    }
    // Nowhere beside: the place that covers the least, the sides first, then the corners.
    fallbacks << onScreen(screen, size, screen.topLeft())
              << onScreen(screen, size, QPoint(screen.right() + 1 - size.width(), screen.top()))
              << onScreen(screen, size, QPoint(screen.left(), screen.bottom() + 1 - size.height()))
              << onScreen(screen, size,
                          QPoint(screen.right() + 1 - size.width(),
                                 screen.bottom() + 1 - size.height()));
    QPoint best = fallbacks.first();
    qint64 least = covered(best);
    for (const QPoint &at : std::as_const(fallbacks)) {
        if (const qint64 cover = covered(at); cover < least) {
            least = cover;
            best = at;
        }
    }
    return best;
}

void placeOnScreen(QWidget *window, const QWidget *anchor) {
    const QScreen *screen = anchor ? anchor->screen() : window->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // Until it is shown a window has no frame of its own: the anchor's stands for it.
    const QWidget *framed =
        window->frameGeometry() != window->geometry() || !anchor ? window : anchor;
    const QRect outer = framed->frameGeometry();
    const QRect inner = framed->geometry();
    const QSize frame(outer.width() - inner.width(), outer.height() - inner.height());
    const QSize room = (free.size() - frame).expandedTo(QSize(1, 1));
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSizeHint());
    window->resize(size.expandedTo(window->minimumSize()));
    const QRect beside = anchor ? anchor->frameGeometry() : QRect();
    window->move(placeBeside(free, beside, window->size() + frame));
}

void bringToFront(QWidget *window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
