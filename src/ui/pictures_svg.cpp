// Pictures drawn from SVG with Qt SVG, by an icon engine of our own: no icon plugin to look up
// and load at start, no drawing before a picture is shown.
#include "ui/pictures.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <memory>

namespace {
// Draws the SVG at the size asked for and keeps each result. pixmap() does the work and paint()
// goes through it; the file is parsed at the first call that needs it.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(QString resource) : m_resource(std::move(resource)) {}

    // A square drawing asked for at 32x20 gives 20x20; one without a size of its own fills what
    // was asked.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
        const QSize drawing = renderer().defaultSize();
        return drawing.isEmpty() ? size : drawing.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // The state is left out because the drawing does not depend on it: on and off share one
        // entry.
        const QString key =
            QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(mode);
        if (const auto found = m_pixmaps.constFind(key); found != m_pixmaps.cend())
            return *found;
        QImage image(actualSize(size, mode, state), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before drawing.
        image.fill(Qt::transparent);
        if (!image.isNull()) {
            QPainter painter(&image);
            renderer().render(&painter);
        }
        QPixmap drawn = QPixmap::fromImage(std::move(image));
        // The style derives the other looks, such as disabled, from the normal drawing.
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        }
        m_pixmaps.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        // At a scale of 2, a 16x16 rectangle is drawn from 32x32 pixels; setting the ratio on the
        // pixmap makes it cover 16x16 again.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * scale, mode, state);
        drawn.setDevicePixelRatio(scale);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

    // The copy starts with no parsed drawing and no kept pixmaps.
    QIconEngine *clone() const override { return new DrawnIconEngine(m_resource); }
    QString key() const override { return QStringLiteral("TesteSerialDrawn"); }
    bool isNull() override { return !renderer().isValid(); }

private:
    QSvgRenderer &renderer() {
        if (!m_renderer)
            m_renderer = std::make_unique<QSvgRenderer>(m_resource);
        return *m_renderer;
    }

    QString m_resource;
    std::unique_ptr<QSvgRenderer> m_renderer;
    QHash<QString, QPixmap> m_pixmaps;
};
} // namespace

QIcon drawnPicture(const QString &resource) {
    return QIcon(new DrawnIconEngine(resource));
}
