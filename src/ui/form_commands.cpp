// Test commands: the bytes each test control writes. The bytes live in core/commands.
#include "ui/uSerial.h"

#include "core/commands.h"
#include "ui/dialogs.h"

#include <QThread>

namespace {
// The pauses block the UI thread on purpose: nothing, the terminal echo included, may fall
// between the parts of one command.
void send(TComPort &port, const commands::Writes &writes) {
    for (const commands::Write &write : writes) {
        port.writeStr(write.bytes);
        if (write.pauseAfterMs > 0)
            QThread::msleep(ulong(write.pauseAfterMs));
    }
}
} // namespace

void TForm1::btMsgClick() {
    const TComPort::Source source(*Serial, btMsg->text());
    Serial->writeStr(commands::message(edMsg1->text()));
}

void TForm1::btSerialClick() {
    if (!enabledControls(equipmentType()).contains(equipment::Control::ImprimeSerial))
        return;
    const TComPort::Source source(*Serial, btSerial->text());
    Serial->writeStr(commands::printerPassThrough(commands::PrinterPort::Serial, edMsg1->text()));
}

void TForm1::btParalelaClick() {
    if (!enabledControls(equipmentType()).contains(equipment::Control::ImprimeParalela))
        return;
    const TComPort::Source source(*Serial, btParalela->text());
    Serial->writeStr(commands::printerPassThrough(commands::PrinterPort::Parallel, edMsg1->text()));
}

void TForm1::btApagaTelaClick() {
    const TComPort::Source source(*Serial, btApagaTela->text());
    Serial->writeStr(commands::clearDisplay(equipmentType()));
}

void TForm1::btBackLightClick() {
    const QString caption = btBackLight->text();
    const TComPort::Source source(*Serial, caption);
    // A failed write leaves the caption as it was.
    Serial->writeStr(commands::backlight(caption));
    btBackLight->setText(commands::backlightCaptionAfter(caption));
    btBackLight->setAccessibleName(btBackLight->text());
}

void TForm1::rgModoClick() {
    if (!Serial->connected()) {
        m_dialogs->message(QStringLiteral("Clique em Conectar!"),
                           QStringLiteral("Aplicativo não conectado"), QMessageBox::NoIcon);
        rgModo->setItemIndex(-1);
        btInicia->setFocus();
        return;
    }
    const TComPort::Source source(*Serial, rgModo->itemText(rgModo->itemIndex()));
    send(*Serial, commands::displayMode(rgModo->itemIndex()));
}

// No connection guard: while closed the first write fails and reports why.
void TForm1::rgVGAClick() {
    const TComPort::Source source(*Serial, rgVGA->itemText(rgVGA->itemIndex()));
    send(*Serial, commands::vgaScheme(rgVGA->itemIndex()));
}
