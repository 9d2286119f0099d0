// "Gravar tráfego em arquivo" and "Pasta do tráfego…": the traffic written to a file a day,
// whether the monitor is open or not.
#include "ui/uSerial.h"

#include "settings/inifile.h"
#include "settings/trafficsettings.h"
#include "ui/dialogs.h"

#include <QDir>

namespace {
// Every box this code opens about the recording carries this title; kFolderCaption titles the
// folder dialogs.
const QString kCaption = QStringLiteral("Gravar tráfego em arquivo");
const QString kFolderCaption = QStringLiteral("Pasta do tráfego");
} // namespace

// The recorder is made on the first call, over the traffic of Serial, and kept. Connecting inside
// the branch attaches the failure handler once, however often this is called.
trafficfile::Recorder &TForm1::trafficRecorder() {
    if (!m_trafficRecorder) {
        m_trafficRecorder = std::make_unique<trafficfile::Recorder>(Serial->traffic());
        // The choice in Config.ini stays: the next start tries again.
        connect(m_trafficRecorder.get(), &trafficfile::Recorder::failed, this,
                [this](const QString &message) {
                    GravarTrafego1->setChecked(false);
                    m_dialogs->notice(message, kCaption, QMessageBox::Critical);
                });
    }
    return *m_trafficRecorder;
}

// Asking for a mark does not create the recorder: before the first use of trafficRecorder() the
// answer is an empty string.
QString TForm1::trafficMark() {
    return m_trafficRecorder ? m_trafficRecorder->mark() : QString();
}

// Runs from FormActivate, and resumes a recording only when the stored choice is on and names a
// folder. The box is checked after start() succeeds; on failure Config.ini is left alone.
void TForm1::readTrafficFileChoice() {
    const trafficsettings::TrafficFile choice = trafficsettings::read(m_configPath);
    if (!choice.on || choice.folder.isEmpty())
        return;
    QString why;
    if (!trafficRecorder().start(choice.folder, choice.limitBytes(), &why)) {
        m_dialogs->notice(QStringLiteral("Não foi possível gravar o tráfego: ") + why +
                              QStringLiteral(". Escolha outra pasta em \"Pasta do tráfego…\"."),
                          kCaption, QMessageBox::Warning);
        return;
    }
    GravarTrafego1->setChecked(true);
}

void TForm1::keepTrafficFileChoice(bool on, const QString &folder) {
    // The stored choice is read first and two fields replaced, so the size limit goes back as it
    // was.
    trafficsettings::TrafficFile choice = trafficsettings::read(m_configPath);
    choice.on = on;
    choice.folder = folder;
    try {
        trafficsettings::write(m_configPath, choice);
    } catch (const EIniFileException &error) {
        m_dialogs->message(QStringLiteral("A escolha não foi guardada: ") +
                               QString::fromStdString(error.what()),
                           kCaption, QMessageBox::Warning);
    }
}

void TForm1::GravarTrafego1Click() {
    const trafficsettings::TrafficFile choice = trafficsettings::read(m_configPath);
    // The box already shows the new state here: unchecked means the operator has just turned the
    // recording off.
    if (!GravarTrafego1->isChecked()) {
        trafficRecorder().stop();
        keepTrafficFileChoice(false, choice.folder);
        return;
    }
    QString folder = choice.folder;
    if (folder.isEmpty()) {
        folder = QDir::cleanPath(m_dialogs->folderName(kFolderCaption, QString()));
        // A cancelled dialog gives no folder. The box is unchecked then, so that it does not show
        // a recording that never began.
        if (folder.isEmpty() || folder == u'.') {
            GravarTrafego1->setChecked(false);
            return;
        }
    }
    QString why;
    if (!trafficRecorder().start(folder, choice.limitBytes(), &why)) {
        GravarTrafego1->setChecked(false);
        m_dialogs->message(QStringLiteral("Não foi possível gravar o tráfego: ") + why +
                               QStringLiteral(". Escolha outra pasta em \"Pasta do tráfego…\"."),
                           kCaption, QMessageBox::Warning);
        // The folder is stored although it failed, with the choice off. The next click tries it
        // again without asking, until another is picked.
        keepTrafficFileChoice(false, folder);
        return;
    }
    keepTrafficFileChoice(true, folder);
}

void TForm1::PastaTrafego1Click() {
    const trafficsettings::TrafficFile choice = trafficsettings::read(m_configPath);
    const QString chosen = m_dialogs->folderName(kFolderCaption, choice.folder);
    if (chosen.isEmpty())
        return;
    const QString folder = QDir::cleanPath(chosen);
    bool on = GravarTrafego1->isChecked();
    if (on) {
        // From now on in the new folder.
        QString why;
        // If the new folder is refused, the box goes off and the folder is still stored, with the
        // choice off.
        if (!trafficRecorder().start(folder, choice.limitBytes(), &why)) {
            GravarTrafego1->setChecked(false);
            on = false;
            m_dialogs->message(QStringLiteral("Não foi possível gravar o tráfego: ") + why + u'.',
                               kCaption, QMessageBox::Warning);
        }
    }
    keepTrafficFileChoice(on, folder);
}
