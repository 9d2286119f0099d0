#include "core/report.h"
#include "ui/uSerial.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(applicationTitle(QApplication::applicationFilePath()));
    // The window's own caption stands alone in the title bar.
    QApplication::setDesktopFileName(QStringLiteral("testeserial"));

    auto *form = new TForm1();
    form->show();
    const int code = QApplication::exec();
    form->hide();
    delete form; // writes the settings, then closes the port
    return code;
}
