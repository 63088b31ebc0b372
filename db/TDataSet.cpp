#include "TDataSet.h"

#include "EDBEngineError.h"
#include "TBCDField.h"
#include "TBooleanField.h"
#include "TBytesField.h"
#include "TDataLink.h"
#include "TDataSource.h"
#include "TDateField.h"
#include "TDateTimeField.h"
#include "TFloatField.h"
#include "TIntegerField.h"
#include "TLargeintField.h"
#include "TMemoField.h"
#include "TSmallintField.h"
#include "TStringField.h"
#include "TTimeField.h"
#include "TUpdateSQL.h"
#include "engine/Column.h"
#include "engine/Cursor.h"
#include "engine/EngineError.h"
#include "engine/Status.h"

#include <QScopeGuard>
#include <algorithm>
#include <limits>
#include <utility>

namespace {
constexpr int kFetchBatch = RowWindow::kBatch;
// Rows fetched at a time when going to the end of a forward-only cursor.
constexpr int kFetchToEndBatch = 1000;

TField* createField(const engine::Column& column, QObject* owner)
{
    using K = engine::FieldKind;
    switch (column.kind) {
    case K::String: case K::FixedChar: {
        auto* f = new TStringField(owner);
        f->SetSize(column.size);
        return f;
    }
    case K::SmallInt: return new TSmallintField(owner);
    case K::Integer: return new TIntegerField(owner);
    case K::LargeInt: return new TLargeintField(owner);
    case K::Boolean: return new TBooleanField(owner);
    case K::Float: return new TFloatField(owner);
    case K::BCD: return new TBCDField(owner);
    case K::Date: return new TDateField(owner);
    case K::Time: return new TTimeField(owner);
    case K::DateTime: return new TDateTimeField(owner);
    case K::Bytes: return new TBytesField(owner);
    case K::Memo: case K::Unknown: break;
    }
    return new TMemoField(owner);
}
} // namespace

TDataSet::TDataSet(QObject* AOwner)
    : TComponent(AOwner)
{
}

TDataSet::~TDataSet()
{
    CloseSilently();
    for (TField* f : std::as_const(m_persistent)) {
        f->Unbind();
        f->m_dataSet = nullptr;
    }
    if (m_updateObject && m_updateObject->DataSet() == this)
        m_updateObject->SetDataSet(nullptr);
}

// ---------------------------------------------------------------- opening and closing

void TDataSet::SetActive(bool active)
{
    if (IsLoading()) {
        m_activeWish = active;
        return;
    }
    if (active)
        Open();
    else
        Close();
}

void TDataSet::Loaded()
{
    TComponent::Loaded();
    if (m_activeWish) {
        m_activeWish = false;
        Open();
    }
}

void TDataSet::Open()
{
    if (Active())
        return;
    if (IsLoading()) {
        m_activeWish = true;
        return;
    }
    std::unique_ptr<engine::Cursor> cursor = OpenCursor();   // cleans up after itself on failure
    auto undo = [&] {
        DropFields();
        m_rows.reset(false);
        SetCursor(nullptr);
        cursor.reset();   // closes it
        CursorClosed();
    };
    try {
        const QVector<engine::Column>& columns = cursor->columns();
        m_columnCount = int(columns.size());
        if (m_persistent.isEmpty())
            CreateFields(columns);
        else
            BindPersistentFields(columns);
        SetCursor(std::move(cursor));
        m_rows.reset(!m_cursor->forwardOnly());
        m_cachedDeletes.clear();
        // A lost link closes the connection first (it must still know this query).
        ThroughEngine([&] { FetchRows(kFetchBatch); });
    } catch (...) {
        undo();
        throw;
    }
    m_current = IsEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = IsEmpty();
    m_state = DB::dsBrowse;
    emit layoutChanged();
    emit activeChanged(true);
    emit stateChanged();
}

void TDataSet::ReleaseServerResult() noexcept
{
    if (m_cursor)
        m_cursor->holdRows();
}

void TDataSet::Close()
{
    CloseSilently();
}

void TDataSet::CloseSilently() noexcept
{
    const bool wasActive = m_state != DB::dsInactive;
    if (!wasActive && !m_cursor)
        return;
    m_pending.clear();
    SetCursor(nullptr);   // closes it
    m_rows.reset(false);
    m_cachedDeletes.clear();
    m_current = -1;
    m_bof = m_eof = true;
    m_state = DB::dsInactive;
    m_stranded = false;
    // Fields made from the result go with it; persistent ones stay, unbound.
    QList<TField*> created;
    if (m_persistent.isEmpty()) {
        created = m_fields;
        m_fields.clear();
    } else {
        for (TField* f : std::as_const(m_persistent))
            f->Unbind();
    }
    CursorClosed();
    if (wasActive) {
        emit activeChanged(false);
        emit stateChanged();
        emit layoutChanged();
    }
    for (TField* f : std::as_const(created)) {
        f->m_dataSet = nullptr;
        delete f;
    }
}

void TDataSet::SetCachedUpdates(bool on)
{
    if (on == m_cachedUpdates)
        return;
    if (Active())
        throw EDatabaseError(this, QStringLiteral("Cannot perform this operation on an open dataset"));
    m_cachedUpdates = on;
}

TUpdateSQL* TDataSet::UpdateObject() const
{
    return m_updateObject;
}

void TDataSet::SetUpdateObject(TUpdateSQL* updateObject)
{
    if (updateObject == m_updateObject)
        return;
    TUpdateSQL* previous = m_updateObject;
    m_updateObject = updateObject;
    if (previous && previous->DataSet() == this)
        previous->SetDataSet(nullptr);
    if (updateObject)
        updateObject->SetDataSet(this);
    if (Active())
        emit stateChanged();   // whether changes are accepted may have changed
}

bool TDataSet::CanModify() const
{
    if (!Active() || !m_cursor)
        return false;
    return m_cursor->writable() || (m_cachedUpdates && m_updateObject);
}

bool TDataSet::IsCaching() const
{
    return m_cachedUpdates;
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(this, QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::SetState(DB::TDataSetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

// ---------------------------------------------------------------- fields

void TDataSet::CreateFields(const QVector<engine::Column>& columns)
{
    for (int i = 0; i < columns.size(); ++i) {
        TField* f = createField(columns[i], this);
        f->m_fieldName = columns[i].name;
        f->m_dataSet = this;
        f->Bind(i, columns[i]);
        m_fields.append(f);
    }
}

void TDataSet::BindPersistentFields(const QVector<engine::Column>& columns)
{
    // Every check first, in field order, so a failure leaves no field bound.
    QVector<int> bound;
    for (TField* f : std::as_const(m_persistent)) {
        int index = -1;
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].name.compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        if (index < 0)
            throw EDatabaseError(this, QStringLiteral("Field '%1' not found").arg(f->FieldName()));
        const engine::Column& column = columns[index];
        if (!f->AcceptsKind(column.kind))
            throw EDatabaseError(this, QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                           .arg(f->FieldName(), f->KindName(), engine::fieldKindName(column.kind)));
        if (f->ChecksSize() && f->Size() != column.size)
            throw EDatabaseError(this, QStringLiteral("Size mismatch for field '%1', expecting: %2 actual: %3")
                                           .arg(f->FieldName()).arg(f->Size()).arg(column.size));
        bound.append(index);
    }
    for (int i = 0; i < m_persistent.size(); ++i)
        m_persistent[i]->Bind(bound[i], columns[bound[i]]);
    m_fields = m_persistent;
}

void TDataSet::DropFields()
{
    if (m_persistent.isEmpty()) {
        const QList<TField*> created = m_fields;
        m_fields.clear();
        for (TField* f : created) {
            f->m_dataSet = nullptr;
            delete f;
        }
    } else {
        for (TField* f : std::as_const(m_persistent))
            f->Unbind();
        m_fields = m_persistent;
    }
}

TField* TDataSet::FindField(const QString& name) const
{
    for (TField* f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    if (TField* f = FindField(name))
        return f;
    throw EDatabaseError(this, QStringLiteral("Field '%1' not found").arg(name));
}

void TDataSet::AddChildComponent(QObject* child)
{
    auto* field = qobject_cast<TField*>(child);
    if (!field)
        throw EDatabaseError(this, QStringLiteral("'%1' is not a field").arg(child ? child->objectName() : QString()));
    if (Active())
        throw EDatabaseError(this, QStringLiteral("Cannot perform this operation on an open dataset"));
    if (m_persistent.contains(field))
        return;
    if (field->m_dataSet && field->m_dataSet != this)
        field->m_dataSet->RemoveField(field);
    field->m_dataSet = this;
    m_persistent.append(field);
    m_fields = m_persistent;
    emit layoutChanged();
}

void TDataSet::RemoveField(TField* field)
{
    if (!m_fields.contains(field) && !m_persistent.contains(field))
        return;
    if (m_persistent.contains(field) && Active())
        CloseSilently();
    m_persistent.removeAll(field);
    m_fields.removeAll(field);
    field->m_dataSet = nullptr;
    emit layoutChanged();
}

QVector<QVariant> TDataSet::CurrentValues() const
{
    if (IsPending())
        return m_pending.typed();
    if (const Row* row = ReadRowQuietly(m_current))
        return row->values;
    return {};
}

QVariant TDataSet::FieldValue(const TField* field) const
{
    if (!Active() || !field->IsBound())
        return QVariant();
    const QVector<QVariant> values = CurrentValues();
    return field->m_column < values.size() ? values[field->m_column] : QVariant();
}

QVariant TDataSet::FieldOldValue(const TField* field) const
{
    const Row* held = Active() && field->IsBound() ? ReadRowQuietly(m_current) : nullptr;
    if (!held)
        return QVariant();
    const Row& row = *held;
    if (row.status == Row::Pending || row.status == Row::Inserted)
        return QVariant();
    return field->m_column < row.record.values.size() ? row.record.values[field->m_column] : QVariant();
}

bool TDataSet::FieldHasNewValue(const TField* field) const
{
    const Row* held = Active() && field->IsBound() ? ReadRowQuietly(m_current) : nullptr;
    if (!held)
        return false;
    const int col = field->m_column;
    const Row& row = *held;
    const QVector<QVariant> values = CurrentValues();
    if (col >= values.size())
        return false;
    if (row.status == Row::Pending || row.status == Row::Inserted)
        return !values[col].isNull();
    return col < row.record.values.size() && !PendingRow::sameValue(values[col], row.record.values[col]);
}

bool TDataSet::AcceptsFieldValue(const TField* field) const
{
    CheckActive();
    if (!field->IsBound())
        throw EDatabaseError(this, QStringLiteral("Field '%1' not found").arg(field->FieldName()));
    if (!CanModify())
        return false;   // a read-only result refuses changes without a word
    if (field->ReadOnly())
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
    if (!IsPending())
        throw EDatabaseError(this, QStringLiteral("Dataset not in edit or insert mode"));
    return true;
}

void TDataSet::StoreFieldValue(TField* field, const QVariant& value)
{
    m_pending.set(field->m_column, value);
    emit recordChanged(field);
}

void TDataSet::FocusControl(TField* field)
{
    const QList<QPointer<TDataSource>> sources = m_dataSources;
    for (const QPointer<TDataSource>& source : sources) {
        if (!source)
            continue;
        const QList<TDataLink*> links = source->Links();
        for (TDataLink* link : links) {
            try {
                link->FocusControl(field);
            } catch (...) {
                // Showing the field is a courtesy; the check's own message matters more.
            }
        }
    }
}

void TDataSet::UpdateLinks()
{
    const QList<QPointer<TDataSource>> sources = m_dataSources;
    for (const QPointer<TDataSource>& source : sources) {
        if (!source)
            continue;
        const QList<TDataLink*> links = source->Links();
        for (TDataLink* link : links)
            link->UpdateData();
    }
}

void TDataSet::AddDataSource(TDataSource* source)
{
    if (!m_dataSources.contains(source))
        m_dataSources.append(source);
}

void TDataSet::RemoveDataSource(TDataSource* source)
{
    m_dataSources.removeAll(source);
    m_dataSources.removeAll(nullptr);
}

// ---------------------------------------------------------------- the row buffer
//
// The window keeps count of the rows and reads them through the cursor (CursorRows); the
// data set tells the grid when more are known.

void TDataSet::SetCursor(std::unique_ptr<engine::Cursor> cursor)
{
    m_cursorRows.reset();
    m_cursor = std::move(cursor);
    if (m_cursor) {
        m_cursorRows.emplace(*m_cursor);
        const engine::Cursor* counted = m_cursor.get();
        m_cursor->onCounted([self = QPointer<TDataSet>(this), counted] {
            if (self && self->m_cursor.get() == counted)
                self->CountArrived();
        });
    }
}

const RowWindow::Source* TDataSet::Rows() const
{
    return m_cursor && !m_stranded ? &*m_cursorRows : nullptr;
}

int TDataSet::HeldCount() const
{
    return m_rows.heldCount();
}

const TDataSet::Row* TDataSet::ReadRow(int row) const
{
    return m_rows.read(row, Rows());
}

const TDataSet::Row* TDataSet::ReadRowQuietly(int row) const
{
    try {
        return ReadRow(row);
    } catch (const engine::EngineError&) {
        return nullptr;   // shown empty; the next move reports the failure
    }
}

void TDataSet::ReadCurrent()
{
    ThroughEngine([&] { ReadRow(m_current); });
}

TDataSet::Row& TDataSet::PinRow(int row)
{
    Row* pinned = m_rows.pin(row, Rows());
    if (!pinned)
        throw EDatabaseError(this, QStringLiteral("The record is no longer available"));
    return *pinned;
}

void TDataSet::RowsGrew(int before)
{
    if (RowCount() > before && m_state != DB::dsInactive && !m_refetching)
        emit rowsInserted(before, RowCount() - before);
}

bool TDataSet::CanFetchMore() const
{
    return Rows() && !m_rows.atEnd();
}

int TDataSet::FetchRows(int count)
{
    ReopenIfRested();
    const RowWindow::Source* rows = Rows();
    if (!rows)
        return 0;
    const int before = RowCount();
    const int fetched = m_rows.fetch(*rows, count);
    if (fetched > 0)
        RowsGrew(before);
    return fetched;
}

void TDataSet::DiscoverAt(qint64 position)
{
    const int before = RowCount();
    m_rows.discoverAt(*m_cursorRows, position);
    RowsGrew(before);
}

void TDataSet::ReopenIfRested()
{
    // Only in browse mode and with nothing held aside that a fresh result would drop; the
    // engine opens the result again by position otherwise.
    if (!m_cursor || m_stranded || m_refetching || m_state != DB::dsBrowse || !m_cursor->rested()
        || m_rows.holdsChanges() || !m_cachedDeletes.isEmpty())
        return;
    const Row* held = m_current >= 0 ? m_rows.read(m_current, nullptr) : nullptr;
    const std::optional<engine::Record> current =
        held && m_cursor->writable() ? std::optional<engine::Record>(held->record) : std::nullopt;
    m_cursor->close();   // rested: nothing to tell the server; a planned result may open again
    AdoptCursor(FreshCursor(), m_current, current ? &*current : nullptr);
}

void TDataSet::LandCount()
{
    if (RowCountKnown() || !m_cursor || m_stranded)
        return;
    const qint64 total = m_cursor->rowCount();
    const RowWindow::Landing landing = m_rows.land(total);
    if (m_current >= landing.row)
        m_current = qBound(landing.row, m_current + landing.change, RowCount() - 1);
    if (m_state == DB::dsInactive || m_refetching)
        return;
    if (landing.change > 0)
        emit rowsInserted(landing.row, landing.change);
    else if (landing.change < 0)
        emit rowsRemoved(landing.row, -landing.change);
    emit dataSetScrolled();
}

void TDataSet::CountArrived()
{
    if (!Active() || RowCountKnown())
        return;
    try {
        ThroughEngine([&] { LandCount(); });
    } catch (...) {
        // Nobody called: the controls show it. The rows stay as they are; the count is
        // asked for again when needed.
        m_failure = std::current_exception();
        emit dataSetFailed();
    }
}

void TDataSet::LandIfCounted()
{
    if (!RowCountKnown() && m_cursor && !m_stranded && ThroughEngine([&] { return m_cursor->knownRowCount(); }))
        ThroughEngine([&] { LandCount(); });
}

void TDataSet::FetchToEnd()
{
    if (!RowCountKnown()) {
        LandCount();
        return;
    }
    ReopenIfRested();
    if (!m_rows.bounded()) {
        while (CanFetchMore() && FetchRows(kFetchToEndBatch) > 0) {
        }
        return;
    }
    if (!m_cursor)
        return;
    // Counted on the server; the rows are read when shown.
    const int before = RowCount();
    m_rows.countAll(*m_cursorRows);
    RowsGrew(before);
}

int TDataSet::FetchMore(int count)
{
    if (!Active())
        return 0;
    return ThroughEngine([&] { return FetchRows(count); });
}

bool TDataSet::EnsureRow(int row)
{
    if (row < 0 || !m_cursor)
        return false;
    ReopenIfRested();
    if (row >= RowCount() && !m_rows.atEnd()) {
        // Far beyond what is known: learn of the rows in between without reading them.
        const qint64 position = m_rows.known() + (row - RowCount());
        if (m_rows.bounded() && position - m_rows.known() >= m_rows.heldLimit())
            DiscoverAt(position);
        while (row >= RowCount() && CanFetchMore()) {
            if (FetchRows(qMax(kFetchBatch, row - RowCount() + 1)) == 0)
                break;
        }
    }
    if (row >= RowCount())
        return false;
    ReadRow(row);
    return true;
}

QVariant TDataSet::ValueAt(int row, int fieldIndex) const
{
    if (row < 0 || row >= RowCount() || fieldIndex < 0 || fieldIndex >= m_fields.size())
        return QVariant();
    const int col = m_fields[fieldIndex]->m_column;
    if (col < 0)
        return QVariant();
    if (IsPendingRow(row))
        return m_pending.value(col);
    const Row* held = ReadRowQuietly(row);
    if (!held)
        return QVariant();
    return col < held->values.size() ? held->values[col] : QVariant();
}

QString TDataSet::DisplayTextAt(int row, int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= m_fields.size())
        return QString();
    return m_fields[fieldIndex]->DisplayTextOf(ValueAt(row, fieldIndex));
}

bool TDataSet::IsPendingRow(int row) const
{
    return IsPending() && row == m_current;
}

bool TDataSet::IsCachedChange(int row) const
{
    return m_rows.isChange(row);
}

// ---------------------------------------------------------------- moves

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    LandIfCounted();
    m_current = IsEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = IsEmpty();
    ReadCurrent();
    emit dataSetScrolled();
}

void TDataSet::Next()
{
    CheckActive();
    CheckBrowseMode();
    LandIfCounted();
    const bool moved = ThroughEngine([&] { return EnsureRow(m_current + 1); });
    if (moved) {
        ++m_current;
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
    emit dataSetScrolled();
}

void TDataSet::Prior()
{
    CheckActive();
    CheckBrowseMode();
    LandIfCounted();
    if (!RowCountKnown() && m_current == m_rows.provisionalFrom())
        ThroughEngine([&] { LandCount(); });   // the row before is not known yet
    if (m_current > 0) {
        --m_current;
        m_bof = false;
        m_eof = false;
        ReadCurrent();
    } else {
        m_bof = true;
    }
    emit dataSetScrolled();
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    ThroughEngine([&] {
        FetchToEnd();
        m_current = RowCount() - 1;
        ReadRow(m_current);
    });
    m_eof = true;
    m_bof = IsEmpty();
    emit dataSetScrolled();
}

void TDataSet::JumpToLast()
{
    CheckActive();
    CheckBrowseMode();
    std::optional<QVector<engine::Record>> last;
    if (m_cursor && !m_stranded && m_rows.bounded() && !m_rows.atEnd() && !m_cursor->rested())
        last = ThroughEngine([&] { return m_cursor->readLast(m_rows.known()); });
    if (!last) {
        Last();
        return;
    }
    const int before = RowCount();
    ThroughEngine([&] {
        if (const std::optional<qint64> total = m_cursor->knownRowCount())
            m_rows.countAll(*m_cursorRows);   // it came with the rows
        else
            m_rows.placeLast(*last);
        m_current = RowCount() - 1;
        ReadRow(m_current);
    });
    RowsGrew(before);
    m_eof = true;
    m_bof = IsEmpty();
    emit dataSetScrolled();
}

int TDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    LandIfCounted();
    int moved = 0;
    // Up out of the rows numbered before the count: they take their places first.
    if (distance < 0 && !RowCountKnown() && m_current >= m_rows.provisionalFrom()
        && m_current + distance < m_rows.provisionalFrom())
        ThroughEngine([&] { LandCount(); });
    ThroughEngine([&] {
        while (distance > 0) {
            if (!EnsureRow(m_current + 1)) {
                m_eof = true;
                break;
            }
            ++m_current;
            ++moved;
            --distance;
            m_bof = m_eof = false;
        }
    });
    while (distance < 0) {
        if (m_current <= 0) {
            m_bof = true;
            break;
        }
        --m_current;
        --moved;
        ++distance;
        m_bof = m_eof = false;
    }
    if (moved < 0)
        ReadCurrent();
    emit dataSetScrolled();
    return moved;
}

void TDataSet::MoveTo(int row)
{
    CheckActive();
    if (row == m_current && m_state == DB::dsBrowse)
        return;
    if (IsPendingRow(row))
        return;
    // Settling may drop a new row and so shift the rows after it up by one.
    const int pendingNew = m_state == DB::dsInsert ? m_current : -1;
    const int before = RowCount();
    CheckBrowseMode();
    if (pendingNew >= 0 && RowCount() < before && row > pendingNew)
        --row;
    ThroughEngine([&] {
        if (!EnsureRow(row) && !IsEmpty())
            ReadRow(RowCount() - 1);
    });
    if (IsEmpty())
        return;
    m_current = qBound(0, row, RowCount() - 1);
    m_bof = m_eof = false;
    emit dataSetScrolled();
}

// ---------------------------------------------------------------- changes

bool TDataSet::Modified() const
{
    return IsPending() && m_pending.modified();
}

bool TDataSet::LeavePending()
{
    const bool was = IsPending();
    m_pending.clear();
    m_state = DB::dsBrowse;
    return was;
}

void TDataSet::CheckBrowseMode()
{
    if (!IsPending())
        return;
    UpdateLinks();
    if (Modified())
        Post();
    else
        Cancel();
}

void TDataSet::Edit()
{
    CheckActive();
    if (m_state == DB::dsEdit || m_state == DB::dsInsert || !CanModify())
        return;
    if (m_stranded)
        Refresh();   // the link was lost: the rows of a fresh result, login included
    if (IsEmpty()) {
        Insert();
        return;
    }
    const Row* current = ThroughEngine([&] { return ReadRow(m_current); });
    if (!current)
        throw EDatabaseError(this, QStringLiteral("The record is no longer available"));
    if (!IsCaching() && m_cursor->writable() && current->status == Row::Stored) {
        // Start from the row as it is stored now (kept aside: the cursor has it as read).
        const std::optional<engine::Record> now = ThroughEngine([&] { return m_cursor->reread(current->record); });
        if (!now)
            throw EDBEngineError(engine::status::RecordChanged,
                                 QStringLiteral("Record not found or changed by another user"));
        Row& row = PinRow(m_current);
        const bool changed = !PendingRow::sameValues(now->values, row.values);
        row.record = *now;
        row.values = now->values;
        current = &row;
        if (changed)
            emit recordChanged(nullptr);
    }
    m_pending.begin(current->values);
    SetState(DB::dsEdit);
}

void TDataSet::Insert()
{
    CheckActive();
    if (!CanModify())
        return;
    CheckBrowseMode();
    // Before the current row.
    StartNewRow(m_rows.insertNew(m_current < 0 ? 0 : m_current, m_columnCount));
}

void TDataSet::StartNewRow(int position)
{
    m_current = position;
    m_pending.begin(QVector<QVariant>(m_columnCount));
    m_bof = m_eof = false;
    m_state = DB::dsInsert;
    emit rowsInserted(position, 1);
    emit dataSetScrolled();
    emit stateChanged();
}

void TDataSet::Append()
{
    CheckActive();
    if (!CanModify())
        return;
    CheckBrowseMode();
    ThroughEngine([&] { FetchToEnd(); });
    StartNewRow(m_rows.appendNew(m_columnCount));
}

void TDataSet::Post()
{
    CheckActive();
    if (!IsPending())
        return;
    // 1. The controls write their open text into the fields; a text that does not convert stops here.
    UpdateLinks();
    if (!IsPending())
        return;
    CheckRequiredFields();
    // 2. The row goes to the cache or to the engine; a failure leaves it pending.
    Row& row = ThroughEngine([&]() -> Row& { return PinRow(m_current); });
    if (IsCaching()) {
        PostToCache(row);
        EndPost();
        return;
    }
    std::optional<engine::Cursor::Around> around;
    if (m_state == DB::dsInsert || !PendingRow::sameValues(m_pending.typed(), row.values)) {
        if (m_stranded) {
            PostThroughFreshResult(row);
            return;
        }
        around = ScreenAround();
        const engine::Record stored = WriteRow(*m_cursor, row, around ? &*around : nullptr);
        row.record = stored;
        row.values = stored.values;
        row.status = Row::Stored;
    }
    const engine::Record written = row.record;
    EndPost();
    // Back to browsing: the rows around the position as they are now, on the row written.
    ReadAroundAgain(&written, around ? &*around : nullptr);
}

void TDataSet::CheckRequiredFields()
{
    for (TField* f : std::as_const(m_fields)) {
        if (f->IsBound() && f->Required() && m_pending.value(f->m_column).isNull()) {
            FocusControl(f);
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()));
        }
    }
}

void TDataSet::PostToCache(Row& row)
{
    row.values = m_pending.typed();
    if (m_state == DB::dsInsert)
        row.status = Row::Inserted;
    else if (row.status == Row::Stored || row.status == Row::Modified)
        row.status = PendingRow::sameValues(row.values, row.record.values) ? Row::Stored : Row::Modified;
}

engine::Record TDataSet::WriteRow(engine::Cursor& cursor, const Row& row, engine::Cursor::Around* around)
{
    const bool inserting = m_state == DB::dsInsert;
    return WriteThroughEngine([&] {
        return inserting ? cursor.insert(m_pending.typed(), around) : cursor.modify(row.record, m_pending.typed(), around);
    });
}

void TDataSet::PostThroughFreshResult(const Row& row)
{
    // The connection opens again, login included (a failure leaves the row pending); then
    // the rows again from a result that sees the write, on the row written.
    std::unique_ptr<engine::Cursor> fresh = FreshCursor();
    const engine::Record stored = WriteRow(*fresh, row, nullptr);
    fresh.reset();
    LeavePending();
    emit stateChanged();
    AdoptCursor(FreshCursorLocating(&stored), m_current, &stored);
}

void TDataSet::EndPost()
{
    LeavePending();
    emit recordChanged(nullptr);
    emit stateChanged();
}

void TDataSet::DropPending()
{
    const int position = m_current;
    m_rows.dropInserted(position);
    LeavePending();
    if (m_current >= RowCount())
        m_current = RowCount() - 1;
    if (IsEmpty())
        m_bof = m_eof = true;
    emit rowsRemoved(position, 1);
    emit dataSetScrolled();
}

void TDataSet::Cancel()
{
    if (m_state == DB::dsInsert) {
        DropPending();
        emit stateChanged();
    } else if (m_state == DB::dsEdit) {
        LeavePending();
        emit recordChanged(nullptr);
        emit stateChanged();
    }
}

void TDataSet::Delete()
{
    CheckActive();
    if (!CanModify())
        return;
    if (m_state == DB::dsInsert) {   // never posted: nothing goes to the engine
        Cancel();
        return;
    }
    if (IsEmpty())
        throw EDatabaseError(this, QStringLiteral("Cannot perform this operation on an empty dataset"));
    const Row* current = ThroughEngine([&] { return ReadRow(m_current); });
    if (!current)
        throw EDatabaseError(this, QStringLiteral("The record is no longer available"));
    const Row row = *current;
    std::optional<engine::Cursor::Around> around;
    if (IsCaching()) {
        if (row.status != Row::Inserted)
            m_cachedDeletes.append(row.record);
    } else {
        // After a lost link: exactly the row the user saw, through a fresh result.
        std::unique_ptr<engine::Cursor> fresh = m_stranded ? FreshCursor() : nullptr;
        around = ScreenAround();
        const bool found = WriteThroughEngine([&] {
            return (fresh ? fresh.get() : m_cursor.get())->remove(row.record, around ? &*around : nullptr);
        });
        // A row not found counts as deleted; the rows read again show whether someone
        // else's change keeps it in the table. After a lost link they come from a fresh
        // result, which sees the deletion.
        if (fresh || !found) {
            fresh.reset();
            if (LeavePending())
                emit stateChanged();
            ReadAroundAgain(nullptr);
            return;
        }
    }
    const bool wasEditing = LeavePending();
    RemoveCurrentRow();
    if (wasEditing)
        emit stateChanged();
    // The rows around the position as they are now (others' changes to them included).
    if (!IsCaching())
        ReadAroundAgain(nullptr, around ? &*around : nullptr);
}

void TDataSet::RemoveCurrentRow()
{
    const int position = m_current;
    m_rows.remove(position);
    emit rowsRemoved(position, 1);
    if (position >= RowCount()) {
        try {
            FetchRows(kFetchBatch);
        } catch (const engine::EngineError&) {
            // The deletion stands; the next move reports a broken cursor.
        }
    }
    m_current = qMin(position, RowCount() - 1);
    if (IsEmpty())
        m_bof = m_eof = true;
    emit dataSetScrolled();
    emit recordChanged(nullptr);
}

void TDataSet::ReadAroundAgain(const engine::Record* current, const engine::Cursor::Around* around)
{
    // Most often the row written is the only change: the write's own look at the screenful
    // saves opening the result again, and the row stays where it is, even when the server
    // stored its new version pages away.
    if (around && around->stillStored.size() == around->rows.size()
        && std::all_of(around->stillStored.cbegin(), around->stillStored.cend(), [](bool still) { return still; }))
        return;
    AdoptCursor(FreshCursorLocating(current), m_current, current);
}

std::optional<engine::Cursor::Around> TDataSet::ScreenAround()
{
    if (!m_cursor || m_stranded || !m_cursor->writable() || IsEmpty())
        return std::nullopt;
    engine::Cursor::Around around;
    const int first = qMax(0, m_current - kFetchBatch / 2);
    const int last = qMin(RowCount() - 1, first + kFetchBatch - 1);
    around.rows.reserve(last - first + 1);
    for (int row = first; row <= last; ++row) {
        // Only rows held now: the others are read when they are shown.
        const Row* held = row == m_current ? nullptr : m_rows.read(row, nullptr);
        if (held)
            around.rows.append(held->record);
    }
    return around;
}

int TDataSet::FindReadAgain(const engine::Record& row)
{
    // A changed or new row need not be where it was: the server may have stored it further
    // on. The rows read, then a bounded stretch after them.
    int found = m_rows.heldRowOf(row);
    for (int read = 0; found < 0 && read < m_rows.heldLimit() && CanFetchMore(); read += kFetchBatch) {
        if (FetchRows(kFetchBatch) == 0)
            break;
        found = m_rows.heldRowOf(row);
    }
    return found;
}

void TDataSet::ReadAgainAfterUnknownOutcome(const engine::EngineError& error)
{
    // The change may be stored or not: the row is not kept pending (posting it again could
    // store it twice), and the rows are read afresh to show which.
    EDBEngineError raised(error);
    EngineErrorOccurred(error);
    if (!Active()) {
        // Closed with the lost link (nothing was being typed): open again.
        try { Open(); } catch (...) {}
        throw raised;
    }
    Cancel();
    try {
        AdoptCursor(FreshCursor(), m_current);
    } catch (...) {
        CloseSilently();   // the rows cannot be read now: none are shown as if they were sure
    }
    throw raised;
}

void TDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    if ((!IsEmpty() && !m_cachedDeletes.isEmpty()) || m_rows.holdsChanges())
        throw EDatabaseError(this, QStringLiteral("Cannot refresh while cached changes are held"));
    const int position = m_current;
    std::unique_ptr<engine::Cursor> fresh = OpenCursor();
    if (!SameShape(fresh->columns())) {
        // Another table now (a migration): the query opens again with fields of the new shape.
        fresh.reset();
        CloseSilently();
        Open();
        return;
    }
    AdoptCursor(std::move(fresh), position);
}

bool TDataSet::SameShape(const QVector<engine::Column>& columns) const
{
    // Names, types and the table columns they come from: a table reshaped meanwhile must
    // not get values meant for other columns.
    if (!m_cursor || columns.size() != m_columnCount)
        return false;
    const QVector<engine::Column>& now = m_cursor->columns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const engine::Column& a = columns.at(i);
        const engine::Column& b = now.at(i);
        if (a.name != b.name || a.typeOid != b.typeOid || a.kind != b.kind || a.size != b.size
            || a.tableOid != b.tableOid || a.tableColumn != b.tableColumn)
            return false;
    }
    return true;
}

std::unique_ptr<engine::Cursor> TDataSet::FreshCursor()
{
    std::unique_ptr<engine::Cursor> fresh = OpenCursor();
    if (!SameShape(fresh->columns())) {
        fresh.reset();
        throw EDatabaseError(this, QStringLiteral("The columns of the result changed"));
    }
    return fresh;
}

std::unique_ptr<engine::Cursor> TDataSet::FreshCursorLocating(const engine::Record* row)
{
    m_locate = row ? engine::RowIdentity{row->tableOid, row->ctid} : engine::RowIdentity{};
    const auto forget = qScopeGuard([this] { m_locate = {}; });
    return FreshCursor();
}

void TDataSet::AdoptCursor(std::unique_ptr<engine::Cursor> fresh, int position, const engine::Record* current)
{
    // The row written where the result has it now, however far from where it was (found
    // there by its identity below); no new row is anchored in a fresh result.
    if (current && fresh->located())
        position = int(qMin<qint64>(*fresh->located(), std::numeric_limits<int>::max()));
    SetCursor(std::move(fresh));   // the old one closes
    m_stranded = false;
    m_rows.reset(!m_cursor->forwardOnly());
    m_refetching = true;
    int found = -1;
    try {
        ThroughEngine([&] {
            // A screenful around the position; on a scrollable result not the rows before it.
            if (m_rows.bounded() && position > kFetchBatch)
                DiscoverAt(position);
            if (!EnsureRow(qMax(position, 0)) && !IsEmpty())
                ReadRow(RowCount() - 1);
            if (IsEmpty())
                FetchRows(kFetchBatch);
            // Among the rows read now (row numbers are positions right after a reset).
            if (current)
                found = FindReadAgain(*current);
        });
    } catch (const EDBEngineError&) {
        m_refetching = false;
        CloseSilently();   // the rows are gone; the query cannot stay open without them
        throw;
    }
    m_refetching = false;
    if (found >= 0)
        position = found;
    m_current = IsEmpty() ? -1 : qBound(0, position, RowCount() - 1);
    m_bof = m_current <= 0;
    m_eof = IsEmpty();
    emit dataSetChanged();
    emit dataSetScrolled();
    emit recordChanged(nullptr);
}
