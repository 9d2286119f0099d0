/*
 * Words the difference between two readings of a port's input lines or error counts. The functions
 * keep no state: the caller holds the earlier reading and passes it with the new one, and equal
 * readings give an empty list.
 */
#include "core/modemlines.h"

namespace modemlines {

QString stateText(bool on) {
    return on ? QStringLiteral("ligado") : QStringLiteral("desligado");
}

QStringList changeTexts(const ModemStatus &before, const ModemStatus &now) {
    QStringList texts;
    const auto add = [&](const char *name, bool was, bool is) {
        // Only the two readings are compared: a line that went on and off again between them adds
        // nothing.
        if (was != is)
            texts << QLatin1String(name) + u' ' + stateText(is);
    };
    add("CTS", before.cts, now.cts);
    add("DSR", before.dsr, now.dsr);
    add("DCD", before.dcd, now.dcd);
    add("RI", before.ri, now.ri);
    return texts;
}

QString outputText(const QString &line, bool on) {
    return line + u' ' + stateText(on);
}

QString breakSentText() {
    return QStringLiteral("Break enviado");
}

QStringList errorTexts(const LineErrors &before, const LineErrors &now) {
    QStringList texts;
    // Counters only grow while a port is open; one that went back (a driver reset) says
    // nothing new.
    const auto add = [&](const QString &name, qint64 was, qint64 is) {
        // The text carries the growth, not the total: 2 then 5 gives "(3)".
        if (is > was)
            texts << QStringLiteral("%1 (%2)").arg(name).arg(is - was);
    };
    add(QStringLiteral("Erro de enquadramento"), before.frame, now.frame);
    add(QStringLiteral("Erro de paridade"), before.parity, now.parity);
    add(QStringLiteral("Perda por transbordamento"), before.overrun, now.overrun);
    add(QStringLiteral("Break recebido"), before.breaks, now.breaks);
    return texts;
}

QString noModemLinesText() {
    return QStringLiteral("sem linhas de modem");
}

} // namespace modemlines
