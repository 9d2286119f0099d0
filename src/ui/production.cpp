/*
 * Takes the key presses of a barcode scanner as the start of a test and shows the verdict that
 * follows. One event filter sits on the application and on the fields: each key first passes the
 * check for a repeated scan, and only what that check lets through is tried as an Enter that emits
 * `scanned` or moves the focus. startedBy() arms the check for a limited time; until then no key
 * is held back. The panel works in the order showResult(), showAttempt(), showDay(), and
 * clearVerdict() takes the verdict away but leaves the day's counts.
 */
#include "ui/production.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

ScanStart::ScanStart(QWidget *window, QLineEdit *serie, const QList<QLineEdit *> &onToSerie,
                     int repeatMs)
    : QObject(window), m_window(window), m_serie(serie), m_onToSerie(onToSerie),
      m_repeatMs(repeatMs) {
    serie->installEventFilter(this);
    for (QLineEdit *edit : onToSerie)
        edit->installEventFilter(this);
    // Before any widget and any shortcut of the window: the repeated keys go nowhere.
    qApp->installEventFilter(this);
}

ScanStart::~ScanStart() {
    qApp->removeEventFilter(this);
}

// Arms the check with the characters to expect, so "123" becomes four of them with the closing
// '\r'. Keys still held from an earlier scan are dropped here, not replayed.
void ScanStart::startedBy(const QString &number) {
    m_repeat = number + u'\r';
    m_position = 0;
    m_held.clear();
    m_since.start();
    // Keys held back when the time is up go on even if no other key comes.
    QTimer::singleShot(m_repeatMs + 50, this, [this] {
        // A later startedBy() restarts m_since, so the timer of the earlier one does nothing: with
        // 2000 ms and a second start 1500 ms after the first, the first timer finds about 550 ms
        // elapsed and leaves the new check armed.
        if (!m_repeat.isEmpty() && m_since.elapsed() > m_repeatMs) {
            m_repeat.clear();
            replay();
        }
    });
}

namespace {
// The keypad's Enter carries KeypadModifier, which is masked out; with Shift, Ctrl or Alt held it
// does not count as Enter.
bool isEnter(const QKeyEvent *key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}
} // namespace

// True means the key is taken out of circulation. Only widgets of m_window are looked at, and
// isWidgetType() has to come before the cast to QWidget.
bool ScanStart::swallows(QObject *watched, QEvent *event) {
    if (m_repeat.isEmpty() || !watched->isWidgetType() ||
        static_cast<QWidget *>(watched)->window() != m_window)
        return false;
    // Time counts from startedBy() and is not extended by a swallowed scan. Keys held when it runs
    // out are sent first, and then the present key goes its normal way, so the typed order is
    // kept.
    if (m_since.elapsed() > m_repeatMs) {
        m_repeat.clear();
        replay();
        return false;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    const QString text = isEnter(key) ? QStringLiteral("\r") : key->text();
    if (text.isEmpty()) // Shift and the like, pressed by the scanner for capitals
        return false;
    // In range because m_position goes back to 0 as soon as it reaches the length, and an empty
    // m_repeat has already returned.
    const QChar expected = m_repeat.at(m_position);
    const bool match = text.size() == 1 && text.at(0) == expected;
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken here, so that no shortcut of the window acts on it; the key press follows.
        if (match)
            event->accept();
        // m_position stays as it is here: the same key comes again as a KeyPress, and counting it
        // twice would put the comparison out of step.
        return match;
    }
    if (!match) {
        // Not the scan again (the next unit's number may begin as this one did): the keys held
        // back go on first, in their order, then this one.
        m_position = 0;
        replay();
        return false;
    }
    m_held << HeldKey{key->key(), key->modifiers(), key->text()};
    // For "123" the fourth match, the Enter, completes the repeat: the held keys are dropped and
    // one repeat is counted. m_repeat stays set, so a third read within the time is swallowed too.
    if (++m_position == m_repeat.size()) {
        m_position = 0;
        m_held.clear();
        ++m_swallowed;
    }
    return true;
}

void ScanStart::replay() {
    // Emptied before anything is sent, so a handler that runs during the sending finds no keys
    // still held.
    const QList<HeldKey> held = std::exchange(m_held, {});
    // The keys go to whatever has the focus now, which may not be the widget they were typed in.
    // With the focus outside m_window they are dropped.
    QWidget *to = QApplication::focusWidget();
    if (!to || to->window() != m_window)
        return;
    // sendEvent() passes through this same filter; without the flag the replayed keys would match
    // m_repeat again and be held once more.
    m_replaying = true;
    for (const HeldKey &k : held) {
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, k.text);
        QApplication::sendEvent(to, &release);
    }
    m_replaying = false;
}

bool ScanStart::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    if (m_replaying)
        return false;
    // Has to come before the Enter handling below, or the Enter of a repeated scan would emit
    // `scanned` a second time.
    if (swallows(watched, event))
        return true;
    if (type != QEvent::KeyPress || !isEnter(static_cast<QKeyEvent *>(event)))
        return false;
    if (watched == m_serie) {
        emit scanned();
        return true;
    }
    if (m_onToSerie.contains(watched)) {
        // Selecting the old number lets the next scan replace it instead of being appended to it.
        m_serie->setFocus(Qt::TabFocusReason);
        m_serie->selectAll();
        return true;
    }
    return false;
}

VerdictPanel::VerdictPanel(QWidget *parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    lbVeredito = new QLabel(this);
    lbVeredito->setObjectName(QStringLiteral("veredito"));
    lbVeredito->setTextFormat(Qt::PlainText);
    lbVeredito->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint the Window colour that showResult() puts in its
    // palette.
    lbVeredito->setAutoFillBackground(true);
    QFont big = lbVeredito->font();
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    lbVeredito->setFont(big);
    lbTentativa = new QLabel(this);
    lbTentativa->setTextFormat(Qt::PlainText);
    lbTentativa->setAlignment(Qt::AlignCenter);
    QFont bold = lbTentativa->font();
    bold.setPointSize(bold.pointSize() + 2);
    bold.setBold(true);
    lbTentativa->setFont(bold);
    lbContagem = new QLabel(this);
    lbContagem->setTextFormat(Qt::PlainText);
    lbContagem->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(lbVeredito);
    layout->addWidget(lbTentativa);
    layout->addWidget(lbContagem);
    clearVerdict();
    // Stays hidden until the first showDay(), as there are no counts to show before it.
    lbContagem->hide();
}

QString VerdictPanel::word(guided::Result result) {
    return guided::resultText(result).toUpper();
}

QString VerdictPanel::attemptText(int attempt) {
    // Zero or less gives an empty text, which showAttempt() takes as the sign to hide the label.
    return attempt > 0 ? QStringLiteral("%1ª tentativa").arg(attempt) : QString();
}

QString VerdictPanel::dayText(const history::BenchDay &day) {
    if (!day.ok)
        return QStringLiteral("Contagem do dia indisponível: ") + day.error;
    const int percent = qRound(day.yield() * 100.0);
    // %1 stands twice and the first arg() fills both places, so the later ones fall to %2 up to
    // %6. With 20 units, 14 of them at first pass and a yield of 0.7, the end reads "14 de 20
    // (70%)".
    return QStringLiteral("Hoje nesta bancada: %1 %2, %3 %4; primeira passagem: %5 de %1 (%6%)")
        .arg(day.units)
        .arg(day.units == 1 ? QStringLiteral("unidade testada")
                            : QStringLiteral("unidades testadas"))
        .arg(day.approved)
        .arg(day.approved == 1 ? QStringLiteral("aprovada") : QStringLiteral("aprovadas"))
        .arg(day.firstPass)
        .arg(percent);
}

void VerdictPanel::tell(QLabel *label, const QString &text, const QString &description) {
    label->setText(text);
    label->setAccessibleName(text);
    label->setAccessibleDescription(description);
    // A screen reader says a label's new text only when told.
    QAccessibleEvent name(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent about(label, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&about);
}

// Any result other than Aprovado or Reprovado gets the third colour. The attempt of the unit
// before is emptied here, so it cannot stand beside the new word until showAttempt() is called.
void VerdictPanel::showResult(guided::Result result) {
    // Colour and word alike: the colour alone says nothing to one who cannot tell it.
    const QColor colour = result == guided::Result::Aprovado    ? QColor(0x1b, 0x7f, 0x2a)
                          : result == guided::Result::Reprovado ? QColor(0xb7, 0x1c, 0x1c)
                                                                : QColor(0x9a, 0x5b, 0x00);
    QPalette palette = lbVeredito->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::white);
    lbVeredito->setPalette(palette);
    lbTentativa->clear();
    lbVeredito->show();
    tell(lbVeredito, word(result), QStringLiteral("Resultado do teste"));
    QAccessibleEvent alert(lbVeredito, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void VerdictPanel::showAttempt(int attempt) {
    const QString text = attemptText(attempt);
    tell(lbTentativa, text, text);
    lbTentativa->setVisible(!text.isEmpty());
    // The verdict is told again with its text unchanged, so that its description now includes the
    // attempt. This is why showAttempt() belongs after showResult().
    if (lbVeredito->isVisible())
        tell(lbVeredito, lbVeredito->text(),
             text.isEmpty() ? QStringLiteral("Resultado do teste")
                            : QStringLiteral("Resultado do teste, ") + text);
}

void VerdictPanel::showDay(const history::BenchDay &day) {
    const QString text = dayText(day);
    tell(lbContagem, text, text);
    lbContagem->show();
}

void VerdictPanel::clearVerdict() {
    lbVeredito->clear();
    lbVeredito->setAccessibleName(QString());
    lbVeredito->hide();
    lbTentativa->clear();
    lbTentativa->hide();
}
