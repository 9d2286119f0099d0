#pragma once
// The keyboard step's state: what the terminal sent, decoded into keys seen and codes no key
// explains. The keyboard picture of the window only draws it.
#include "core/keyboard.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace engines {

class KeyboardSession : public QObject {
    Q_OBJECT
public:
    explicit KeyboardSession(QObject *parent = nullptr);

    // Marks a key of keyboard::allKeyIds() seen; any other id is ignored.
    void press(const QString &keyId);
    // What the terminal sent, in chunks as they came. After 100 ms without a chunk, what waits
    // (a lone ESC, an unfinished sequence) is settled.
    void feed(const QByteArray &received);
    // Settles at once what feed() would settle after the silence.
    void flushPending();
    void reset();

    bool isSeen(const QString &keyId) const { return m_seen.contains(keyId); }
    // In layout order; together they are keyboard::allKeyIds().
    QStringList seen() const;
    QStringList notSeen() const;
    // Each code no key explains, once, in the order they first came ("1B 5B 39 39 7E").
    QStringList unknownCodes() const { return m_unknown; }

signals:
    void changed();

private:
    void take(const QList<keyboard::Event> &events);

    keyboard::Decoder m_decoder;
    QSet<QString> m_seen;
    QStringList m_unknown;
    QTimer m_flush;
};

} // namespace engines
