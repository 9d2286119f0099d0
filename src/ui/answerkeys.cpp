#include "ui/answerkeys.h"

#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace {
bool modifierOnly(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}
} // namespace

AnswerKeys::AnswerKeys(QWidget *window) : QObject(window), m_window(window) {
    m_wait.setSingleShot(true);
    m_wait.setInterval(kGapMs);
    // Never early: a key right after the answer must not count as typing on with the letter.
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, [this] {
        const std::function<void()> act = std::exchange(m_pending, nullptr);
        if (act)
            act();
    });
    window->installEventFilter(this);
}

void AnswerKeys::add(Qt::Key key, std::function<void()> act) {
    m_keys.append({key, std::move(act)});
}

void AnswerKeys::watchButton(QWidget *button) {
    button->installEventFilter(this);
}

bool AnswerKeys::typing(bool character) {
    const bool close = m_last.isValid() && m_last.elapsed() < kGapMs;
    // Enter and Space end typing or press a button; two presses in a row are no word.
    if (character)
        m_last.start();
    if (close || m_wait.isActive()) {
        // The letter waiting was the start of a word.
        m_wait.stop();
        m_pending = nullptr;
        return true;
    }
    return false;
}

bool AnswerKeys::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (modifierOnly(key->key()))
        return false;
    if (watched != m_window) {
        // A button: only its Space, which it keeps for itself; the rest reaches the window.
        if (key->key() != Qt::Key_Space)
            return false;
        if (event->type() == QEvent::KeyRelease)
            return std::exchange(m_spaceDropped, false);
        m_spaceDropped = key->isAutoRepeat() ? m_spaceDropped : typing(false);
        return m_spaceDropped;
    }
    if (event->type() == QEvent::KeyRelease)
        return false;
    const bool shiftOnly = (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    for (const auto &[letter, act] : std::as_const(m_keys)) {
        if (key->key() != letter || !shiftOnly)
            continue;
        // A held key repeats: typing, never a second answer.
        if (!typing() && !key->isAutoRepeat()) {
            m_pending = act;
            m_wait.start();
        }
        return true;
    }
    // Anything else typed cancels a letter waiting, and Enter within typing presses nothing.
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool within = typing(!enter);
    return within && enter;
}
