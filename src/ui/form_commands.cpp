// Test commands: the bytes each test control writes.
#include "ui/uSerial.h"

void TForm1::btMsgClick() {}
void TForm1::btSerialClick() {}
void TForm1::btParalelaClick() {}
void TForm1::btApagaTelaClick() {}
void TForm1::btBackLightClick() {}
void TForm1::rgModoClick() {}
void TForm1::rgVGAClick() {}
