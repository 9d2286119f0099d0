// The window, offscreen, asked to connect to one port; prints each message box it showed.
// Run as another user by tst_refused_port, so that the system itself refuses the device.
//   refused_port_window <port> <settings file>
#include "common/fakes.h"
#include "ui/uSerial.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    auto dialogs = std::make_shared<RecordingDialogs>();
    FormEnvironment environment;
    environment.ports = std::make_unique<ScriptedPorts>();
    environment.dialogs = dialogs;
    environment.configPath = QString::fromLocal8Bit(argv[2]);
    {
        TForm1 form(std::move(environment));
        form.show();
        form.cbPorta->setText(QString::fromLocal8Bit(argv[1]));
        form.btInicia->click();
        for (const auto &message : dialogs->messages)
            std::printf("%s|%s\n", qPrintable(message.caption), qPrintable(message.text));
    }
    return 0;
}
