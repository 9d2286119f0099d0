#pragma once
// What a replaced settings file keeps of the one it replaces, one source file per OS.
#include <QString>

// The new file (open as fd) takes the place of the old one at path, so it takes its owner,
// group and mode too: a run as root must not leave the user a file of root's. Another user
// cannot give a file away; the group and the mode are still kept where the system allows.
// Nothing to keep where the file system has no owners and modes (Windows).
void keepOwnerAndMode(int fd, const QString &path);
