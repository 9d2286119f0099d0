// Port list: refilled from the system's port source at start and whenever the list opens.
// Each item's text is the port's name (what the box shows, opens and stores); the open list
// shows beside it what the system says about the device.
#include "ui/uSerial.h"

#include "serial/portsource.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>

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
        cbPorta->addItem(QString::fromStdString(port.name));
        const int row = cbPorta->count() - 1;
        const QString description = QString::fromStdString(port.description);
        cbPorta->setItemData(row, description, kDescriptionRole);
        if (!description.isEmpty()) {
            cbPorta->setItemData(row, listedText(cbPorta->model()->index(row, 0)),
                                 Qt::AccessibleTextRole);
            cbPorta->setItemData(row, description, Qt::ToolTipRole);
        }
        cbPorta->setItemIndex(-1);
    });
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
    ListaPortas();
}
