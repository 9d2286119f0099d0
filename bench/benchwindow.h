#pragma once
// What the window measured by a benchmark is given in place of the system's: no port list, and
// message boxes nobody has to click.
#include "serial/portsource.h"
#include "ui/dialogs.h"

#include <cstdio>
#include <functional>

class NoPorts : public PortSource {
public:
    void listPorts(const std::function<void(const ListedPort &)> &) override {}
};

// A benchmark has nobody to click OK: every box goes to stderr, and counts as a failure.
class PrintedDialogs : public Dialogs {
public:
    void message(const QString &text, const QString &caption, QMessageBox::Icon) override {
        std::fprintf(stderr, "message box \"%s\": %s\n", qPrintable(caption), qPrintable(text));
        ++shown;
    }
    QString inputBox(const QString &, const QString &, const QString &defaultText) override {
        return defaultText;
    }
    int shown = 0;
};
