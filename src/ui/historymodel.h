#pragma once
// The tests of the history window's list: a page at a time from the database, fetched as the
// list is scrolled, so that a history of any size opens at once and never whole in memory.
#include "history/query.h"

#include <QAbstractTableModel>

class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        DateTime,
        SerialNumber,
        Model,
        Equipment,
        Result,
        Attempt,
        Operator,
        Bench,
        Count
    };
    static constexpr int kPageSize = 200;

    explicit HistoryModel(QObject *parent = nullptr);

    // Starts again on the connection with the filter: how many tests match, and the first page.
    // False with the reason in `error` when the database could not answer; the list is empty.
    bool load(const QString &connection, const history::Filter &filter, QString *error);
    void clear();

    // Tests the filter finds, as counted when it was applied; -1 before.
    qint64 total() const { return m_total; }
    const history::TestRow &test(int row) const { return m_rows.at(row); }
    // The reason the last page could not be fetched; empty when it could.
    QString lastError() const { return m_error; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void fetchFailed(const QString &error);

private:
    QString m_connection;
    history::Filter m_filter;
    QList<history::TestRow> m_rows;
    bool m_more = false;
    qint64 m_total = -1;
    QString m_error;
};
