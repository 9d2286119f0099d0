#pragma once
// A window beside the main window, made when first asked for and kept (or made again after one
// that deletes itself on closing): its menu item opens it, or brings it to the front.
#include "ui/placement.h"

#include <QPointer>
#include <functional>
#include <utility>

template <typename Window> class SideWindow {
public:
    explicit SideWindow(std::function<Window *()> make) : m_make(std::move(make)) {}

    // Null until made.
    Window *get() const { return m_window; }
    // Made now if it is not there yet, without showing it.
    Window &made() {
        if (!m_window)
            m_window = m_make();
        return *m_window;
    }
    void open() { bringToFront(&made()); }
    void close() {
        if (m_window)
            m_window->close();
    }

private:
    std::function<Window *()> m_make;
    QPointer<Window> m_window;
};
