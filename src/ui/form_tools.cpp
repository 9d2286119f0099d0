// Tools menu: each tool runs on its own, whatever the connection, and changes nothing in the
// window; what a tool has to say comes back from the platform and is shown here.
#include "ui/uSerial.h"

#include "platform/platform.h"
#include "ui/dialogs.h"

#include <QDir>

// The menu pictures are compiled into this static library, where nothing else refers to them:
// without this call the linker leaves them out of the program.
static int registerMenuPictures() {
    Q_INIT_RESOURCE(menu);
    return 0;
}

namespace {
[[maybe_unused]] const int menuPicturesRegistered = registerMenuPictures();

void showToolMessage(Dialogs &dialogs, const std::optional<platform::ToolMessage> &message) {
    if (message)
        dialogs.message(QString::fromStdString(message->text),
                        QString::fromStdString(message->caption), QMessageBox::Information);
}
} // namespace

// The folder of the settings file in use: beside the executable, or the user's own.
void TForm1::Explorar1Click() {
    const std::string file = QDir::toNativeSeparators(configPath()).toStdString();
    showToolMessage(*m_dialogs, platform::openFileManager(platform::fileFolder(file)));
}

void TForm1::GerenciadorDispositivo1Click() {
    showToolMessage(*m_dialogs, platform::openDeviceManager());
}

void TForm1::ListaCOM1Click() {
    showToolMessage(*m_dialogs, platform::resetComDatabase());
}
