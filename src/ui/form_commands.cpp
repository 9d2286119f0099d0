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

void TForm1::sendTestControl(equipment::Control control, int item, const QString &source) {
    const TComPort::Source named(*Serial, source);
    switch (control) {
    case equipment::Control::Mensagem:
        Serial->writeStr(commands::message(edMsg1->text()));
        break;
    case equipment::Control::LimpaDisplay:
        Serial->writeStr(commands::clearDisplay(equipmentType()));
        break;
    case equipment::Control::BackLight: {
        const QString caption = item == 0 ? QStringLiteral("Apaga") : QStringLiteral("Acende");
        // A failed write leaves the caption as it was.
        Serial->writeStr(commands::backlight(caption));
        btBackLight->setText(commands::backlightCaptionAfter(caption));
        btBackLight->setAccessibleName(btBackLight->text());
        break;
    }
    case equipment::Control::ImprimeSerial:
        Serial->writeStr(
            commands::printerPassThrough(commands::PrinterPort::Serial, edMsg1->text()));
        break;
    case equipment::Control::ImprimeParalela:
        Serial->writeStr(
            commands::printerPassThrough(commands::PrinterPort::Parallel, edMsg1->text()));
        break;
    case equipment::Control::Modo:
        send(*Serial, commands::displayMode(item));
        break;
    case equipment::Control::Vga:
        send(*Serial, commands::vgaScheme(item));
        break;
    }
}

void TForm1::btMsgClick() {
    sendTestControl(equipment::Control::Mensagem, 0, btMsg->text());
}

void TForm1::btSerialClick() {
    if (!enabledControls(equipmentType()).contains(equipment::Control::ImprimeSerial))
        return;
    sendTestControl(equipment::Control::ImprimeSerial, 0, btSerial->text());
}

void TForm1::btParalelaClick() {
    if (!enabledControls(equipmentType()).contains(equipment::Control::ImprimeParalela))
        return;
    sendTestControl(equipment::Control::ImprimeParalela, 0, btParalela->text());
}

void TForm1::btApagaTelaClick() {
    sendTestControl(equipment::Control::LimpaDisplay, 0, btApagaTela->text());
}

void TForm1::btBackLightClick() {
    const QString caption = btBackLight->text();
    // Any caption other than "Apaga" switches the light on.
    sendTestControl(equipment::Control::BackLight, caption == QStringLiteral("Apaga") ? 0 : 1,
                    caption);
}

void TForm1::rgModoClick() {
    if (!Serial->connected()) {
        m_dialogs->message(QStringLiteral("Clique em Conectar!"),
                           QStringLiteral("Aplicativo não conectado"), QMessageBox::NoIcon);
        rgModo->setItemIndex(-1);
        btInicia->setFocus();
        return;
    }
    sendTestControl(equipment::Control::Modo, rgModo->itemIndex(),
                    rgModo->itemText(rgModo->itemIndex()));
}

// No connection guard: while closed the first write fails and reports why.
void TForm1::rgVGAClick() {
    sendTestControl(equipment::Control::Vga, rgVGA->itemIndex(),
                    rgVGA->itemText(rgVGA->itemIndex()));
}
