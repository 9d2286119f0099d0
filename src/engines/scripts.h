#pragma once
// The test scripts of the folder "Roteiros" beside Config.ini.
#include "core/roteiro.h"

#include <QList>
#include <QString>

namespace engines {

// Every *.txt of the folder, by name: the script or what is wrong with the file. A script
// whose name an earlier file (or a built-in script) already has is an error. No folder: no
// scripts.
QList<roteiro::ScriptOrError> loadScripts(const QString &folder);
// Files larger than this are not read.
constexpr qint64 kMaxScriptBytes = 1 << 20;

} // namespace engines
