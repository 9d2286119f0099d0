// What the window writes to the equipment: the bytes of each test control (they live in
// core/commands), and the terminal echo, every key a terminal sends going back to it, three of
// them translated.
#include "ui/uSerial.h"

#include "core/commands.h"
#include "core/echo.h"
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
    case equipment::Control::Message:
        Serial->writeStr(commands::message(edMsg1->text()));
        break;
    case equipment::Control::ClearDisplay:
        Serial->writeStr(commands::clearDisplay(equipmentType()));
        break;
    case equipment::Control::Backlight: {
        const QString caption = item == 0 ? QStringLiteral("Apaga") : QStringLiteral("Acende");
        // A failed write leaves the caption as it was.
        Serial->writeStr(commands::backlight(caption));
        btBackLight->setText(commands::backlightCaptionAfter(caption));
        btBackLight->setAccessibleName(btBackLight->text());
        break;
    }
    case equipment::Control::PrintSerial:
        Serial->writeStr(
            commands::printerPassThrough(commands::PrinterPort::Serial, edMsg1->text()));
        break;
    case equipment::Control::PrintParallel:
        Serial->writeStr(
            commands::printerPassThrough(commands::PrinterPort::Parallel, edMsg1->text()));
        break;
    case equipment::Control::Mode:
        send(*Serial, commands::displayMode(item));
        break;
    case equipment::Control::Vga:
        send(*Serial, commands::vgaScheme(item));
        break;
    }
}

void TForm1::btMsgClick() {
    sendTestControl(equipment::Control::Message, 0, btMsg->text());
}

void TForm1::btSerialClick() {
    if (!enabledControls(equipmentType()).contains(equipment::Control::PrintSerial))
        return;
    sendTestControl(equipment::Control::PrintSerial, 0, btSerial->text());
}

void TForm1::btParalelaClick() {
    if (!enabledControls(equipmentType()).contains(equipment::Control::PrintParallel))
        return;
    sendTestControl(equipment::Control::PrintParallel, 0, btParalela->text());
}

void TForm1::btApagaTelaClick() {
    sendTestControl(equipment::Control::ClearDisplay, 0, btApagaTela->text());
}

void TForm1::btBackLightClick() {
    const QString caption = btBackLight->text();
    // Any caption other than "Apaga" switches the light on.
    sendTestControl(equipment::Control::Backlight, caption == QStringLiteral("Apaga") ? 0 : 1,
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
    sendTestControl(equipment::Control::Mode, rgModo->itemIndex(),
                    rgModo->itemText(rgModo->itemIndex()));
}

// No connection guard: while closed the first write fails and reports why.
void TForm1::rgVGAClick() {
    sendTestControl(equipment::Control::Vga, rgVGA->itemIndex(),
                    rgVGA->itemText(rgVGA->itemIndex()));
}

// A failed read or write propagates: the port stops its events for this connection and
// reports the error, so a dead echo never passes for a working one. A line that does not take
// an echo (the terminal not reading, held by flow control) drops the echo of the rest of what
// came with it: each byte would otherwise wait for the line again.
void TForm1::SerialRxChar(int count) {
    const QByteArray received = Serial->readStr(count);
    if (const equipment::Type *type = equipmentRow(); !type || !type->echo)
        return;
    static const QString kEco = QStringLiteral("eco");
    const TComPort::Source source(*Serial, kEco);
    for (const char byte : received) {
        const QByteArray answer = echo::of(static_cast<unsigned char>(byte));
        if (Serial->writeStr(answer) < answer.size())
            break;
    }
}
