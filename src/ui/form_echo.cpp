// Terminal echo.
#include "ui/uSerial.h"

void TForm1::SerialRxChar(int) {}
