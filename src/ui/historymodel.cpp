/*
 * Serves the tests found by a filter to a table view, reading them in pages of kPageSize. load()
 * counts the matches and reads the first page; as the view nears the end of its rows it asks
 * canFetchMore() and calls fetchMore(), which goes on from the last row held. The connection is
 * remembered by name and looked up at each read, so the caller has to open it before load() and
 * keep it open while the list is scrolled.
 */
#include "ui/historymodel.h"

#include <QSqlDatabase>

HistoryModel::HistoryModel(QObject *parent) : QAbstractTableModel(parent) {}

bool HistoryModel::load(const QString &connection, const history::Filter &filter, QString *error) {
    beginResetModel();
    m_connection = connection;
    m_filter = filter;
    m_rows.clear();
    m_more = false;
    m_total = -1;
    m_error.clear();
    // The false asks for the connection as it is, without trying to open it: opening belongs to
    // the caller.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString failure;
    const qint64 total = history::countTests(db, m_filter, &failure);
    // A negative count means the query failed. m_total is set only once the first page has come
    // too, so -1 after the reset stands for either failure.
    if (total >= 0) {
        const history::Page page = history::listTests(db, m_filter, std::nullopt, kPageSize);
        if (page.ok) {
            m_total = total;
            m_rows = page.rows;
            m_more = page.more;
        } else {
            failure = page.error;
        }
    }
    endResetModel();
    if (m_total < 0) {
        m_error = failure;
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

void HistoryModel::clear() {
    beginResetModel();
    m_connection.clear();
    m_rows.clear();
    m_more = false;
    m_total = -1;
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex &parent) const {
    // The rows are flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : Count;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const history::TestRow &row = m_rows.at(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == Attempt)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case DateTime:
        return row.started.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case SerialNumber:
        return row.serie;
    case Model:
        return row.modelo;
    case Equipment:
        return row.equipamento;
    case Result:
        return row.resultado;
    case Attempt:
        return row.attempt;
    case Operator:
        return row.operador;
    case Bench:
        return row.bancada;
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList names = {QStringLiteral("Data e hora"), QStringLiteral("Nº de série"),
                                      QStringLiteral("Modelo"),      QStringLiteral("Equipamento"),
                                      QStringLiteral("Resultado"),   QStringLiteral("Tentativa"),
                                      QStringLiteral("Operador"),    QStringLiteral("Bancada")};
    return names.value(section);
}

bool HistoryModel::canFetchMore(const QModelIndex &parent) const {
    return !parent.isValid() && m_more;
}

void HistoryModel::fetchMore(const QModelIndex &parent) {
    // Besides the usual guards, the empty check protects constLast() below, which needs a row.
    if (parent.isValid() || !m_more || m_rows.isEmpty())
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The next page is found by the key of the last row held, not by a row count.
    const history::Page page =
        history::listTests(db, m_filter, history::keyOf(m_rows.constLast()), kPageSize);
    if (!page.ok) {
        // Not asked again on every scroll; the filter applied again tries anew.
        m_more = false;
        m_error = page.error;
        emit fetchFailed(page.error);
        return;
    }
    m_more = page.more;
    if (page.rows.isEmpty())
        return;
    const int first = int(m_rows.size());
    // The last index is inclusive: with 200 rows held and 50 fetched, rows 200 to 249 are
    // announced.
    beginInsertRows({}, first, first + int(page.rows.size()) - 1);
    m_rows += page.rows;
    endInsertRows();
}
