#include "app/startup.h"

#include "ui/pictures.h"

#include <QDir>
#include <QImageReader>
#include <QPixmap>

EarlyStart::~EarlyStart() {
    finish();
}

void EarlyStart::finish() {
    for (std::thread *work : {&m_work, &m_system})
        if (work->joinable())
            work->join();
}

void EarlyStart::applicationMade() {
    if (m_work.joinable())
        m_work.join();
    startSystemWork();
    // Qt opens every image-format plugin the first time it reads a picture by its content,
    // which the style does for the menu bar and the group boxes while the window is built and
    // first painted. Loading them here makes that a lookup. Plugin loading is thread-safe: the
    // plugins belong to the main thread however they were loaded. Pictures (QImage) may be
    // read on any thread; the window's icon is read here too.
    m_work = std::thread([this] {
        QImageReader::supportedImageFormats();
        for (const QString &size : QDir(QStringLiteral(":/app/icon")).entryList())
            if (QImage picture = readPng(QStringLiteral(":/app/icon/") + size); !picture.isNull())
                m_icon.append(std::move(picture));
    });
}

QIcon EarlyStart::windowIcon() {
    if (m_work.joinable())
        m_work.join();
    QIcon icon;
    for (const QImage &picture : std::as_const(m_icon))
        icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}
