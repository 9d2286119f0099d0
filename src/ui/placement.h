#pragma once
// Where a new window goes beside another one, as a pure function of rectangles so that it can
// be checked on any screen: the traffic monitor beside the main window, and any other window
// that must not hide it.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner of a window of the given (frame) size on screen (the screen's free
// area): right of anchor, else left of it, else below, else above, each a small gap away and
// wholly on the screen without covering anchor or any rectangle in avoid; when none of those
// fits, the place on the screen that covers the least of them.
QPoint placeBeside(const QRect &screen, const QRect &anchor, const QSize &size,
                   const QList<QRect> &avoid = {});

class QWidget;
// A window about to open beside anchor (its parent, the main window): no larger than the free
// area of anchor's screen, frame included, down to the least its contents need, and placed
// wholly on that screen by placeBeside().
void placeOnScreen(QWidget *window, const QWidget *anchor);
// A side window opened again from its menu: shown, out of the taskbar if minimised, in front
// and active.
void bringToFront(QWidget *window);
