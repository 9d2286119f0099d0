#pragma once
// The keyboard step of the guided test for an RS-232 terminal: a picture of the ABNT2 keyboard
// in which each key stays lit once its code has arrived. What was seen is the session's
// (engines/keyboardsession.h); the view draws it. The echo goes on elsewhere as always.
#include "core/keyboard.h"
#include "engines/keyboardsession.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QListWidget;

class KeyboardView : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardView(QWidget *parent = nullptr);

    // Draws that session from now on (an engine's); null: its own again.
    void setSession(engines::KeyboardSession *session);
    engines::KeyboardSession *session() const { return m_session; }

    // Lights a key of keyboard::allKeyIds(); any other id is ignored.
    void press(const QString &keyId) { m_session->press(keyId); }
    // What the terminal sent, in chunks as they came. After 100 ms without a chunk, what waits
    // (a lone ESC, an unfinished sequence) is settled.
    void feed(const QByteArray &received) { m_session->feed(received); }
    // Settles at once what feed() would settle after the silence.
    void flushPending() { m_session->flushPending(); }
    void reset() { m_session->reset(); }

    // In layout order; together they are keyboard::allKeyIds().
    QStringList seen() const { return m_session->seen(); }
    QStringList notSeen() const { return m_session->notSeen(); }
    // Each code no key explains, once, in the order they first came ("1B 5B 39 39 7E").
    QStringList unknownCodes() const { return m_session->unknownCodes(); }

    // Where a key is painted, in the widget's coordinates (empty for an unknown id).
    QRectF keyRect(const QString &keyId) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void touched();
    // Key units to pixels: the scale and the top-left corner of the picture.
    double unit() const;
    QPointF origin() const;

    engines::KeyboardSession m_own;
    engines::KeyboardSession *m_session = &m_own;
    QMetaObject::Connection m_watch;
};

// The view with the list of the codes no key explains beneath it.
class KeyboardStep : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardStep(QWidget *parent = nullptr);

    KeyboardView *view() const { return m_view; }
    QListWidget *unknownList() const { return m_list; }
    void feed(const QByteArray &received) { m_view->feed(received); }
    void reset() { m_view->reset(); }

private:
    void showUnknown();

    KeyboardView *m_view;
    QListWidget *m_list;
};
