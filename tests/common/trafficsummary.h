#pragma once
// The traffic monitor's entries in a few words, for comparing whole sequences in tests:
// "TX Limpa Display: 1B 41", "RX: 41", "-- Desconectado", "!! …".
#include "core/traffic.h"
#include "core/trafficlog.h"

#include <QStringList>

inline QString spaced(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

inline QString summary(const traffic::Entry &e) {
    switch (e.kind) {
    case traffic::Entry::Sent:
        return QStringLiteral("TX ") + e.text + QStringLiteral(": ") + spaced(e.bytes);
    case traffic::Entry::Received:
        return QStringLiteral("RX: ") + spaced(e.bytes);
    case traffic::Entry::Note:
        return QStringLiteral("-- ") + e.text;
    case traffic::Entry::Failure:
        break;
    }
    return QStringLiteral("!! ") + e.text;
}

inline QStringList summaries(const traffic::Log &log, qint64 from = 0) {
    QStringList out;
    for (qint64 n = qMax(from, log.firstNumber()); n < log.endNumber(); ++n)
        out << summary(log.at(n));
    return out;
}
