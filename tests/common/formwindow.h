#pragma once
// The main window in a test: a scripted port list, recorded message boxes and a settings file
// of its own, connected to a pseudo-terminal as the operator connects it.
#include "common/fakes.h"
#include "common/pty.h"
#include "ui/uSerial.h"

#include <QAbstractButton>
#include <QTemporaryDir>

#include <memory>

struct FormWindow {
    QTemporaryDir dir;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::unique_ptr<TForm1> form;

    FormWindow() {
        FormEnvironment environment;
        environment.ports = std::make_unique<ScriptedPorts>();
        environment.dialogs = dialogs;
        environment.configPath = dir.filePath(QStringLiteral("Config.ini"));
        form = std::make_unique<TForm1>(std::move(environment));
        form->show();
    }
    bool connected() const {
        return form->btInicia->text() == QStringLiteral("Desconectar") && form->Serial->connected();
    }
    bool connectTo(const PseudoTerminal &pty, int type) {
        form->rgTipo->setItemIndex(type);
        form->cbPorta->setText(pty.slavePath());
        form->btInicia->click();
        return connected();
    }
    void disconnect() {
        if (form->btInicia->text() == QStringLiteral("Desconectar"))
            form->btInicia->click();
    }
    // A radio item chosen as the operator would when the group is on show, from code (which
    // raises the same click) when the layout of the equipment type hides it.
    static void choose(TRadioGroup *group, int item) {
        if (group->isVisible())
            static_cast<QAbstractButton *>(group->itemWidget(item))->click();
        else
            group->setItemIndex(item);
    }
};
