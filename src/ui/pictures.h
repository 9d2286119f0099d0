#pragma once
// The program's pictures (the menu's, the window's icon) from their resources.
#include <QIcon>
#include <QString>

// Where Qt draws SVG the picture is drawn at each size when that size is first shown, so the
// start of the program pays nothing for it; elsewhere the resource is taken as it is.
QIcon drawnPicture(const QString &resource);
