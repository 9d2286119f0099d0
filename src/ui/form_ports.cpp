// Port list: refilled from the system's port source at start and whenever the list opens, and
// while it is open whenever the system's ports change (an adapter plugged in or pulled out).
// Each item's text is the port's name (what the box shows, opens and stores); the open list
// shows beside it what the system says about the device.
#include "ui/uSerial.h"

#include "serial/portsource.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {
constexpr int kDescriptionRole = Qt::UserRole + 1;

QString listedText(const QModelIndex &index) {
    const QString description = index.data(kDescriptionRole).toString();
    const QString name = index.data(Qt::DisplayRole).toString();
    return description.isEmpty() ? name : name + QStringLiteral(" — ") + description;
}

class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = listedText(index);
    }
};
} // namespace

void TForm1::ListaPortas() {
    cbPorta->setText(QString());
    cbPorta->clear();
    // Ports appended before a failure stay; the error ends the caller.
    m_ports->listPorts([this](const ListedPort &port) {
        appendPort(port);
        cbPorta->setItemIndex(-1);
    });
}

void TForm1::appendPort(const ListedPort &port) {
    cbPorta->addItem(QString::fromStdString(port.name));
    const int row = cbPorta->count() - 1;
    const QString description = QString::fromStdString(port.description);
    cbPorta->setItemData(row, description, kDescriptionRole);
    if (!description.isEmpty()) {
        cbPorta->setItemData(row, listedText(cbPorta->model()->index(row, 0)),
                             Qt::AccessibleTextRole);
        cbPorta->setItemData(row, description, Qt::ToolTipRole);
    }
}

void TForm1::fitPortList() {
    // Made on the first opening: the list is not needed to show the window.
    if (!dynamic_cast<PortItemDelegate *>(cbPorta->itemDelegate()))
        cbPorta->setItemDelegate(new PortItemDelegate(cbPorta));
    QAbstractItemView *list = cbPorta->view();
    int widest = 0;
    for (int row = 0; row < cbPorta->count(); ++row)
        widest = std::max(widest, list->sizeHintForIndex(cbPorta->model()->index(row, 0)).width());
    int frame = 2 * list->frameWidth();
    if (cbPorta->count() > cbPorta->maxVisibleItems())
        frame += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(widest + frame);
}

void TForm1::showWholePortName() {
    // A path longer than the box shows its end (the device's own name); the tip has it whole.
    const QLineEdit *edit = cbPorta->lineEdit();
    const int room = edit->contentsRect().width() - edit->textMargins().left() -
                     edit->textMargins().right() - 4; // the field's own margin, each side
    const QString text = cbPorta->text();
    cbPorta->setToolTip(edit->fontMetrics().horizontalAdvance(text) > room ? text : QString());
}

void TForm1::cbPortaDropDown() {
    // The list fits what it holds, also when a failure cut the refill short.
    struct Fit {
        TForm1 *form;
        ~Fit() { form->fitPortList(); }
    } fit{this};
    followPortList();
    ListaPortas();
}

void TForm1::followPortList() {
    if (!m_portWatch) {
        m_portWatch = new QTimer(this);
        // Reading the system's list is cheap (sysfs, the registry): looked at twice a second.
        m_portWatch->setInterval(500);
        connect(m_portWatch, &QTimer::timeout, this, [this] {
            if (!cbPorta->view()->isVisible()) {
                m_portWatch->stop();
                return;
            }
            try {
                refreshOpenPortList();
            } catch (const EError &) {
                // Told when the list opened; not again twice a second.
                m_portWatch->stop();
            }
        });
    }
    m_portWatch->start();
}

void TForm1::refreshOpenPortList() {
    QList<ListedPort> now;
    m_ports->listPorts([&now](const ListedPort &port) { now.append(port); });
    bool same = now.size() == cbPorta->count();
    for (qsizetype row = 0; same && row < now.size(); ++row)
        same = cbPorta->itemText(int(row)) == QString::fromStdString(now.at(row).name) &&
               cbPorta->itemData(int(row), kDescriptionRole).toString() ==
                   QString::fromStdString(now.at(row).description);
    if (same)
        return;
    // The operator's text and the item under the pointer stay; only the items change.
    const QString text = cbPorta->text();
    const QString current = cbPorta->view()->currentIndex().data().toString();
    cbPorta->blockSignals(true);
    cbPorta->clear();
    for (const ListedPort &port : std::as_const(now))
        appendPort(port);
    cbPorta->setItemIndex(-1);
    cbPorta->setText(text);
    cbPorta->blockSignals(false);
    if (const int row = cbPorta->findText(current, Qt::MatchFixedString); row >= 0)
        cbPorta->view()->setCurrentIndex(cbPorta->model()->index(row, 0));
    fitPortList();
}

QString TForm1::portDescription(const QString &port) const {
    const int row = cbPorta->findText(port, Qt::MatchFixedString);
    return row >= 0 ? cbPorta->itemData(row, kDescriptionRole).toString() : QString();
}
