#pragma once
#include <QString>

// The device a typed port name opens on this system, one source file per OS.
// Linux: "COMn" in any case is /dev/ttyS(n-1), as Wine maps them; a name with a slash is a
// path and stands as it is; any other name lies under /dev.
// Windows: a name is opened in the device namespace (\\.\COM12), so that ports above COM9 open.
QString devicePathForPortName(const QString &name);
