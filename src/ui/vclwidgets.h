#pragma once
// Widgets that keep the event rules the window's handlers rely on:
// - a radio group raises its click whenever its selection moves to an item, also from code,
//   never for the item already selected nor for "no selection";
// - a combo box raises its click only on the operator's choice, never from code, and the
//   mouse wheel moves its selection only while it has the focus;
// - a key filter drops every typed character, whichever way the text comes in;
// - Enter presses the focused push button, as on Windows.
#include <QComboBox>
#include <QGroupBox>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QLineEdit;
class QToolButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent = nullptr);

    int itemIndex() const { return m_index; }
    // Clamped to -1 .. count-1; raises onClick when the index moves to an item.
    void setItemIndex(int index);
    int count() const;
    QString itemText(int index) const;
    QWidget *itemWidget(int index) const;

    std::function<void()> onClick;

private:
    void select(int index, bool raise);
    QButtonGroup *m_buttons;
    int m_index = -1;
};

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget *parent = nullptr);

    int itemIndex() const { return currentIndex(); }
    // An index the list does not have leaves no item selected; never raises onClick.
    void setItemIndex(int index);
    QString text() const { return currentText(); }
    void setText(const QString &text);

    std::function<void()> onClick;    // the operator chose an item
    std::function<void()> onDropDown; // the list is about to open

    void showPopup() override;

signals:
    // Each time the list is about to open, after onDropDown.
    void listAboutToShow();

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// Arrows attached to an edit field: position between min and max, no wrap; the field shows
// the position. The up and down keys in the field move it too.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit *associate, int min, int max, int position, QWidget *parent = nullptr);
    int position() const { return m_position; }
    void step(int delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_associate;
    QToolButton *m_up;
    QToolButton *m_down;
    int m_min;
    int m_max;
    int m_position;
};

// Hands every character typed into a control to onKeyPress before the control sees it; a
// character set to NUL there is dropped. Deleting and pasting count as typing, and so do the
// other ways text gets in: a paste of the selection with the middle button and a drop (both
// offered as the paste key, Ctrl+V) and the text of an input method (each character).
class KeyFilter : public QObject {
    Q_OBJECT
public:
    KeyFilter(QWidget *control, std::function<void(QChar &key)> onKeyPress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // False when the handler drops any of the characters.
    bool offer(const QString &text);
    void watchList(QObject *list);

    std::function<void(QChar &key)> m_onKeyPress;
    QObject *m_list = nullptr; // the drop-down list of a combo box
};

// Enter (Return or the keypad's) presses the push button that has the focus anywhere in the
// window, as Windows does; Qt presses a button on Enter only in a dialog. The key reaches the
// window only when the focused control leaves it unused, so Enter in an edit box or a list keeps
// what it does there. A held key presses once.
class EnterPressesButton : public QObject {
    Q_OBJECT
public:
    explicit EnterPressesButton(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
