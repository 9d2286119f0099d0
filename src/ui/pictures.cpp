/*
 * Makes menu icons that read their PNG data on first use. menuPicture() wraps an engine that at
 * first holds only the resource's name; the first call that needs the picture builds an ordinary
 * QIcon inside it, and the drawing and size calls are passed on to that icon.
 */
#include "ui/pictures.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <optional>

QImage readPng(const QString &resource) {
    QImageReader reader(resource, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace {
// Holds the pictures once read; Qt's own icon does the rest (sizes, disabled look).
class MenuPictureEngine : public QIconEngine {
public:
    explicit MenuPictureEngine(QString resource) : m_resource(std::move(resource)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    // The copy takes only the name and reads the pictures again when first used.
    QIconEngine *clone() const override { return new MenuPictureEngine(m_resource); }
    QString key() const override { return QStringLiteral("TesteSerialMenuPicture"); }

private:
    // The icon is created before the reads, so a picture that cannot be read is not tried again at
    // each call; the icon then stays null. A missing @2x is simply left out.
    QIcon &icon() {
        if (!m_icon) {
            m_icon.emplace();
            for (const QString &suffix : {QString(), QStringLiteral("@2x")})
                if (const QImage picture = readPng(m_resource + suffix); !picture.isNull())
                    m_icon->addPixmap(QPixmap::fromImage(picture));
        }
        return *m_icon;
    }

    QString m_resource;
    std::optional<QIcon> m_icon;
};
} // namespace

// The QIcon takes ownership of the engine.
QIcon menuPicture(const QString &resource) {
    return QIcon(new MenuPictureEngine(resource));
}
