// Pictures where Qt has no SVG module: the resource holds a picture Qt reads itself.
#include "ui/pictures.h"

QIcon drawnPicture(const QString &resource) {
    return QIcon(resource);
}
