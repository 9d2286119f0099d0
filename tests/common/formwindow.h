#pragma once
// The main window in a test: a scripted port list, recorded message boxes and a settings file
// of its own, driven as the operator drives it; connected to a pseudo-terminal as the operator
// connects it.
#include "common/fakes.h"
#include "common/pty.h"
#include "ui/uSerial.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <memory>

struct FormWindow {
    // The ports the system lists (the failAt-th one fails to be read), with their descriptions
    // by position, and where adapters are watched for (default: the system's).
    explicit FormWindow(QStringList ports = {}, int failAt = -1, QStringList descriptions = {},
                        AdapterWatch::Roots adapterRoots = {}) {
        auto source = std::make_unique<ScriptedPorts>(std::move(ports), failAt);
        source->descriptions = std::move(descriptions);
        portSource = source.get();
        FormEnvironment environment;
        environment.ports = std::move(source);
        environment.dialogs = dialogs;
        environment.configPath = dir.filePath(QStringLiteral("Config.ini"));
        environment.adapterRoots = std::move(adapterRoots);
        form = std::make_unique<TForm1>(std::move(environment));
        form->show();
    }
    bool connected() const {
        return form->btInicia->text() == QStringLiteral("Desconectar") && form->Serial->connected();
    }
    // The port typed and "Conectar" clicked, with the equipment type as it is.
    bool connectTo(const PseudoTerminal &pty) {
        form->cbPorta->setText(pty.slavePath());
        form->btInicia->click();
        return connected();
    }
    bool connectTo(const PseudoTerminal &pty, int type) {
        form->rgTipo->setItemIndex(type);
        return connectTo(pty);
    }
    void disconnect() {
        if (form->btInicia->text() == QStringLiteral("Desconectar"))
            form->btInicia->click();
    }
    // Picks an equipment type as the operator does: a click on its item.
    void chooseType(int type) {
        static_cast<QRadioButton *>(form->rgTipo->itemWidget(type))->click();
    }
    // The operator picks an item of the baud list.
    void chooseBaud(int index) {
        form->cbBaud->setCurrentIndex(index);
        emit form->cbBaud->activated(index);
    }
    // A radio item chosen as the operator would when the group is on show, from code (which
    // raises the same click) when the layout of the equipment type hides it.
    static void choose(TRadioGroup *group, int item) {
        if (group->isVisible())
            static_cast<QAbstractButton *>(group->itemWidget(item))->click();
        else
            group->setItemIndex(item);
    }

    QTemporaryDir dir;
    ScriptedPorts *portSource = nullptr;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::unique_ptr<TForm1> form;
};
