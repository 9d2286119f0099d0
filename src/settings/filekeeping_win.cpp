/*
 * Leaves the replacement file that IniFile::updateFile() opens with the owner and permissions the
 * system gave it.
 */
#include "settings/filekeeping.h"

void keepOwnerAndMode(int, const QString &) {}
