#include "app/startup.h"

#include <QImageReader>

EarlyStart::~EarlyStart() {
    if (m_work.joinable())
        m_work.join();
}

void EarlyStart::applicationMade() {
    if (m_work.joinable())
        m_work.join();
    // Qt opens every image-format plugin the first time it reads a picture by its content,
    // which the style does for the menu bar and the group boxes while the window is built and
    // first painted. Loading them here makes that a lookup. Plugin loading is thread-safe: the
    // plugins belong to the main thread however they were loaded.
    m_work = std::thread([] { QImageReader::supportedImageFormats(); });
}
