/*
 * Records which keys have been seen, from received bytes or from press(), and which codes were not
 * recognised. feed() hands the bytes to the decoder and take() sorts the events that come out; a
 * sequence left unfinished is released by the timer or by an outside call to flushPending().
 * changed() is sent when something new is recorded and on each reset.
 */
#include "engines/keyboardsession.h"

namespace engines {

namespace {
// Silence after which an unfinished sequence is taken as it stands.
constexpr int kFlushMs = 100;
}

KeyboardSession::KeyboardSession(QObject *parent) : QObject(parent) {
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, &KeyboardSession::flushPending);
}

void KeyboardSession::press(const QString &keyId) {
    // Ids outside the known list are refused, so seen() and notSeen() stay complementary.
    if (m_seen.contains(keyId) || !keyboard::allKeyIds().contains(keyId))
        return;
    m_seen.insert(keyId);
    emit changed();
}

void KeyboardSession::feed(const QByteArray &received) {
    take(m_decoder.feed(received));
    if (m_decoder.pending())
        m_flush.start(); // restarts: the silence counts from the last chunk
    else
        m_flush.stop();
}

void KeyboardSession::flushPending() {
    m_flush.stop();
    take(m_decoder.flush());
}

void KeyboardSession::reset() {
    m_flush.stop();
    m_decoder.reset();
    m_seen.clear();
    m_unknown.clear();
    emit changed();
}

void KeyboardSession::take(const QList<keyboard::Event> &events) {
    bool any = false;
    for (const keyboard::Event &event : events) {
        if (event.known) {
            if (!m_seen.contains(event.keyId)) {
                m_seen.insert(event.keyId);
                any = true;
            }
            continue;
        }
        const QString code = keyboard::hexText(event.code);
        // Each unknown code is kept once, in order of first arrival.
        if (!m_unknown.contains(code)) {
            m_unknown.append(code);
            any = true;
        }
    }
    if (any)
        emit changed();
}

QStringList KeyboardSession::seen() const {
    QStringList ids;
    // The result follows the order of allKeyIds(), not the order of pressing.
    for (const QString &id : keyboard::allKeyIds()) {
        if (m_seen.contains(id))
            ids.append(id);
    }
    return ids;
}

QStringList KeyboardSession::notSeen() const {
    QStringList ids;
    for (const QString &id : keyboard::allKeyIds()) {
        if (!m_seen.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace engines
