// The record of every test: the bench's history and the workshop's server.
#include "ui/uSerial.h"

#include "history/recorder.h"
#include "settings/guidedsettings.h"
#include "settings/inifile.h"
#include "ui/dialogs.h"
#include "ui/workshopdialog.h"

#include <QDir>
#include <QFileInfo>

// Keeps the window's link to the test history, the workshop server and the export folder. The
// history service is made on first use and held in m_history; its serverProblem signal leads to
// the password question when one is needed. The server dialog writes its answer to the settings
// file before the service hears of it.
history::Service &TForm1::history() {
    if (!m_history) {
        m_history = new history::Service(m_configPath, this);
        connect(m_history, &history::Service::serverProblem, this,
                [this](const QString &, bool needPassword) {
                    if (needPassword)
                        askServerPassword();
                });
    }
    return *m_history;
}

void TForm1::askServerPassword() {
    // Once per run: a technician who cancels keeps working, and the queue waits.
    if (m_passwordAsked || m_endRequestedBySystem || !m_history)
        return;
    // Set before the question opens, so a problem signalled while it shows does not ask a second
    // time.
    m_passwordAsked = true;
    const WorkshopServer server = m_history->server();
    // One arg call fills both places, so a user name holding "%2" is not itself replaced.
    const QString password = m_dialogs->password(
        QStringLiteral("Banco de dados da oficina"),
        QStringLiteral("Senha do usuário \"%1\" no servidor %2 (vale até o programa ser "
                       "fechado):")
            .arg(server.user, server.host));
    if (!password.isEmpty())
        m_history->setPassword(password);
}

void TForm1::BancoDados1Click() {
    const WorkshopServer stored = readWorkshopServer(m_configPath);
    // The password given this run is not shown again; an empty field keeps it.
    WorkshopDialog dialog(stored, QString(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const WorkshopServer server = dialog.server();
    writeWorkshopServer(m_configPath, server);
    // With no service yet and no server configured, none is made; a running service is told even
    // of a cleared server.
    if (m_history || server.configured()) {
        history::Service &service = history();
        service.setServer(server);
        if (!dialog.password().isEmpty())
            service.setPassword(dialog.password());
    }
}

void TForm1::PastaExportacao1Click() {
    const QString current =
        guidedsettings::read(m_configPath, guidedsettings::kExportSection, guidedsettings::kPasta);
    const QString folder = m_dialogs->folderName(QStringLiteral("Pasta de exportação"), current);
    // An empty answer leaves the stored folder as it was.
    if (folder.isEmpty())
        return;
    try {
        guidedsettings::write(m_configPath, guidedsettings::kExportSection, guidedsettings::kPasta,
                              QDir::cleanPath(folder));
    } catch (const EIniFileException &error) {
        m_dialogs->message(QStringLiteral("A pasta de exportação não foi guardada: ") +
                               QString::fromStdString(error.what()),
                           QStringLiteral("Pasta de exportação"), QMessageBox::Warning);
    }
}

QString TForm1::exportFolder() const {
    return guidedsettings::read(m_configPath, guidedsettings::kExportSection,
                                guidedsettings::kPasta);
}

// Uses a watch of its own, so the device m_adapter looks for while reconnecting is not replaced.
QString TForm1::adapterSerial(const QString &port) const {
    AdapterWatch watch(m_adapterRoots);
    watch.remember(port);
    return watch.serialNumber();
}
