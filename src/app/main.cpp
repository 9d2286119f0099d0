#include "app/startup.h"
#include "core/report.h"
#include "platform/platform.h"
#include "ui/pictures.h"
#include "ui/uSerial.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QPointer>

int main(int argc, char *argv[]) {
    EarlyStart early;
    QApplication app(argc, argv);
    early.applicationMade();
    // No display name: Qt would append it to the window's caption.
    QApplication::setApplicationName(applicationTitle(QApplication::applicationFilePath()));
    // The desktop finds the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("testeserial"));
    QIcon icon;
    for (const QString &size : QDir(QStringLiteral(":/app/icon")).entryList())
        if (const QImage picture = readPng(QStringLiteral(":/app/icon/") + size); !picture.isNull())
            icon.addPixmap(QPixmap::fromImage(picture));
    QApplication::setWindowIcon(icon);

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
