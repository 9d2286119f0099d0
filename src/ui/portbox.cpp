#include "ui/portbox.h"

#include "core/errors.h"
#include "serial/portsource.h"
#include "ui/vclwidgets.h"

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

PortBox::PortBox(TComboBox &box, std::unique_ptr<PortSource> source, QObject *parent)
    : QObject(parent), m_box(box), m_source(std::move(source)) {
    // Also when code sets the text, which raises no event of the box.
    connect(m_box.lineEdit(), &QLineEdit::textChanged, this, [this] { showWholeName(); });
}

PortBox::~PortBox() = default;

void PortBox::refill() {
    m_box.setText(QString());
    m_box.clear();
    m_source->listPorts([this](const ListedPort &port) {
        append(port);
        m_box.setItemIndex(-1);
    });
}

void PortBox::append(const ListedPort &port) {
    m_box.addItem(QString::fromStdString(port.name));
    const int row = m_box.count() - 1;
    const QString description = QString::fromStdString(port.description);
    m_box.setItemData(row, description, kDescriptionRole);
    if (!description.isEmpty()) {
        m_box.setItemData(row, listedText(m_box.model()->index(row, 0)), Qt::AccessibleTextRole);
        m_box.setItemData(row, description, Qt::ToolTipRole);
    }
}

void PortBox::fit() {
    // Made on the first opening: the list is not needed to show the window.
    if (!dynamic_cast<PortItemDelegate *>(m_box.itemDelegate()))
        m_box.setItemDelegate(new PortItemDelegate(&m_box));
    QAbstractItemView *list = m_box.view();
    int widest = 0;
    for (int row = 0; row < m_box.count(); ++row)
        widest = std::max(widest, list->sizeHintForIndex(m_box.model()->index(row, 0)).width());
    int frame = 2 * list->frameWidth();
    if (m_box.count() > m_box.maxVisibleItems())
        frame += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(widest + frame);
}

void PortBox::showWholeName() {
    // A path longer than the box shows its end (the device's own name); the tip has it whole.
    const QLineEdit *edit = m_box.lineEdit();
    const int room = edit->contentsRect().width() - edit->textMargins().left() -
                     edit->textMargins().right() - 4; // the field's own margin, each side
    const QString text = m_box.text();
    m_box.setToolTip(edit->fontMetrics().horizontalAdvance(text) > room ? text : QString());
}

void PortBox::dropDown() {
    // The list fits what it holds, also when a failure cut the refill short; the port typed
    // stays, so that the list closed with Escape leaves the box as it was.
    struct Fit {
        PortBox *box;
        QString typed;
        ~Fit() {
            box->m_box.setText(typed);
            box->fit();
        }
    } fit{this, m_box.text()};
    follow();
    refill();
}

void PortBox::follow() {
    if (!m_watch) {
        m_watch = new QTimer(this);
        // Reading the system's list is cheap (sysfs, the registry): looked at twice a second.
        m_watch->setInterval(500);
        connect(m_watch, &QTimer::timeout, this, [this] {
            if (!m_box.view()->isVisible()) {
                m_watch->stop();
                return;
            }
            try {
                refreshOpenList();
            } catch (const EError &) {
                // Told when the list opened; not again twice a second.
                m_watch->stop();
            }
        });
    }
    m_watch->start();
}

void PortBox::refreshOpenList() {
    QList<ListedPort> now;
    m_source->listPorts([&now](const ListedPort &port) { now.append(port); });
    bool same = now.size() == m_box.count();
    for (qsizetype row = 0; same && row < now.size(); ++row)
        same = m_box.itemText(int(row)) == QString::fromStdString(now.at(row).name) &&
               m_box.itemData(int(row), kDescriptionRole).toString() ==
                   QString::fromStdString(now.at(row).description);
    if (same)
        return;
    // The operator's text and the item under the pointer stay; only the items change.
    const QString text = m_box.text();
    const QString current = m_box.view()->currentIndex().data().toString();
    m_box.blockSignals(true);
    m_box.clear();
    for (const ListedPort &port : std::as_const(now))
        append(port);
    m_box.setItemIndex(-1);
    m_box.setText(text);
    m_box.blockSignals(false);
    if (const int row = m_box.findText(current, Qt::MatchFixedString); row >= 0)
        m_box.view()->setCurrentIndex(m_box.model()->index(row, 0));
    fit();
}

QString PortBox::description(const QString &port) const {
    const int row = m_box.findText(port, Qt::MatchFixedString);
    return row >= 0 ? m_box.itemData(row, kDescriptionRole).toString() : QString();
}
