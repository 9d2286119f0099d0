#pragma once
// The letters that answer a step (P, F, R, U, C) while no text field has the focus. A letter
// answers only when typed alone: a word typed by mistake or a barcode scanned while a button
// has the focus answers nothing. A scanner types its characters 5 to 20 ms apart and then
// Enter; a technician answering leaves a pause before and after the key.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

class AnswerKeys : public QObject {
    Q_OBJECT
public:
    // Keys closer together than this are typing, not an answer.
    static constexpr int kGapMs = 300;

    // Watches the keys that reach window (those its focused control leaves unused). Made after
    // the window's EnterPressesButton, so that Enter within typing presses nothing.
    explicit AnswerKeys(QWidget *window);
    // The letter, with or without Shift, gives act once no other key follows within kGapMs.
    void add(Qt::Key key, std::function<void()> act);
    // A button whose Space would press it: within typing the Space is typing too.
    void watchButton(QWidget *button);
    // A letter waits to see whether more typing follows.
    bool pending() const { return m_wait.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A key arrived: whether it is part of typing (a character came less than kGapMs before,
    // or a letter waits). A character key starts the gap anew.
    bool typing(bool character = true);

    QWidget *m_window;
    QList<std::pair<Qt::Key, std::function<void()>>> m_keys;
    QElapsedTimer m_last; // since the last key
    QTimer m_wait;        // a lone letter's answer, once no key follows it
    std::function<void()> m_pending;
    bool m_spaceDropped = false; // its release must not press the button either
};
