#include "app/startup.h"
#include "core/errorbox.h"
#include "platform/platform.h"
#include "ui/translations.h"
#include "ui/uSerial.h"

#include <QApplication>
#include <QPointer>

namespace {

int run(int argc, char *argv[]) {
    EarlyStart early;
    QApplication app(argc, argv);
    early.applicationMade();
    installQtTranslations();
    // No display name: Qt would append it to the window's caption.
    QApplication::setApplicationName(applicationTitle(QApplication::applicationFilePath()));
    // The desktop finds the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("testeserial"));

    TForm1::loadFonts();
    auto *form = new TForm1();
    QApplication::setWindowIcon(early.windowIcon());
    platform::onEndRequest([form = QPointer<TForm1>(form)] {
        if (form)
            form->endRequestedBySystem();
    });
    form->show();
    const int code = QApplication::exec();
    form->hide();
    delete form; // writes the settings, then closes the port
    early.finish();
    return code;
}

} // namespace

int main(int argc, char *argv[]) {
    // Everything the program keeps is written and closed when run() returns.
    platform::endProcess(run(argc, argv));
}
