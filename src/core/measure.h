#pragma once
// Measured steps: a value taken out of the equipment's answer by a regular expression with one
// group, checked against the text expected or a low and a high limit. And a unit's serial
// number against the pattern its script gives.
#include "core/guided.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace measure {

struct Found {
    guided::Measurement measurement;
    qsizetype end = 0; // where the match ended in what was received
};

// The Measure action's pattern in what came in (read as Windows-1252) at or after `from`;
// nothing until it is there.
std::optional<Found> find(const guided::Action &action, const QByteArray &received,
                          qsizetype from = 0);
// The Measure action's result when its time ran out with no answer.
guided::Measurement missing(const guided::Action &action);

// "12.5" or "12,5"; nothing for any other text.
std::optional<double> number(const QString &text);

// "Versão do firmware: 2.14, esperado 2.14", "Tensão: 13.1, fora dos limites 11.5 a 12.5",
// "Tensão: sem resposta, limites 11.5 a 12.5".
QString text(const guided::Measurement &measurement);

// Why a serial number is refused by the script's pattern; empty when it matches (or the script
// has none). The whole number must match.
QString serialRefusal(const guided::Script &script, const QString &serial);

} // namespace measure
