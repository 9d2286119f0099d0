// Port list: refilled from the system's port source at start and whenever the list opens.
#include "ui/uSerial.h"

#include "serial/portsource.h"

void TForm1::ListaPortas() {
    cbPorta->setText(QString());
    cbPorta->clear();
    // Names appended before a failure stay; the error ends the caller.
    m_ports->listPorts([this](const std::string &name) {
        cbPorta->addItem(QString::fromStdString(name));
        cbPorta->setItemIndex(-1);
    });
}

void TForm1::cbPortaDropDown() {
    ListaPortas();
}
