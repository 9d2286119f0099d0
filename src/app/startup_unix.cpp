// Fontconfig reads its configuration and caches the first time a font is looked up, which Qt
// does only when the window measures its first label, milliseconds into the start. Done here,
// it overlaps Qt's connection to the display instead. The window waits for it
// (applicationMade()): two first lookups at once would each load the whole configuration.
#include "app/startup.h"

#include <QDBusConnection>

#include <fontconfig/fontconfig.h>

EarlyStart::EarlyStart() : m_work([] { FcInit(); }) {}

// Qt's accessibility connects to the session bus when the window sets its first text, and
// waits for it: a round trip to the bus, or, where there is none, libdbus trying to start one
// (several milliseconds). Connected here, the window loads its fonts meanwhile; the connection
// is Qt's one for the whole program, whichever thread asked first.
void EarlyStart::startSystemWork() {
    m_system = std::thread([] { QDBusConnection::sessionBus(); });
}
