// Settings file: the controls to and from Config.ini.
#include "ui/uSerial.h"

#include "settings/settings.h"

void TForm1::ArquivoConfig(bool Gravar) {
    if (Gravar) {
        StoredSettings settings;
        settings.tipo = rgTipo->itemIndex();
        settings.porta = cbPorta->text();
        settings.baud = cbBaud->itemIndex();
        settings.paridade = cbParidade->itemIndex();
        settings.nbits = edNbit->text();
        settings.controle = rgControle->itemIndex();
        writeSettings(configPath(), settings);
        // A file that never had the choice keeps its lines as they were.
        if (ReconectarAutomaticamente1->isChecked() != readAutoReconnect(configPath()))
            writeAutoReconnect(configPath(), ReconectarAutomaticamente1->isChecked());
        if (BaudCustomizado != readCustomRate(configPath()))
            writeCustomRate(configPath(), BaudCustomizado);
        return;
    }
    const StoredSettings settings = readSettings(configPath());
    const int port = cbPorta->findText(settings.porta, Qt::MatchFixedString);
    if (port >= 0)
        cbPorta->setItemIndex(port);
    else
        cbPorta->setText(settings.porta);
    // A new type runs rgTipoClick, which selects the type's baud rate; the stored rate follows.
    rgTipo->setItemIndex(settings.tipo);
    cbBaud->setItemIndex(settings.baud);
    cbParidade->setItemIndex(settings.paridade);
    edNbit->setText(settings.nbits);
    rgControle->setItemIndex(settings.controle);
    ReconectarAutomaticamente1->setChecked(readAutoReconnect(configPath()));
    BaudCustomizado = readCustomRate(configPath());
}

void TForm1::FormActivate() {
    ArquivoConfig(false);
    readTrafficFileChoice();
}
void TForm1::FormDestroy() {
    ArquivoConfig(true);
}
