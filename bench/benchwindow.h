#pragma once
// What the window measured by a benchmark is given in place of the system's: no port list, and
// message boxes nobody has to click.
#include "serial/portsource.h"
#include "ui/dialogs.h"
#include "ui/uSerial.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <functional>
#include <memory>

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

// Before the QApplication: offscreen unless the caller chose a platform, and quiet about what
// that platform cannot do (it says it cannot raise a window each time one opens).
inline void benchPlatform() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (!text.startsWith(QStringLiteral("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
}

// The main window with its settings in dir, no port list and the given boxes.
inline std::unique_ptr<TForm1> makeForm(const QTemporaryDir &dir,
                                        std::shared_ptr<Dialogs> dialogs) {
    FormEnvironment environment;
    environment.ports = std::make_unique<NoPorts>();
    environment.dialogs = std::move(dialogs);
    environment.configPath = dir.filePath(QStringLiteral("Config.ini"));
    return std::make_unique<TForm1>(std::move(environment));
}

// Connects the window as the operator does: the equipment, the port's path typed in, "Inicia".
// False, said on stderr, when the port did not open.
inline bool connectTo(TForm1 &form, int equipment, const QString &port) {
    form.rgTipo->setItemIndex(equipment);
    form.cbPorta->setText(port);
    form.btInicia->click();
    if (form.Serial->connected())
        return true;
    std::fprintf(stderr, "the window could not connect to %s\n", qPrintable(port));
    return false;
}
