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
    if (!m_active || !ds || column < 0 || column >= m_columns || column >= ds->FieldCount())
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
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &TDataSource::activeChanged, this, &DBGridModel::Rebuild);
        connect(m_source, &TDataSource::layoutChanged, this, &DBGridModel::Rebuild);
        connect(m_source, &TDataSource::dataSetReplaced, this, &DBGridModel::Rebuild);
        connect(m_source, &TDataSource::destroyed, this, [this] {
            m_source = nullptr;
            Rebuild();
        });
        connect(m_source, &TDataSource::dataSetChanged, this, &DBGridModel::rowsReread);
        connect(m_source, &TDataSource::rowsInserted, this, &DBGridModel::rowsInsertedInDataSet);
        connect(m_source, &TDataSource::rowsRemoved, this, &DBGridModel::rowsRemovedFromDataSet);
        connect(m_source, &TDataSource::recordChanged, this, &DBGridModel::recordChanged);
        connect(m_source, &TDataSource::stateChanged, this, &DBGridModel::recordChanged);
    }
    Rebuild();
}

void DBGridModel::Rebuild()
{
    beginResetModel();
    TDataSet* ds = DataSet();
    m_active = ds && ds->Active();
    m_columns = m_active ? ds->FieldCount() : 0;
    m_rows = m_active ? ds->BufferedCount() : 0;
    m_fetchFailed = false;
    endResetModel();
    emit rebuilt();
}

int DBGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return qMax(1, m_rows);   // a blank row stands in for none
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
    TField* field = FieldAt(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (!field || index.row() >= m_rows)
            return QString();
        TDataSet* ds = DataSet();
        try {
            const QVariant value = ds->ValueAt(index.row(), index.column());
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
        if (TField* field = FieldAt(section))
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

bool DBGridModel::canFetchMore(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_active || m_fetchFailed)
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

void DBGridModel::rowsInsertedInDataSet(int first, int count)
{
    TDataSet* ds = DataSet();
    if (!m_active || !ds || count <= 0)
        return;
    if (first < 0 || first > m_rows || m_rows + count != ds->BufferedCount()) {
        Rebuild();   // out of step: start again from what the data set holds
        return;
    }
    if (m_rows == 0) {
        // The blank row becomes the first record; only rows beyond it are new to the view.
        if (count > 1) {
            beginInsertRows(QModelIndex(), 1, count - 1);
            m_rows = count;
            endInsertRows();
        } else {
            m_rows = count;
        }
        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
        return;
    }
    beginInsertRows(QModelIndex(), first, first + count - 1);
    m_rows += count;
    endInsertRows();
}

void DBGridModel::rowsRemovedFromDataSet(int first, int count)
{
    TDataSet* ds = DataSet();
    if (!m_active || !ds || count <= 0)
        return;
    if (first < 0 || first + count > m_rows || m_rows - count != ds->BufferedCount()) {
        Rebuild();
        return;
    }
    if (m_rows == count) {
        // The last records go; one blank row stays.
        if (m_rows > 1) {
            beginRemoveRows(QModelIndex(), 1, m_rows - 1);
            m_rows = 0;
            endRemoveRows();
        } else {
            m_rows = 0;
        }
        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
        return;
    }
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    m_rows -= count;
    endRemoveRows();
}

void DBGridModel::rowsReread()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || !m_active || ds->FieldCount() != m_columns) {
        Rebuild();
        return;
    }
    // Same columns: keep the view's column widths and order, only the rows change.
    const int now = ds->BufferedCount();
    const int shownBefore = qMax(1, m_rows), shownNow = qMax(1, now);
    m_fetchFailed = false;
    if (shownNow > shownBefore) {
        beginInsertRows(QModelIndex(), shownBefore, shownNow - 1);
        m_rows = now;
        endInsertRows();
    } else if (shownNow < shownBefore) {
        beginRemoveRows(QModelIndex(), shownNow, shownBefore - 1);
        m_rows = now;
        endRemoveRows();
    } else {
        m_rows = now;
    }
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void DBGridModel::recordChanged()
{
    TDataSet* ds = DataSet();
    if (!m_active || !ds)
        return;
    const int row = ds->CurrentIndex();
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}
