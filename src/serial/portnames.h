#pragma once
#include <QString>

// The device a typed port name opens: "COMn" in any case is /dev/ttyS(n-1), as Wine maps
// them; a name with a slash is a path and stands as it is; any other name lies under /dev.
QString devicePathForPortName(const QString &name);
