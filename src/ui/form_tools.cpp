// Tools menu.
#include "ui/uSerial.h"

void TForm1::Explorar1Click() {}
void TForm1::GerenciadorDispositivo1Click() {}
void TForm1::ListaCOM1Click() {}
