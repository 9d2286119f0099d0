#pragma once
// What an engine needs of the bench's main window: its port and line, a test control sent as
// its button sends it, and the port lent for a while (closed as "Desconectar" closes it, then
// connected again). The window implements it; tests put a stand-in over a pseudo-terminal.
#include "core/equipment.h"
#include "serial/comport.h"

#include <QString>

namespace engines {

class Bench {
public:
    virtual ~Bench() = default;

    // The connection of the window, open or not.
    virtual TComPort &port() = 0;
    // The port's name as the operator chose it.
    virtual QString portName() const = 0;
    // The settings a test of the line opens it with: the port's, as chosen in the window.
    virtual TComPort::Settings lineSettings() const = 0;
    // Sends as the control's button does (its bytes, its caption's change); may raise EError.
    virtual void sendTestControl(equipment::Control control, int item, const QString &source) = 0;
    // Connects as "Conectar" does, with its messages; the port says whether it worked.
    virtual void connectPort() = 0;
    // Lets the port go as "Desconectar" does, so that a test opens it itself...
    virtual void lendPort() = 0;
    // ...and takes it again afterwards, as "Conectar" does.
    virtual void takePortBack() = 0;
    // The adapter behind a port ("FTDI FT232R USB UART"), and its serial number; empty when
    // unknown.
    virtual QString portDescription(const QString &port) const = 0;
    virtual QString adapterSerial(const QString &port) const = 0;
    // "<file>, 14:03:22.517": the traffic file that holds the lines of this moment and the
    // time of day, while the traffic is written to a file; empty otherwise.
    virtual QString trafficMark() { return {}; }
};

} // namespace engines
