#pragma once
// The Portuguese line the window puts before the system's text when something fails: what
// happened and what to do. UTF-8; plain C++ so that the Windows-only files can use it.
#include "core/errors.h"

#include <string>

namespace failure {

// The settings a port can refuse, as the lines below name them.
std::string rateSetting(long long rate);             // "velocidade de 250000 bits/s"
std::string frameSetting(int dataBits, char parity); // 'N', 'E', 'O', 'M', 'S'
std::string flowSetting();                           // "controle de fluxo"

// "Erro de abertura": the line that follows the window's two lines, and the system's text
// below it, for a port held by another program or a setting it refused; empty for the other
// causes (a missing port is what the two lines already say).
std::string openFailureLines(const EComPort &error);

// The standard error box of a failure while connected: the device-lost text starts with
// its Portuguese line; any other failure keeps its text alone. With reconnectsByItself (the
// window waits for the device, "Reconectar automaticamente") no click is asked for.
std::string eventErrorText(const EError &error, bool reconnectsByItself = false);

// "Limpa Lista COM" without administrator rights, the system's text below.
std::string comDatabaseRefused(const std::string &systemText);

// Saving the monitor's lines on a full disk: what follows "Não foi possível salvar ... em X".
std::string diskFull();

} // namespace failure
