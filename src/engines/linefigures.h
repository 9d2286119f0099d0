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

// The frame as the reports write it: "8N1", "7E2" (1.5 stop bits read as 1).
inline QString frameText(const TComPort::Settings &s) {
    return QStringLiteral("%1%2%3")
        .arg(5 + int(s.dataBits))
        .arg(QChar(u"NOEMS"[int(s.parity)]))
        .arg(s.stopBits == TComPort::sbTwoStopBits ? 2 : 1);
}

// "1 perdido", "3 perdidos".
inline QString plural(qint64 n, const char *one, const char *many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace engines
