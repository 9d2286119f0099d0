// Windows gives Qt its fonts without a configuration to read first: nothing to start early.
#include "app/startup.h"

EarlyStart::EarlyStart() = default;
