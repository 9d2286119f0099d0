#pragma once
// Two complete sets of settings that the writer process stores one after the other.
#include "settings/settings.h"

inline StoredSettings writerVersion(int which) {
    StoredSettings settings;
    if (which == 0) {
        settings.tipo = 1;
        settings.porta = QStringLiteral("COM3");
        settings.baud = 2;
        settings.nbits = QStringLiteral("7");
    } else {
        settings.tipo = 3;
        settings.porta = QStringLiteral("/dev/ttyUSB0");
        settings.baud = 6;
        settings.paridade = 2;
        settings.controle = 1;
    }
    return settings;
}
