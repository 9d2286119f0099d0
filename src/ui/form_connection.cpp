// Connection: the window's settings onto the serial port and back; the port box; the automatic
// reconnection.
#include "ui/uSerial.h"

#include "core/deviceaccess.h"
#include "core/failuretexts.h"
#include "core/intconv.h"
#include "core/traffic.h"
#include "platform/platform.h"
#include "serial/portnames.h"
#include "settings/settingvalues.h"
#include "ui/cablewindow.h"
#include "ui/dialogs.h"
#include "ui/portbox.h"
#include "ui/reconnector.h"

#include <QFileInfo>

namespace {
const QString kConnected = QStringLiteral("Teste de Terminais e Displays RS-232: Conectado");
const QString kDisconnected = QStringLiteral("Teste de Terminais e Displays RS-232: Desconectado");
const QString kWaiting =
    QStringLiteral("Teste de Terminais e Displays RS-232: Aguardando o equipamento…");

// One device under two names: as typed, by its path, or through a link to it.
bool samePort(const QString &a, const QString &b) {
    // Port names become device paths first, so a bare name and its full path compare equal.
    const QString pathA = devicePathForPortName(a);
    const QString pathB = devicePathForPortName(b);
#ifdef Q_OS_WIN
    return pathA.compare(pathB, Qt::CaseInsensitive) == 0;
#else
    if (pathA == pathB)
        return true;
    const QString realA = QFileInfo(pathA).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. Without the first check, two
    // different missing devices would both give an empty string and count as the same port. With
    // it, a link and the device it points to match, since both resolve to one path.
    return !realA.isEmpty() && realA == QFileInfo(pathB).canonicalFilePath();
#endif
}
} // namespace

// The button's caption is the state: any text but "Conectar" means connected or waiting for a lost
// device, and the click ends either. Otherwise the choices are checked first, and the port is
// opened only when none of the checks has returned.
void TForm1::btIniciaClick() {
    if (btInicia->text() != QStringLiteral("Conectar")) {
        disconnectedState();
        return;
    }
    LineChoice choice = lineChoice();
    choice.dataBits = strToInt(edNbit->text());
    // The custom rate counts only while the custom entry is chosen; a leftover 0 does not hinder a
    // standard rate.
    if (choice.rate == line::kCustomRate && choice.customRate <= 0) {
        m_dialogs->message(QStringLiteral("A velocidade customizada (%1) não pode ser usada: "
                                          "escolha \"Customizado\" em \"Baud Rate\" e digite a "
                                          "velocidade, por exemplo 28800.")
                               .arg(choice.customRate),
                           QStringLiteral("Erro de abertura"), QMessageBox::Critical);
        return;
    }
    // The window's own self-test holds the port: the system would only say that some program
    // has it.
    if (const CableWindow *cable = cableWindow();
        cable && cable->test() && cable->test()->running()) {
        // The test may hold two ports, so each is compared, by device and not by spelling. It is
        // the test's own running() that is asked: the window's also stays true while the report is
        // being written.
        for (const QString &held : cable->test()->ports()) {
            if (!samePort(held, choice.port))
                continue;
            m_dialogs->message(QStringLiteral("A porta %1 está em uso pelo Autoteste do Cabo desta "
                                              "janela.\r\nEspere o autoteste terminar, ou "
                                              "cancele-o, e clique em Conectar de novo.")
                                   .arg(choice.port),
                               QStringLiteral("Erro de abertura"), QMessageBox::Critical);
            return;
        }
    }
    const OpenOutcome outcome = AbrePorta(choice);
    if (outcome == OpenOutcome::Opened) {
        connectedState();
        return;
    }
    // The general text comes first, then what the outcome adds, then the advice AbrePorta left in
    // m_openAdvice. A failure with neither shows the general text alone.
    QString text = QStringLiteral("Erro ao abrir a porta ") + cbPorta->text() +
                   QStringLiteral(".\r\nVerifique se ela existe ou em uso por outro aplicativo.");
    if (outcome == OpenOutcome::LeftExclusive)
        text += QStringLiteral("\r\nA porta ficou reservada por um programa que terminou sem "
                               "liberá-la. Desconecte e reconecte o adaptador, ou reinicie o "
                               "programa do equipamento.");
    if (outcome == OpenOutcome::AccessDenied) {
        const std::string device = Serial->devicePath().toStdString();
        // The device's access is looked up only after a refusal; when the platform can tell
        // nothing, no advice line is added.
        if (const auto access = platform::deviceAccess(device))
            text += QStringLiteral("\r\n") +
                    QString::fromStdString(accessDeniedAdvice(device, *access));
    }
    if (!m_openAdvice.isEmpty())
        text += QStringLiteral("\r\n") + m_openAdvice;
    m_dialogs->message(text, QStringLiteral("Erro de abertura"), QMessageBox::Critical);
}

// Reads the controls without complaint: a box with nothing selected leaves that field at
// LineChoice's own default, and data bits that are not a number become 0. btIniciaClick reads the
// data bits again with strToInt before it uses the choice.
LineChoice TForm1::lineChoice() const {
    LineChoice choice;
    choice.port = cbPorta->text();
    if (cbBaud->itemIndex() >= 0)
        choice.rate = cbBaud->currentData().toInt();
    choice.customRate = BaudCustomizado;
    choice.dataBits = tryStrToInt(edNbit->text()).value_or(0);
    if (const auto *parity =
            settingvalues::valueAt(settingvalues::parityItems(), cbParidade->itemIndex()))
        choice.parity = *parity;
    if (const auto *flow =
            settingvalues::valueAt(settingvalues::flowItems(), rgControle->itemIndex()))
        choice.flow = *flow;
    return choice;
}

// Enters the connected state after a successful open. The line's settings and the equipment type
// are locked, so what the window shows stays what the port was opened with.
void TForm1::connectedState() {
    // What identifies the device, for finding it again should it go away.
    m_reconnector->remember();
    btInicia->setText(QStringLiteral("Desconectar"));
    btInicia->setAccessibleName(btInicia->text());
    setWindowTitle(kConnected);
    for (QWidget *control : {static_cast<QWidget *>(cbBaud), static_cast<QWidget *>(cbParidade),
                             static_cast<QWidget *>(edNbit), static_cast<QWidget *>(cbPorta),
                             static_cast<QWidget *>(rgTipo), static_cast<QWidget *>(rgControle)})
        control->setEnabled(false);
    for (const equipment::Control control : enabledControls(equipmentType())) {
        // The option groups stay as they are: they show for their type, connected or not.
        if (auto *button = qobject_cast<QPushButton *>(testControl(control)))
            button->setEnabled(true);
    }
}

// Serves both the operator's "Desconectar" and a lost device that is not to be waited for. The
// reconnector is stopped first, so that no waiting goes on behind a window that says it is
// disconnected.
void TForm1::disconnectedState() {
    m_reconnector->stop();
    setWindowTitle(kDisconnected);
    cbBaud->setEnabled(true);
    // All five are switched off whatever the equipment type; connectedState() switches on again
    // only those the type has.
    for (auto *b : {btMsg, btApagaTela, btSerial, btParalela, btBackLight})
        b->setEnabled(false);
    for (QWidget *control : {static_cast<QWidget *>(cbParidade), static_cast<QWidget *>(edNbit),
                             static_cast<QWidget *>(cbPorta), static_cast<QWidget *>(rgTipo),
                             static_cast<QWidget *>(rgControle)})
        control->setEnabled(true);
    Serial->close();
    // Changed only after close() has returned, because btIniciaClick takes this caption for the
    // state.
    btInicia->setText(QStringLiteral("Conectar"));
    btInicia->setAccessibleName(btInicia->text());
}

// Applies the choice to the port and opens it, turning the exceptions of closing and opening into
// an outcome. setSettings() stands outside the try, so anything it throws goes on to the caller.
TForm1::OpenOutcome TForm1::AbrePorta(const LineChoice &choice) {
    Serial->setSettings(lineSettings(Serial->settings(), choice));
    // Cleared before each attempt, or advice from an earlier failure would be shown with this one.
    m_openAdvice.clear();
    try {
        // An open port is closed first, so that the open that follows starts afresh with the new
        // settings.
        if (Serial->connected())
            Serial->close();
        Serial->open();
    } catch (const EComPort &error) {
        // Kept for the message btIniciaClick builds, since the outcome carries only the kind of
        // failure. The EError branch below leaves it empty.
        m_openAdvice = QString::fromStdString(failure::openFailureLines(error));
        switch (error.cause()) {
        case EComPort::Cause::AccessDenied:
            return OpenOutcome::AccessDenied;
        case EComPort::Cause::LeftExclusive:
            return OpenOutcome::LeftExclusive;
        default:
            return OpenOutcome::Failed;
        }
    } catch (const EError &) {
        return OpenOutcome::Failed;
    }
    return OpenOutcome::Opened;
}

// Uses a notice and not a modal message, so the operator can still press "Desconectar" while the
// box shows. Stalls that follow one another rewrite the same box. Nothing is shown once
// m_endRequestedBySystem is set.
void TForm1::SerialStalled(qint64 waitedMs) {
    if (m_endRequestedBySystem)
        return;
    m_dialogs->notice(QStringLiteral("O equipamento não está recebendo: o envio parou por %1 s. "
                                     "Verifique o controle de fluxo (Xon/Xoff, RTS/CTS) e o cabo.")
                          .arg(traffic::seconds(waitedMs)),
                      QStringLiteral("Envio parado"), QMessageBox::Warning);
}

void TForm1::cbBaudClick() {
    // Only the custom entry asks for a rate; choosing another one leaves BaudCustomizado as it
    // was.
    if (cbBaud->itemIndex() < 0 || cbBaud->currentData().toInt() != line::kCustomRate)
        return;
    const QString caption = QStringLiteral("Configuração de baud Rate customizada");
    const QString prompt = QStringLiteral("Digite a velocidade");
    QString text = m_dialogs->inputBox(caption, prompt, QStringLiteral("28800"));
    // Ends only on text that is a number. After "abc", for example, the error shows and the box
    // offers the current rate; Cancel returns that same text, which parses, so the rate is set to
    // itself and the loop ends. Zero or less is accepted here and refused by btIniciaClick when
    // connecting.
    for (;;) {
        if (const auto rate = tryStrToInt(text)) {
            BaudCustomizado = *rate;
            return;
        }
        m_dialogs->message(QStringLiteral("Valor inválido! Tente novamente"),
                           QStringLiteral("Erro"), QMessageBox::Critical);
        // Asked again as the message says; giving up keeps the rate there was.
        text = m_dialogs->inputBox(caption, prompt, QString::number(BaudCustomizado));
    }
}

// A device that goes away while connected is let go at once, before its loss is told. With
// "Reconectar automaticamente" on, it is then waited for; the window connects again with the
// same settings as soon as the same device is back. "Desconectar" stops the waiting.
void TForm1::SerialDeviceLost() {
    if (!ReconectarAutomaticamente1->isChecked()) {
        // With the option off, a lost device ends the same way as a click on "Desconectar".
        disconnectedState();
        return;
    }
    // btInicia keeps its caption here, so the next click takes the disconnecting branch of
    // btIniciaClick, which stops the reconnector.
    m_reconnector->start();
    setWindowTitle(kWaiting);
    // "Desconectar" stays: it ends the waiting. The settings stay as they were connected.
    for (auto *b : {btMsg, btApagaTela, btSerial, btParalela, btBackLight})
        b->setEnabled(false);
}

bool TForm1::waitingForDevice() const {
    return m_reconnector->waiting();
}

void TForm1::ListaPortas() {
    m_portBox->refill();
}

void TForm1::cbPortaDropDown() {
    m_portBox->dropDown();
}

QString TForm1::portDescription(const QString &port) const {
    return m_portBox->description(port);
}
