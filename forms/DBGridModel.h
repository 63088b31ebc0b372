#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "db/TDataSource.h"

class TDataSet;
class TField;

// The rows a data source's data set holds, as a table: one column per field, one row per
// buffered record. Rows come on demand (canFetchMore/fetchMore ask the data set's cursor),
// so a huge result shows its first screen without reading the rest. An open but empty data
// set shows its titled columns over one blank row; a closed one a single blank, untitled
// column over one blank row.
//
// The model never moves the data set: it reads buffered rows by number.
class DBGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Rows read from the cursor when the view scrolls to the end of what it holds.
    static constexpr int FetchBatch = 50;

    explicit DBGridModel(QObject* parent = nullptr);

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return m_source; }
    TDataSet* DataSet() const;
    // The data set is open and the model shows its rows.
    bool IsActive() const { return m_active; }
    // Rows that stand for records (0 for an empty or closed data set).
    int RecordCount() const { return m_rows; }
    int FieldCount() const { return m_columns; }
    TField* FieldAt(int column) const;
    // Whether cells may open an editor at all (the grid's editing option).
    void SetEditable(bool editable);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Re-reads everything from the data set (fields, rows).
    void Rebuild();

signals:
    // The model was rebuilt: columns are new.
    void rebuilt();

private:
    void rowsInsertedInDataSet(int first, int count);
    void rowsRemovedFromDataSet(int first, int count);
    void rowsReread();
    void recordChanged();

    QPointer<TDataSource> m_source;
    bool m_active = false;
    int m_rows = 0;
    int m_columns = 0;
    bool m_editable = true;
    bool m_fetchFailed = false;   // a failed fetch is not retried until the rows are re-read
};
