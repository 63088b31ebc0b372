/*
 * Presents a data set to a table view as a sliding window of rows instead of the whole set. Model
 * row 0 stands for record m_top, and m_rows counts the records the data set has buffered. Signals
 * of the data source update these counts, then either reset the model in Rebuild() or let
 * PlaceWindow() add, remove and refresh rows; both end with windowChanged. TopShowing() picks the
 * top that keeps the current record in view. Records fetched on demand come back through the same
 * signals as inserted rows.
 */
#include "DBGridModel.h"

#include "DBControlTrap.h"
#include "db/TDataSet.h"
#include "db/TDataSource.h"
#include "db/TField.h"

DBGridModel::DBGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

TDataSet* DBGridModel::DataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

TField* DBGridModel::FieldAt(int column) const
{
    TDataSet* ds = DataSet();
    // m_columns dates from the last rebuild and the data set's fields may have changed since, so
    // the column is checked against both.
    if (!m_active || !ds || column < 0 || column >= m_columns || column >= ds->FieldCount())
        return nullptr;
    return ds->Fields().at(column);
}

// Unlike FieldAt(), this also answers while the data set is closed, so the headers can name its
// persistent fields.
TField* DBGridModel::ColumnField(int column) const
{
    TDataSet* ds = DataSet();
    if (!ds || column < 0 || column >= m_columns || column >= ds->FieldCount())
        return nullptr;
    return ds->Fields().at(column);
}

void DBGridModel::SetEditable(bool editable)
{
    if (editable == m_editable)
        return;
    m_editable = editable;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void DBGridModel::SetDataSource(TDataSource* source)
{
    if (source == m_source)
        return;
    // Without this the old source's signals would go on changing the model.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &TDataSource::activeChanged, this, &DBGridModel::Rebuild);
        connect(m_source, &TDataSource::layoutChanged, this, &DBGridModel::Rebuild);
        connect(m_source, &TDataSource::dataSetReplaced, this, &DBGridModel::Rebuild);
        connect(m_source, &TDataSource::destroyed, this, [this] {
            // Cleared first, because Rebuild() asks the source for its data set and this one is
            // being destroyed.
            m_source = nullptr;
            Rebuild();
        });
        connect(m_source, &TDataSource::dataSetChanged, this, &DBGridModel::RowsReread);
        connect(m_source, &TDataSource::rowsInserted, this, &DBGridModel::RowsInsertedInDataSet);
        connect(m_source, &TDataSource::rowsRemoved, this, &DBGridModel::RowsRemovedFromDataSet);
        connect(m_source, &TDataSource::recordChanged, this, &DBGridModel::CurrentRecordChanged);
        connect(m_source, &TDataSource::stateChanged, this, &DBGridModel::CurrentRecordChanged);
    }
    Rebuild();
}

void DBGridModel::Rebuild()
{
    beginResetModel();
    TDataSet* ds = DataSet();
    // The order matters from here on: CurrentRecord() reads m_active, the top is limited by
    // m_rows, and ShownRows() needs all three.
    m_active = ds && ds->Active();
    // Closed, a data set lists its persistent fields only.
    m_columns = ds ? ds->FieldCount() : 0;
    m_rows = m_active ? ds->BufferedCount() : 0;
    m_fetchFailed = false;
    m_top = qBound(0, TopShowing(CurrentRecord()), qMax(0, m_rows - m_whole));
    m_modelRows = qMax(1, ShownRows());   // a blank row stands in for none
    endResetModel();
    emit rebuilt();
    emit windowChanged();
}

int DBGridModel::ShownRows() const
{
    // With 100 records and a span of 11, top 50 shows 11 rows and top 90 only the 10 that are
    // left.
    return m_active ? qBound(0, m_rows - m_top, m_span) : 0;
}

int DBGridModel::CurrentRecord() const
{
    TDataSet* ds = DataSet();
    return m_active && ds && ds->Active() ? ds->CurrentIndex() : -1;
}

// Moves the window as little as possible. With top 20 and 10 whole rows (records 20 to 29), record
// 15 gives top 15, record 32 gives 23, and record 25 or none (-1) leaves 20.
int DBGridModel::TopShowing(int record) const
{
    if (record < 0)
        return m_top;
    if (record < m_top)
        return record;
    if (record >= m_top + m_whole)
        return record - m_whole + 1;
    return m_top;
}

void DBGridModel::PlaceWindow(int top, bool contentsChanged)
{
    // A full window wherever there are enough records: the last record at the bottom.
    top = qBound(0, top, qMax(0, m_rows - m_whole));
    const bool moved = top != m_top;
    m_top = top;
    const int wanted = qMax(1, ShownRows());
    // Rows are added and removed at the end only, wherever the window went: growing from 5 to 8
    // inserts rows 5 to 7. The count changes between the begin and end calls, as views expect.
    if (wanted > m_modelRows) {
        beginInsertRows(QModelIndex(), m_modelRows, wanted - 1);
        m_modelRows = wanted;
        endInsertRows();
    } else if (wanted < m_modelRows) {
        beginRemoveRows(QModelIndex(), wanted, m_modelRows - 1);
        m_modelRows = wanted;
        endRemoveRows();
    }
    // After a move each row stands for another record under the same index, so the view has to
    // read them all again.
    if (moved || contentsChanged)
        emit dataChanged(index(0, 0), index(m_modelRows - 1, columnCount() - 1));
    emit windowChanged();
}

void DBGridModel::SetWindowSize(int rows, int whole)
{
    rows = qMax(1, rows);
    // whole never exceeds rows. Tops are worked out with whole, so the current record is not left
    // in the rows beyond it, which are filled all the same.
    whole = qBound(1, whole, rows);
    if (rows == m_span && whole == m_whole)
        return;
    m_span = rows;
    m_whole = whole;
    PlaceWindow(TopShowing(CurrentRecord()), false);
}

void DBGridModel::ShowRecord(int record)
{
    const int top = TopShowing(record);
    if (top != m_top)
        PlaceWindow(top, false);
}

QModelIndex DBGridModel::IndexOfRecord(int record, int column) const
{
    // With top 10, record 12 is row 2; a record outside the rows held has no index.
    const int row = record - m_top;
    if (row < 0 || row >= m_modelRows)
        return QModelIndex();
    return index(row, column);
}

int DBGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_modelRows;
}

int DBGridModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return qMax(1, m_columns);   // a blank, untitled column while there are no fields
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    return RecordData(RecordOf(index.row()), index.column(), role);
}

QVariant DBGridModel::RecordData(int record, int column, int role) const
{
    TField* field = FieldAt(column);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (!field || record < 0 || record >= m_rows)
            return QString();
        TDataSet* ds = DataSet();
        try {
            const QVariant value = ds->ValueAt(record, column);
            return role == Qt::DisplayRole ? field->DisplayTextOf(value) : field->TextOf(value);
        } catch (...) {
            return QString();   // painting never fails over a value it cannot format
        }
    }
    case Qt::TextAlignmentRole:
        if (field)
            return QVariant::fromValue(field->Alignment());
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return QVariant();
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::DisplayRole) {
        if (TField* field = ColumnField(section))
            return field->DisplayName();
        return QString();
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QVariant();
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Every cell of an open data set opens its editor; whether typing changes anything is
    // decided key by key.
    if (m_editable && FieldAt(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

// With a span of 11 and 100 records known, top 90 reaches to 101 and asks for more, while top 80
// does not. After a failed fetch the answer stays false until a rebuild or re-read, or the view
// would repeat the error.
bool DBGridModel::canFetchMore(const QModelIndex& parent) const
{
    // Only while the window reaches past the records known.
    if (parent.isValid() || !m_active || m_fetchFailed || m_top + m_span <= m_rows)
        return false;
    TDataSet* ds = DataSet();
    return ds && ds->Active() && ds->CanFetchMore();
}

void DBGridModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    TDataSet* ds = DataSet();
    // The rows arrive through the data set's rowsInserted.
    if (!DBControlProtect([&] { ds->FetchMore(FetchBatch); }))
        m_fetchFailed = true;   // one report; the next reopen or re-read tries again
}

void DBGridModel::RowsInsertedInDataSet(int first, int count)
{
    TDataSet* ds = DataSet();
    if (!m_active || !ds || count <= 0)
        return;
    // The data set has already changed when this runs, so the old count plus the new rows must
    // equal what it now buffers.
    if (first < 0 || first > m_rows || m_rows + count != ds->BufferedCount()) {
        Rebuild();   // out of step: start again from what the data set holds
        return;
    }
    // Counted before the window is placed, since PlaceWindow() limits the top by m_rows. With top
    // 20, 5 rows inserted at 0 give top 25 and the same records stay in view.
    m_rows += count;
    // Rows that came before the ones shown (the count placing the last rows) move nothing.
    if (first < m_top)
        m_top += count;
    PlaceWindow(TopShowing(CurrentRecord()), true);
}

void DBGridModel::RowsRemovedFromDataSet(int first, int count)
{
    TDataSet* ds = DataSet();
    if (!m_active || !ds || count <= 0)
        return;
    if (first < 0 || first + count > m_rows || m_rows - count != ds->BufferedCount()) {
        Rebuild();
        return;
    }
    m_rows -= count;
    // Only a removal wholly above the window shifts it: with top 20, losing records 3 to 7 gives
    // 15. One that reaches into the window leaves the top for PlaceWindow() to settle.
    if (first + count <= m_top)
        m_top -= count;
    PlaceWindow(TopShowing(CurrentRecord()), true);
}

void DBGridModel::RowsReread()
{
    TDataSet* ds = DataSet();
    // A changed field count needs a full reset, because PlaceWindow() adds and removes rows but no
    // columns.
    if (!ds || !ds->Active() || !m_active || ds->FieldCount() != m_columns) {
        Rebuild();
        return;
    }
    // Same columns: keep the view's column widths and order, only the rows change.
    m_rows = ds->BufferedCount();
    m_fetchFailed = false;
    PlaceWindow(TopShowing(CurrentRecord()), true);
}

void DBGridModel::CurrentRecordChanged()
{
    if (!m_active)
        return;
    // Without a current record this is negative and nothing is refreshed. The window itself does
    // not move here; ShowRecord() does that.
    const int row = CurrentRecord() - m_top;
    if (row >= 0 && row < m_modelRows)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}
