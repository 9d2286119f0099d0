#pragma once
// The loopback plugs a bench may have, and what each joins: the control lines' rows of a
// self-test expect what the plug fitted joins, so a line that "does not follow" is the
// adapter's fault and not the plug's.
#include <QList>
#include <QString>
#include <QStringList>

namespace plugs {

enum class Plug {
    Db9,          // DB-9: 2–3, 7–8, 1–4–6
    Db9RiFromRts, // DB-9: 2–3, 7–8–9, 1–4–6
    Db9Ri,        // DB-9: 2–3, 7–8, 1–4–6–9
    Db25,         // DB-25: 2–3, 4–5, 6–8–20
    TwoPorts,     // two ports, a null-modem cable between them
};

QList<Plug> all();
// As the window offers it: "DB-9: 2–3, 7–8, 1–4–6".
QString name(Plug plug);
// The key kept in Config.ini.
QString key(Plug plug);
Plug fromKey(const QString &key, Plug otherwise = Plug::Db9);

// An output and the inputs the plug (or the cable) ties to it.
struct Link {
    QString output;
    QStringList inputs;
};
QList<Link> links(Plug plug);

// The inputs a plug ties to one output cannot be told apart: a wire broken to one of them
// and the other's wire crossed look alike. The note says so, naming them, or is empty.
QString sharedNote(Plug plug, const QString &output);

} // namespace plugs
