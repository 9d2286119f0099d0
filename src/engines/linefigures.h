#pragma once
// Small figures and words the engines' results share.
#include "serial/comport.h"

#include <QString>

namespace engines {

// 1, 1.5 or 2: the stop bits of the frame, as the rate's bytes per second count them.
inline double stopBitsOf(const TComPort::Settings &s) {
    return s.stopBits == TComPort::sbOneStopBit     ? 1.0
           : s.stopBits == TComPort::sbOne5StopBits ? 1.5
                                                    : 2.0;
}

// "1 perdido", "3 perdidos".
inline QString plural(qint64 n, const char *one, const char *many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace engines
