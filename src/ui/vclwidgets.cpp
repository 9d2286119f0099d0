#include "ui/vclwidgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent)
    : QGroupBox(caption, parent), m_buttons(new QButtonGroup(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items.at(i), this);
        button->setAccessibleName(items.at(i));
        m_buttons->addButton(button, i);
        layout->addWidget(button);
    }
    // Mouse and arrow keys: only a move to another item raises the click.
    connect(m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && id != m_index)
            select(id, true);
    });
}

int TRadioGroup::count() const {
    return int(m_buttons->buttons().size());
}

QString TRadioGroup::itemText(int index) const {
    const auto *button = m_buttons->button(index);
    return button ? button->text() : QString();
}

QWidget *TRadioGroup::itemWidget(int index) const {
    return m_buttons->button(index);
}

void TRadioGroup::setItemIndex(int index) {
    select(qBound(-1, index, count() - 1), true);
}

void TRadioGroup::select(int index, bool raise) {
    if (index == m_index)
        return;
    m_index = index;
    {
        const QSignalBlocker block(m_buttons);
        if (index < 0) {
            // An exclusive group will not uncheck its last button.
            m_buttons->setExclusive(false);
            for (auto *button : m_buttons->buttons())
                button->setChecked(false);
            m_buttons->setExclusive(true);
        } else {
            m_buttons->button(index)->setChecked(true);
        }
    }
    if (raise && index >= 0 && onClick)
        onClick();
}

// ---- TComboBox ----

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent) {
    // Editable by giving it its field, as setEditable(true) does, without also building the
    // list's popup now (which Qt builds anyway when the list first opens).
    auto *field = new QLineEdit(this);
    field->setPalette(palette());
    setLineEdit(field);
    setInsertPolicy(QComboBox::NoInsert);
    // Typed text stays as typed: no completion from the list.
    setCompleter(nullptr);
    setMaxVisibleItems(8);
    // Tab and click give it the focus; the wheel does not take it (Qt's default would), so a
    // wheel over the box leaves it alone until the operator works in it.
    setFocusPolicy(Qt::StrongFocus);
    // No limit of its own: a longer text pasted into it would be cut without a word.
    lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QComboBox::activated, this, [this] {
        if (onClick)
            onClick();
    });
}

void TComboBox::setItemIndex(int index) {
    const QSignalBlocker block(this);
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    if (currentIndex() < 0)
        setEditText(QString());
}

void TComboBox::setText(const QString &text) {
    const QSignalBlocker block(this);
    setCurrentIndex(-1);
    setEditText(text);
}

void TComboBox::showPopup() {
    if (onDropDown)
        onDropDown();
    emit listAboutToShow();
    QComboBox::showPopup();
}

void TComboBox::wheelEvent(QWheelEvent *event) {
    // The wheel only scrolls past a box that the operator has not chosen to work in.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

// ---- TUpDown ----

TUpDown::TUpDown(QLineEdit *associate, int min, int max, int position, QWidget *parent)
    : QWidget(parent), m_associate(associate), m_up(new QToolButton(this)),
      m_down(new QToolButton(this)), m_min(min), m_max(max), m_position(position) {
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (auto *button : {m_up, m_down}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    m_up->setAccessibleName(QStringLiteral("Aumentar"));
    m_down->setAccessibleName(QStringLiteral("Diminuir"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    associate->installEventFilter(this);
    associate->setText(QString::number(position));
}

void TUpDown::step(int delta) {
    // The field may hold other text (the settings file puts any text there); a number in range
    // there is where the arrows start from.
    bool ok = false;
    const int shown = m_associate->text().trimmed().toInt(&ok);
    if (ok && shown >= m_min && shown <= m_max)
        m_position = shown;
    m_position = qBound(m_min, m_position + delta, m_max);
    m_associate->setText(QString::number(m_position));
}

bool TUpDown::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_associate && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- KeyFilter ----

KeyFilter::KeyFilter(QWidget *control, std::function<void(QChar &key)> onKeyPress)
    : QObject(control), m_onKeyPress(std::move(onKeyPress)) {
    control->installEventFilter(this);
    control->setContextMenuPolicy(Qt::NoContextMenu);
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        if (combo->lineEdit()) {
            combo->lineEdit()->installEventFilter(this);
            combo->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
        }
        // The open list searches its items by typed letters; that is typing too. Qt builds
        // the list when it first opens: asking for it here would build it at start.
        if (auto *box = qobject_cast<TComboBox *>(combo))
            connect(box, &TComboBox::listAboutToShow, this,
                    [this, box] { watchList(box->view()); });
        else
            watchList(combo->view());
    }
}

void KeyFilter::watchList(QObject *list) {
    if (list == m_list)
        return;
    if (m_list)
        m_list->removeEventFilter(this);
    m_list = list;
    m_list->installEventFilter(this);
}

bool KeyFilter::offer(const QString &text) {
    for (QChar c : text) {
        m_onKeyPress(c);
        if (c.isNull())
            return false;
    }
    return true;
}

bool KeyFilter::eventFilter(QObject *watched, QEvent *event) {
    static const QString paste(QChar(0x16));
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab moves the focus; it types nothing into the control.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            break;
        // In the open list Enter and Escape choose or close; only printable keys search.
        if (watched == m_list && (key->text().isEmpty() || !key->text().at(0).isPrint()))
            break;
        QChar typed;
        if (!key->text().isEmpty())
            typed = key->text().at(0);
        else if (key->key() == Qt::Key_Delete)
            typed = QChar(0x7F);
        else if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut))
            typed = paste.at(0);
        if (!typed.isNull() && !offer(typed)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::InputMethod: {
        const auto *input = static_cast<QInputMethodEvent *>(event);
        if (!offer(input->preeditString() + input->commitString()))
            return true;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The middle button pastes the selection where the window system has one.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton && !offer(paste)) {
            event->accept();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (!offer(paste)) {
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

EnterPressesButton::EnterPressesButton(QWidget *window) : QObject(window) {
    window->installEventFilter(this);
}

bool EnterPressesButton::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
    auto *window = qobject_cast<QWidget *>(watched);
    if (!button || !window || button->window() != window || !button->isEnabled())
        return false;
    if (!key->isAutoRepeat())
        button->click();
    return true;
}
