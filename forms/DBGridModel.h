#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "db/TDataSource.h"

class TDataSet;
class TField;

// A screenful of a data source's data set, as a table: one column per field, one row per
// record in the window of records the grid shows (the records TopRecord() onwards, as many
// as the grid has room for). The view never learns how many records there are: Qt keeps
// geometry for every model row, 8 bytes each, which a million records would make 8 MiB;
// the grid's scroll bar stands for the data set instead. Rows come on demand
// (canFetchMore/fetchMore ask the data set's cursor when the window reaches past the rows
// known), so a huge result shows its first screen without reading the rest. An open but
// empty data set shows its titled columns over one blank row; so does a closed one with
// persistent fields, whose fields are its columns open or closed; a closed one without a
// single blank, untitled column over one blank row.
//
// The model never moves the data set: it reads known rows by number. Records are the data
// set's row numbers; model rows count from the window's top.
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
    // Records known (0 for an empty or closed data set).
    int RecordCount() const { return m_rows; }
    // The window: the record in its first row, the rows it has room for, the rows of it the
    // grid shows whole (the last may be cut by the grid's bottom edge).
    int TopRecord() const { return m_top; }
    int WholeRows() const { return m_whole; }
    int RecordOf(int modelRow) const { return m_top + modelRow; }
    // What a record's cell shows (display role) or edits (edit role), for any record known,
    // in the window or not.
    QVariant RecordData(int record, int column, int role = Qt::DisplayRole) const;
    // The model index of a record's cell; invalid when the record is outside the window.
    QModelIndex IndexOfRecord(int record, int column) const;
    // Room for `rows` rows of which `whole` are seen whole.
    void SetWindowSize(int rows, int whole);
    // Moves the window as little as needed for `record` to be in a whole row.
    void ShowRecord(int record);
    int FieldCount() const { return m_columns; }
    // The field of a column while the data set is open.
    TField* FieldAt(int column) const;
    // The field a column stands for, open or closed: its title and width.
    TField* ColumnField(int column) const;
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
    // The window moved or the records known changed: the scroll bar follows.
    void windowChanged();

private:
    void RowsInsertedInDataSet(int first, int count);
    void RowsRemovedFromDataSet(int first, int count);
    void RowsReread();
    void CurrentRecordChanged();
    // Rows of the window that hold records.
    int ShownRows() const;
    // Puts the window's top at `top` (kept within the records known) and tells the view
    // which rows came or went and that every row may show another record now.
    void PlaceWindow(int top, bool contentsChanged);
    // The top that shows `record` in a whole row, moving the window as little as possible.
    int TopShowing(int record) const;
    int CurrentRecord() const;

    QPointer<TDataSource> m_source;
    bool m_active = false;
    int m_rows = 0;
    int m_top = 0;
    int m_span = 1;     // rows the window has room for
    int m_whole = 1;    // of which seen whole
    int m_modelRows = 1;   // rows the view has been told of
    int m_columns = 0;
    bool m_editable = true;
    bool m_fetchFailed = false;   // a failed fetch is not retried until the rows are re-read
};
