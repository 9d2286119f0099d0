#pragma once
// Work of the start that runs on another core while the main thread connects to the display
// and builds the window.
#include <QIcon>
#include <QImage>
#include <QList>

#include <thread>

class EarlyStart {
public:
    // Starts what needs no application object yet.
    EarlyStart();
    ~EarlyStart();
    EarlyStart(const EarlyStart &) = delete;
    EarlyStart &operator=(const EarlyStart &) = delete;
    // Once the QApplication exists, before the window is built: waits for the first part and
    // starts what needs the application.
    void applicationMade();
    // The program's icon, read by the second part.
    QIcon windowIcon();
    // Waits for all of it; before the application ends, which the threads use.
    void finish();

private:
    // What each system adds once the application exists.
    void startSystemWork();

    std::thread m_work;
    std::thread m_system;
    QList<QImage> m_icon;
};
