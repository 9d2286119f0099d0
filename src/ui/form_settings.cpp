// Settings file.
#include "ui/uSerial.h"

void TForm1::ArquivoConfig(bool) {}
void TForm1::FormActivate() { ArquivoConfig(false); }
void TForm1::FormDestroy() { ArquivoConfig(true); }
