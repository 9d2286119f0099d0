#pragma once
// The COM ports the Wine harness put on pseudo-terminals (run_qtest.py --pty-port and its
// kin), in the order given; COM5 and COM6 when run by hand.
#include <QString>
#include <QStringList>
#include <QtGlobal>

inline QStringList mappedPorts() {
    QStringList ports =
        qEnvironmentVariable("TESTESERIAL_TEST_PORTS").split(u',', Qt::SkipEmptyParts);
    if (ports.isEmpty())
        ports = {QStringLiteral("COM5"), QStringLiteral("COM6")};
    return ports;
}
