#pragma once
// The window's choices as values, turned into the settings the next open applies.
#include "core/linevalues.h"
#include "serial/comport.h"

#include <QString>
#include <optional>

struct LineChoice {
    QString port;            // as typed or chosen; empty opens COM1
    std::optional<int> rate; // nothing when no rate item is selected; line::kCustomRate
    qint32 customRate = 0;   // the rate "Customizado" stands for
    int dataBits = 8;        // 7 or 8 are applied; any other number keeps the last
    std::optional<line::Parity> parity;
    std::optional<line::FlowControl> flow;
};

// A choice with nothing selected keeps the current value: the port keeps what it last had.
TComPort::Settings lineSettings(TComPort::Settings current, const LineChoice &choice);
