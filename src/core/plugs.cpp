/*
 * Holds the wiring of each plug as links from an output to its inputs, with the name and key it
 * goes by. fromKey() searches all(), and sharedNote() reads links(). A new plug must therefore be
 * added to all(), or its stored key falls back to `otherwise`, and to the switches.
 */
#include "core/plugs.h"

namespace plugs {

QList<Plug> all() {
    return {Plug::Db9, Plug::Db9RiFromRts, Plug::Db9Ri, Plug::Db25, Plug::TwoPorts};
}

QString name(Plug plug) {
    switch (plug) {
    case Plug::Db9:
        return QStringLiteral("DB-9: 2–3, 7–8, 1–4–6");
    case Plug::Db9RiFromRts:
        return QStringLiteral("DB-9: 2–3, 7–8–9, 1–4–6 (RI do RTS)");
    case Plug::Db9Ri:
        return QStringLiteral("DB-9: 2–3, 7–8, 1–4–6–9");
    case Plug::Db25:
        return QStringLiteral("DB-25: 2–3, 4–5, 6–8–20");
    case Plug::TwoPorts:
        return QStringLiteral("Duas portas (cabo null-modem)");
    }
    return {};
}

QString key(Plug plug) {
    switch (plug) {
    case Plug::Db9:
        return QStringLiteral("db9");
    case Plug::Db9RiFromRts:
        return QStringLiteral("db9-ri-rts");
    case Plug::Db9Ri:
        return QStringLiteral("db9-ri-dtr");
    case Plug::Db25:
        return QStringLiteral("db25");
    case Plug::TwoPorts:
        return QStringLiteral("duas-portas");
    }
    return {};
}

Plug fromKey(const QString &text, Plug otherwise) {
    // Only the text is trimmed and lowered, so key() must return lower case. " DB25 " finds Db25;
    // an unknown or empty text gives `otherwise`.
    for (const Plug plug : all())
        if (key(plug) == text.trimmed().toLower())
            return plug;
    return otherwise;
}

QList<Link> links(Plug plug) {
    const QString rts = QStringLiteral("RTS"), dtr = QStringLiteral("DTR");
    const QString cts = QStringLiteral("CTS"), dsr = QStringLiteral("DSR"),
                  dcd = QStringLiteral("DCD"), ri = QStringLiteral("RI");
    switch (plug) {
    case Plug::Db9RiFromRts:
        return {{rts, {cts, ri}}, {dtr, {dsr, dcd}}};
    case Plug::Db9Ri:
        return {{rts, {cts}}, {dtr, {dsr, dcd, ri}}};
    case Plug::Db9:
    case Plug::Db25:
    case Plug::TwoPorts:
        break;
    }
    return {{rts, {cts}}, {dtr, {dsr, dcd}}};
}

QString sharedNote(Plug plug, const QString &output) {
    // links() ties DSR and DCD to DTR here too, but the note would recommend the very test in use.
    if (plug == Plug::TwoPorts)
        return {};
    for (const Link &link : links(plug)) {
        if (link.output != output || link.inputs.size() < 2)
            continue;
        QStringList inputs = link.inputs;
        // The last input is split off for the "e": DSR, DCD, RI becomes "DSR, DCD e RI". The size
        // check above keeps takeLast() off an empty list.
        const QString last = inputs.takeLast();
        return QStringLiteral("%1 e %2 estão ligados ao mesmo %3 neste conector: não se "
                              "distinguem um do outro. O teste com \"Duas portas\" os distingue.")
            .arg(inputs.join(QStringLiteral(", ")), last, output);
    }
    return {};
}

} // namespace plugs
