#pragma once
// The menu's pictures from their resources.
#include <QIcon>
#include <QString>

// The picture held as PNG at `resource` and, for screens with twice the pixels, at
// `resource`@2x. It is read when first shown, so the start of the program pays nothing for it.
QIcon menuPicture(const QString &resource);

// Reads a PNG picture; a null image when it cannot be read. Qt would otherwise first ask every
// image-format plugin whether it knows the picture, which loads them all.
QImage readPng(const QString &resource);
