#include "core/report.h"
#include "platform/platform.h"
#include "ui/uSerial.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // No display name: Qt would append it to the window's caption.
    QApplication::setApplicationName(applicationTitle(QApplication::applicationFilePath()));

    auto *form = new TForm1();
    platform::onEndRequest([form = QPointer<TForm1>(form)] {
        if (form)
            form->endRequestedBySystem();
    });
    form->show();
    const int code = QApplication::exec();
    form->hide();
    delete form; // writes the settings, then closes the port
    return code;
}
