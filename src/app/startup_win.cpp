// Windows gives Qt its fonts without a configuration to read first, and Qt asks no session bus
// there: nothing of the system's to start early.
#include "app/startup.h"

EarlyStart::EarlyStart() = default;

void EarlyStart::startSystemWork() {}
