/*
 * Shows the rows of a CSV history in a list and opens the report that belongs to the chosen one.
 * reload() reads the file, sorts the rows and builds the items, each carrying its report's file
 * name out of sight; it ends in filter(), which also runs at each change of the search text.
 * filter() hides items instead of removing them and keeps the current item among those shown,
 * since openChosen() acts on the current item.
 */
#include "ui/reportlist.h"

#include "core/reporttext.h"
#include "reports/reportwriter.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Item data under which column 0 keeps the report's file name, apart from the text it displays.
constexpr int kFileRole = Qt::UserRole + 1;
}

ReportList::ReportList(QString folder, std::shared_ptr<Dialogs> dialogs, QWidget *parent)
    : QDialog(parent), m_folder(std::move(folder)), m_dialogs(std::move(dialogs)) {
    setWindowTitle(QStringLiteral("Relatórios"));
    edBusca = new QLineEdit(this);
    edBusca->setAccessibleName(QStringLiteral("Buscar Nº de série"));
    edBusca->setPlaceholderText(QStringLiteral("Buscar Nº de série"));
    edBusca->setClearButtonEnabled(true);
    lvRelatorios = new QTreeWidget(this);
    lvRelatorios->setAccessibleName(QStringLiteral("Relatórios"));
    lvRelatorios->setRootIsDecorated(false);
    lvRelatorios->setHeaderLabels({QStringLiteral("Data e hora"), QStringLiteral("Nº de série"),
                                   QStringLiteral("Modelo"), QStringLiteral("Equipamento"),
                                   QStringLiteral("Resultado"), QStringLiteral("Operador"),
                                   QStringLiteral("Bancada")});
    lvRelatorios->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    btAbrir = new QPushButton(QStringLiteral("Abrir"), this);
    btAbrir->setAccessibleName(btAbrir->text());
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    lbEstado = new QLabel(this);
    lbEstado->setTextFormat(Qt::PlainText);
    lbEstado->setWordWrap(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lbEstado, 1);
    buttons->addWidget(btAbrir);
    buttons->addWidget(fechar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(edBusca);
    layout->addWidget(lvRelatorios, 1);
    layout->addLayout(buttons);
    resize(760, 420);

    connect(edBusca, &QLineEdit::textChanged, this, [this] { filter(); });
    connect(btAbrir, &QPushButton::clicked, this, [this] { openChosen(); });
    connect(lvRelatorios, &QTreeWidget::itemActivated, this, [this] { openChosen(); });
    connect(fechar, &QPushButton::clicked, this, &QDialog::close);
    // Last, because reload() uses the list, the search field and the status label made above.
    reload();
}

void ReportList::reload() {
    // Cleared before the file is looked at, so when it is missing or cannot be read the list stays
    // empty and lbEstado gives the reason, instead of old rows standing beside an error.
    lvRelatorios->clear();
    const QString path = QDir(m_folder).filePath(QString::fromLatin1(reports::kCsvFileName));
    QFile file(path);
    if (!file.exists()) {
        lbEstado->setText(QStringLiteral("Nenhum teste registrado em %1.")
                              .arg(QDir::toNativeSeparators(m_folder)));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        lbEstado->setText(QStringLiteral("Não foi possível ler %1: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    QList<reports::CsvRow> rows = reports::parseCsv(file.readAll());
    // Newest first; the file holds them in the order the tests ended.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.field(reports::ColDataHora) > b.field(reports::ColDataHora);
    });
    for (const reports::CsvRow &row : rows) {
        auto *item = new QTreeWidgetItem(
            lvRelatorios, {row.field(reports::ColDataHora), row.field(reports::ColSerie),
                           row.field(reports::ColModelo), row.field(reports::ColEquipamento),
                           row.field(reports::ColResultado), row.field(reports::ColOperador),
                           row.field(reports::ColBancada)});
        // Must use the same column and role that openChosen() reads.
        item->setData(0, kFileRole, row.field(reports::ColArquivo));
    }
    // Counts all rows read; a search does not change this number.
    lbEstado->setText(QStringLiteral("%1 teste(s) em %2")
                          .arg(rows.size())
                          .arg(QDir::toNativeSeparators(m_folder)));
    if (lvRelatorios->topLevelItemCount() > 0)
        lvRelatorios->setCurrentItem(lvRelatorios->topLevelItem(0));
    // The search text survives a reload, so it has to be applied to the new items. This also moves
    // the current item if the first row turns out hidden.
    filter();
}

void ReportList::filter() {
    const QString wanted = edBusca->text().trimmed();
    QTreeWidgetItem *first = nullptr;
    for (int i = 0; i < lvRelatorios->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lvRelatorios->topLevelItem(i);
        // Column 1 is the serial number. Any part of it will do, in either case: "12a" finds
        // "SN12A7". Blanks around the search text are ignored, and an empty one shows every row.
        const bool shown = wanted.isEmpty() || item->text(1).contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !first)
            first = item;
    }
    // A current item that is still shown is kept. Otherwise the first one shown takes its place,
    // or none at all when nothing matches, and then openChosen() has nothing to open.
    if (QTreeWidgetItem *current = lvRelatorios->currentItem(); !current || current->isHidden())
        lvRelatorios->setCurrentItem(first);
}

void ReportList::openChosen() {
    const QTreeWidgetItem *item = lvRelatorios->currentItem();
    if (!item || item->isHidden())
        return;
    // Only a file name is taken from the history, so a line written by hand cannot point the
    // viewer elsewhere than the folder.
    const QString name = QFileInfo(item->data(0, kFileRole).toString()).fileName();
    const QString path = QDir(m_folder).filePath(name);
    // An empty name has to be caught by itself: the path would then be the folder, which exists.
    // The report may also have been moved or deleted after its row was written.
    if (name.isEmpty() || !QFileInfo::exists(path)) {
        m_dialogs->message(QStringLiteral("O relatório %1 não está mais na pasta %2.")
                               .arg(name, QDir::toNativeSeparators(m_folder)),
                           QStringLiteral("Relatórios"), QMessageBox::Warning);
        return;
    }
    m_dialogs->openDocument(path);
}
