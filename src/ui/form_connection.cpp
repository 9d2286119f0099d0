// Connection: the window's settings onto the serial port and back.
#include "ui/uSerial.h"

#include "core/deviceaccess.h"
#include "core/intconv.h"
#include "platform/platform.h"
#include "ui/dialogs.h"

namespace {
const QString kConnected = QStringLiteral("Teste de Terminais e Displays RS-232: Conectado");
const QString kDisconnected = QStringLiteral("Teste de Terminais e Displays RS-232: Desconectado");

constexpr TComPort::TBaudRate kBaudByIndex[] = {
    TComPort::br1200,  TComPort::br2400,  TComPort::br4800,   TComPort::br9600,
    TComPort::br38400, TComPort::br57600, TComPort::br115200,
};
} // namespace

void TForm1::btIniciaClick() {
    if (btInicia->text() != QStringLiteral("Conectar")) {
        disconnectedState();
        return;
    }
    const int dataBits = strToInt(edNbit->text());
    const int parityIndex = cbParidade->itemIndex();
    const QString port = cbPorta->text();
    const int baudIndex = cbBaud->itemIndex();
    if (AbrePorta(port, baudIndex, dataBits, parityIndex)) {
        connectedState();
        return;
    }
    QString text = QStringLiteral("Erro ao abrir a porta ") + cbPorta->text() +
                   QStringLiteral(".\r\nVerifique se ela existe ou em uso por outro aplicativo.");
    if (m_openRefused) {
        const std::string device = Serial->devicePath().toStdString();
        if (const auto access = platform::deviceAccess(device))
            text += QStringLiteral("\r\n") +
                    QString::fromStdString(accessDeniedAdvice(device, *access));
    }
    m_dialogs->message(text, QStringLiteral("Erro de abertura"), QMessageBox::Critical);
}

void TForm1::connectedState() {
    btInicia->setText(QStringLiteral("Desconectar"));
    btInicia->setAccessibleName(btInicia->text());
    setWindowTitle(kConnected);
    for (QWidget *control : {static_cast<QWidget *>(cbBaud), static_cast<QWidget *>(cbParidade),
                             static_cast<QWidget *>(edNbit), static_cast<QWidget *>(cbPorta),
                             static_cast<QWidget *>(rgTipo), static_cast<QWidget *>(rgControle)})
        control->setEnabled(false);
    btApagaTela->setEnabled(true);
    const int type = equipmentType();
    if (type == 2) {
        btSerial->setEnabled(true);
        btParalela->setEnabled(true);
    } else if (type == 0) {
        btBackLight->setEnabled(true);
    }
    btMsg->setEnabled(true);
}

void TForm1::disconnectedState() {
    setWindowTitle(kDisconnected);
    cbBaud->setEnabled(true);
    for (auto *b : {btMsg, btApagaTela, btSerial, btParalela, btBackLight})
        b->setEnabled(false);
    for (QWidget *control : {static_cast<QWidget *>(cbParidade), static_cast<QWidget *>(edNbit),
                             static_cast<QWidget *>(cbPorta), static_cast<QWidget *>(rgTipo),
                             static_cast<QWidget *>(rgControle)})
        control->setEnabled(true);
    Serial->close();
    btInicia->setText(QStringLiteral("Conectar"));
    btInicia->setAccessibleName(btInicia->text());
}

bool TForm1::AbrePorta(const QString &port, int baudIndex, int dataBits, int parityIndex) {
    m_openRefused = false;
    try {
        Serial->setPort(port.isEmpty() ? QStringLiteral("COM1") : port);
    } catch (const EError &) {
        return false;
    }
    if (baudIndex >= 0 && baudIndex < 7) {
        Serial->setBaudRate(kBaudByIndex[baudIndex]);
    } else if (baudIndex == 7) {
        Serial->setBaudRate(TComPort::brCustom);
        Serial->setCustomBaudRate(BaudCustomizado);
    }
    if (dataBits == 7)
        Serial->setDataBits(TComPort::dbSeven);
    else if (dataBits == 8)
        Serial->setDataBits(TComPort::dbEight);
    if (parityIndex == 0)
        Serial->setParity(TComPort::prNone);
    else if (parityIndex == 1)
        Serial->setParity(TComPort::prEven);
    else if (parityIndex == 2)
        Serial->setParity(TComPort::prOdd);
    Serial->setStopBits(TComPort::sbOneStopBit);
    switch (rgControle->itemIndex()) {
    case 0:
        Serial->setControlDTR(TComPort::dtrDisable);
        Serial->setControlRTS(TComPort::rtsDisable);
        Serial->setXonXoffOut(false);
        Serial->setXonXoffIn(false);
        break;
    case 1:
        Serial->setControlDTR(TComPort::dtrEnable);
        Serial->setControlRTS(TComPort::rtsEnable);
        Serial->setXonXoffOut(false);
        Serial->setXonXoffIn(false);
        break;
    case 2:
        Serial->setControlDTR(TComPort::dtrDisable);
        Serial->setControlRTS(TComPort::rtsDisable);
        Serial->setXonXoffOut(true);
        Serial->setXonXoffIn(true);
        break;
    default:
        break;
    }
    try {
        if (Serial->connected())
            Serial->close();
        Serial->open();
    } catch (const EComPort &error) {
        m_openRefused = error.cause() == EComPort::Cause::AccessDenied;
        return false;
    } catch (const EError &) {
        return false;
    }
    return true;
}

void TForm1::cbBaudClick() {
    if (cbBaud->itemIndex() != 7)
        return;
    const QString text =
        m_dialogs->inputBox(QStringLiteral("Configuração de baud Rate customizada"),
                            QStringLiteral("Digite a velocidade"), QStringLiteral("28800"));
    if (const auto rate = tryStrToInt(text))
        BaudCustomizado = *rate;
    else
        m_dialogs->message(QStringLiteral("Valor inválido! Tente novamente"),
                           QStringLiteral("Erro"), QMessageBox::Critical);
}
