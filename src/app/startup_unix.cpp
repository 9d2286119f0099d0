// Fontconfig reads its configuration and caches the first time a font is looked up, which Qt
// does only when the window measures its first label, milliseconds into the start. Done here,
// it overlaps Qt's connection to the display instead. The window waits for it
// (applicationMade()): two first lookups at once would each load the whole configuration.
#include "app/startup.h"

#include <fontconfig/fontconfig.h>

EarlyStart::EarlyStart() : m_work([] { FcInit(); }) {}
