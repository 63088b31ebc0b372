#pragma once

#include "CursorRows.h"
#include "DB.h"
#include "IComponentHolder.h"
#include "PendingRow.h"
#include "RowWindow.h"
#include "TComponent.h"
#include "TField.h"
#include "ThroughEngine.h"
#include "engine/Cursor.h"
#include "engine/CursorOptions.h"
#include "engine/Record.h"
#include "engine/Status.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>
#include <exception>
#include <memory>
#include <optional>

namespace engine { struct Column; }
class TDataSource;
class TUpdateSQL;

Q_MOC_INCLUDE("db/TUpdateSQL.h")

// A set of rows read from the engine through a cursor, with a current record, the record
// states (browse, edit, insert), moves, changes (live through the engine or into a local
// cache) and fields. Rows are fetched on demand; a grid reads them by row number
// (BufferedCount/ValueAt) without moving the current record.
//
// Memory stays bounded however far the user goes: the rows are a RowWindow over the cursor
// (only a window around the last rows read is held; Last counts the rows on the server
// instead of reading them). The data set keeps the record states, the fields and the edit
// buffer, and tells the window what happened.
//
// Signals are notifications only (nothing throws through them). A change refused because the
// data set does not accept changes (CanModify() false) does nothing and reports nothing.
class TDataSet : public TComponent, public IComponentHolder {
    Q_OBJECT
    Q_INTERFACES(IComponentHolder)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool CachedUpdates READ CachedUpdates WRITE SetCachedUpdates)
    Q_PROPERTY(TUpdateSQL* UpdateObject READ UpdateObject WRITE SetUpdateObject)

public:
    explicit TDataSet(QObject* AOwner = nullptr);
    ~TDataSet() override;

    // --- opening and closing
    bool Active() const { return m_state != DB::dsInactive; }
    void SetActive(bool active);                // while loading only records the wish
    void Open();                                // raises on failure; stays closed then
    // Discards the result with every pending and cached change, without a prompt. Never throws.
    void Close();
    // Before a change its caller reads again: a data set holding every row of its result lets
    // the server's result go, its rows shown as they are.
    void ReleaseServerResult() noexcept;
    DB::TDataSetState State() const { return m_state; }
    bool CachedUpdates() const { return m_cachedUpdates; }
    void SetCachedUpdates(bool on);
    TUpdateSQL* UpdateObject() const;
    void SetUpdateObject(TUpdateSQL* updateObject);   // also makes this the set's DataSet
    // Writable exactly when the cursor is writable (a live result) or when cached updates are
    // on with an update object.
    bool CanModify() const;

    // --- fields
    const QList<TField*>& Fields() const { return m_fields; }
    int FieldCount() const { return int(m_fields.size()); }
    TField* FindField(const QString& name) const;   // without regard to case; nullptr if none
    TField* FieldByName(const QString& name) const; // raises "Query1: Field 'x' not found"
    // Adds a persistent field (the form reader calls it for each field stored in the query).
    void AddChildComponent(QObject* child) override;
    bool HasPersistentFields() const { return !m_persistent.isEmpty(); }

    // --- moves (each settles a pending row first)
    void First();
    void Prior();
    void Next();
    void Last();                                // the last row (counted, not read, on a scrollable cursor)
    // The same, the last rows shown as soon as they are read: on a result read by a plan the
    // count comes after them (RowCountKnown false until then), the rows at the end numbered
    // provisionally right after those known. The numbers shift when it lands (rowsInserted or
    // rowsRemoved before the last rows, the current row staying the same row); moving up out
    // of those rows, and anything else that needs every number, waits for it.
    void JumpToLast();
    bool RowCountKnown() const { return m_rows.provisionalFrom() < 0; }
    // A failure that came outside any call (a count read when it came): taken once; null
    // when none. dataSetFailed says there is one.
    std::exception_ptr TakeFailure() { return std::exchange(m_failure, nullptr); }
    int MoveBy(int distance);                   // the rows actually moved (signed)
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return RowCount() == 0; }

    // --- changes
    // Starts editing the current row (re-reads it first from a live result); on an empty
    // result starts a new row instead.
    void Edit();
    void Insert();                              // settles, then a new row before the current one
    void Append();                              // settles, then a new row after the last one
    // Writes the pending row: the controls' UpdateData first (conversion errors stop it), then
    // the required check ("Field '%s' must have a value"), then the engine (or the cache).
    // Any failure leaves the row pending with its typed values.
    void Post();
    void Cancel();                              // drops the pending row
    // A never-posted new row is dropped; a stored row is deleted through the engine (live)
    // or in the cache.
    void Delete();
    // Settles the pending row, then re-reads the rows, keeping the position as near as possible.
    void Refresh();
    // Posts a pending row if any of its values changed and drops it otherwise.
    void CheckBrowseMode();
    bool Modified() const;                      // the pending row differs from what it was

    // --- the row buffer, for a grid
    // Rows known now (read so far, or all once the end was met), incl. a new row. Not all of
    // them need be held: ValueAt reads a row again when needed.
    int BufferedCount() const { return RowCount(); }
    int HeldCount() const;                      // rows held in memory now
    bool CanFetchMore() const;                  // the cursor has rows not known yet
    int FetchMore(int count);                   // fetches up to `count` more rows; returns how many (raises EDBEngineError)
    QVariant ValueAt(int row, int fieldIndex) const;      // value of any known row, without moving
    QString DisplayTextAt(int row, int fieldIndex) const; // the same, formatted by its field
    int CurrentIndex() const { return m_current; }        // 0-based row of the current record; -1 if none
    void MoveTo(int row);                       // settles, then makes `row` current (fetching if needed)
    bool IsPendingRow(int row) const;           // the row being edited or the new row
    bool IsCachedChange(int row) const;         // a row changed or inserted in the cache

signals:
    void stateChanged();                        // State() changed
    void activeChanged(bool active);            // opened or closed: fields and rows are new
    void dataSetChanged();                      // the rows were re-read: reset
    void recordChanged(TField* field);          // current record's values changed (nullptr: all)
    void dataSetScrolled();                     // the current row moved (or Bof/Eof changed)
    void rowsInserted(int first, int count);    // rows are now in the buffer at [first, first+count)
    void rowsRemoved(int first, int count);     // rows [first, first+count) left the buffer
    void layoutChanged();                       // the field list changed
    void dataSetFailed();                       // TakeFailure has one

public:
    void Loaded() override;

    // --- for TField
    QVariant FieldValue(const TField* field) const;
    QVariant FieldOldValue(const TField* field) const;
    bool FieldHasNewValue(const TField* field) const;
    void FocusControl(TField* field);           // tells every linked control

    // --- for TDataSource
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);

protected:
    // Opens the engine cursor of the statement (and links to the database).
    virtual std::unique_ptr<engine::Cursor> OpenCursor() = 0;
    // The cursor is gone: release what OpenCursor took (e.g. leave the database).
    virtual void CursorClosed() noexcept {}
    // Runs an engine call; a failure becomes EDBEngineError after EngineErrorOccurred has
    // reacted to it.
    template <class Call>
    decltype(auto) ThroughEngine(Call&& call);
    // Reacts to an engine failure before it is raised (e.g. a lost link closes the connection).
    virtual void EngineErrorOccurred(const engine::EngineError& error) { (void)error; }
    // Destructors of derived classes call this while the whole object still exists.
    void CloseSilently() noexcept;
    // The link to the server broke while a row is pending: the data set stays open with
    // that row and the rows read so far, and reads no more. The next Post, Edit, Delete or
    // Refresh opens a fresh result first (the connection opens again, login included): a
    // pending row is written through it, a deletion names the row the user saw.
    void KeepAfterLostLink() { m_stranded = true; }
    // The row whose place a result opened now is to find (CursorOptions::locate): the row
    // written, while the rows are read again after a write. Empty otherwise.
    const engine::RowIdentity& RowToLocate() const { return m_locate; }

private:
    using Row = RowWindow::Row;

    int RowCount() const { return m_rows.count(); }
    // The row, read from the cursor when not held (engine errors pass). nullptr when none.
    const Row* ReadRow(int row) const;
    const Row* ReadRowQuietly(int row) const;   // the same; an engine error gives nullptr
    void ReadCurrent();                          // reads the current row; raises engine errors
    // The row, kept aside until the data set closes, so changes to it can be made there.
    Row& PinRow(int row);
    void DiscoverAt(qint64 position);           // learns of rows up to `position` without reading them all
    void FetchToEnd();
    // The count sent behind the last rows (JumpToLast): waits for it when not read yet and
    // numbers the rows at the end by it, telling the grid; the cursor's failure passes.
    void LandCount();
    void CountArrived();                        // it was read, outside any call
    void LandIfCounted();                       // lands it when its answer is there, without waiting
    void RowsGrew(int before);                  // tells the grid of rows now known after `before`
    // The result now (nullptr: none); the row window reads it through m_cursorRows.
    void SetCursor(std::unique_ptr<engine::Cursor> cursor);
    // The cursor's rows for the window; nullptr while there is none or its link is gone.
    const RowWindow::Source* Rows() const;
    void CheckActive() const;
    void SetState(DB::TDataSetState state);
    void CreateFields(const QVector<engine::Column>& columns);
    void BindPersistentFields(const QVector<engine::Column>& columns);
    void DropFields();
    bool EnsureRow(int row);                    // fetches until `row` is held
    int FetchRows(int count);
    bool IsCaching() const;
    void UpdateLinks();                         // UpdateData of every linked control
    bool IsPending() const { return m_state == DB::dsEdit || m_state == DB::dsInsert; }
    // Drops the pending row's values and returns to dsBrowse (telling nobody); whether a
    // row was pending.
    bool LeavePending();
    void DropPending();                         // drops the new row, telling the grid
    // Steps of Post: the required check, the row into the cache or through a cursor, the end.
    void CheckRequiredFields();
    void PostToCache(Row& row);
    engine::Record WriteRow(engine::Cursor& cursor, const Row& row, engine::Cursor::Around* around);
    // After a lost link: the row goes through a fresh result, whose rows are then shown.
    void PostThroughFreshResult(const Row& row);
    void EndPost();
    // The current row leaves the numbering (deleted); the next one becomes current.
    void RemoveCurrentRow();
    // A fresh result of the statement (links again, login included), with the same columns.
    std::unique_ptr<engine::Cursor> FreshCursor();
    // The same, asking where `row` (by its identity) stands in it.
    std::unique_ptr<engine::Cursor> FreshCursorLocating(const engine::Record* row);
    // Whether a fresh result has the columns of the current one (names, types, table columns).
    bool SameShape(const QVector<engine::Column>& columns) const;
    // After a change whose outcome is unknown (the link broke while it was committed): ends
    // the edit or new row and reads the rows again; throws the error.
    [[noreturn]] void ReadAgainAfterUnknownOutcome(const engine::EngineError& error);
    // A row-level write through the engine: as ThroughEngine, and a write whose outcome is
    // unknown is read again instead of being kept pending.
    template <class Call>
    decltype(auto) WriteThroughEngine(Call&& call);
    // Reads the rows again from `fresh`, keeping the position as near as possible, or on
    // the row `current` (by its identity) when it is among the rows read.
    void AdoptCursor(std::unique_ptr<engine::Cursor> fresh, int position, const engine::Record* current = nullptr);
    // Before reading on: a result whose reading transaction rested while the user was idle
    // opens afresh at the same place, the current row found again by its identity.
    void ReopenIfRested();
    // The new row at `position` (already in the row window) becomes the current one, empty,
    // in dsInsert.
    void StartNewRow(int position);
    // After a write through the engine: the rows around the position as they are now. When
    // the write found none of them (`around`) changed since it was read, the result stays and
    // the row written stays where the user left it; otherwise they come from a fresh result
    // (others' changes to them show), on the row `current` when it is found again.
    void ReadAroundAgain(const engine::Record* current, const engine::Cursor::Around* around = nullptr);
    // The held rows of the screenful around the position, but the current one, for a write
    // to look at again; nothing when they cannot be (a read-only or stranded result).
    std::optional<engine::Cursor::Around> ScreenAround();
    // The number of `row` (by its identity) among the rows read right after a reset, reading
    // a bounded stretch further when needed; -1 when not found.
    int FindReadAgain(const engine::Record& row);
    QVector<QVariant> CurrentValues() const;
    // For TField, which converts a value once, by its kind, between these two: whether the
    // field takes a value now (false: refused without a word; raises when the data set is
    // closed, the field unbound or read-only, or no row is pending), then the value, into
    // the pending row.
    bool AcceptsFieldValue(const TField* field) const;
    void StoreFieldValue(TField* field, const QVariant& value);
    void RemoveField(TField* field);
    friend class TField;
    DB::TDataSetState m_state = DB::dsInactive;
    bool m_activeWish = false;
    bool m_cachedUpdates = false;
    QPointer<TUpdateSQL> m_updateObject;
    std::unique_ptr<engine::Cursor> m_cursor;
    std::optional<CursorRows> m_cursorRows;     // m_cursor's rows, for m_rows
    QList<TField*> m_fields;                    // in column order (or persistent order)
    QList<TField*> m_persistent;
    QList<QPointer<TDataSource>> m_dataSources;
    // The rows as numbered for the user (a cache of the cursor's rows, read on demand, with
    // the rows changed, inserted or deleted through the data set kept aside).
    mutable RowWindow m_rows;
    QVector<engine::Record> m_cachedDeletes;    // rows deleted in the cache (never applied)
    PendingRow m_pending;                       // the row being edited or the new row
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    int m_columnCount = 0;
    bool m_refetching = false;                 // rows re-read wholesale: one dataSetChanged
    bool m_stranded = false;                   // m_cursor's link is gone (KeepAfterLostLink)
    engine::RowIdentity m_locate;              // RowToLocate()
    std::exception_ptr m_failure;               // TakeFailure()
};

template <class Call>
decltype(auto) TDataSet::ThroughEngine(Call&& call)
{
    return throughEngine(std::forward<Call>(call), [this](const engine::EngineError& e) { EngineErrorOccurred(e); });
}

template <class Call>
decltype(auto) TDataSet::WriteThroughEngine(Call&& call)
{
    return ThroughEngine([&]() -> decltype(auto) {
        try {
            return std::forward<Call>(call)();
        } catch (const engine::EngineError& e) {
            if (e.code() == engine::status::OutcomeUnknown)
                ReadAgainAfterUnknownOutcome(e);   // raises the error itself
            throw;
        }
    });
}
