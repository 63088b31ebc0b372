#pragma once

#include "Column.h"
#include "CursorOptions.h"
#include "Record.h"

#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace engine {

class ConnectionState;

// The result of a select, read on demand from a server-side cursor: opening it reads no
// rows, so the time to the first rows and the client's memory do not grow with the table.
// Created by Connection::openCursor; must not outlive its Connection (after the connection
// closes, every call throws EngineError).
class Cursor {
public:
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const QVector<Column>& columns() const;
    bool writable() const;     // live request granted
    bool forwardOnly() const;

    // Next rows from the current position: up to `count`, fewer only at the end.
    [[nodiscard]] QVector<Record> fetch(int count);
    bool atEnd() const;        // true once a fetch has found the end
    // Rows [first, first+count) by absolute position (0-based); scrollable cursors only.
    [[nodiscard]] QVector<Record> fetchAt(qint64 first, int count);
    // Number of rows in the whole result, counted on the server (moves no rows to the client).
    // A count sent behind the last rows (readLast) is waited for; its failure is thrown here.
    [[nodiscard]] qint64 rowCount();
    // A result read by a plan whose count is not known: its last rows (up to a screen, in the
    // result's order), read in one request with the count sent behind them; the count's
    // answer is read when it comes or before the reading link's next request, and
    // knownRowCount tells it from then on. nullopt for any other result (rowCount counts it).
    // `rowsKnown`: the rows from the start the caller holds; the read reaches back over them
    // (up to kReadBackAtMost), so that a result ending within a screen of them is known whole
    // at once, counted by the rows read, instead of a last screen that repeats rows held.
    [[nodiscard]] std::optional<QVector<Record>> readLast(qint64 rowsKnown = 0);
    static constexpr int kReadBackAtMost = 1000;
    // The row count when it is known without waiting for the server (a count sent behind is
    // taken when its answer is there).
    std::optional<qint64> knownRowCount();
    // Whether a count sent behind has not been read yet.
    bool counting() const;
    // Called from the event loop (never inside a call of this cursor) when a count sent
    // behind has been read, successfully or not (rowCount then tells which).
    void onCounted(std::function<void()> listener);
    // Where the row CursorOptions::locate named stands in the result (0-based), as counted
    // when the result was opened; nullopt when it is not in it or was not asked for. The
    // count is the statement's order run once more: where that order is not total, or
    // another session changed rows meanwhile, the row may stand a few places away.
    std::optional<qint64> located() const;

    // Writable results only (otherwise EngineError NotWritable).
    // The row as stored now, or nullopt when that version of it is gone (changed or deleted).
    [[nodiscard]] std::optional<Record> reread(const Record& row);
    // Rows of this result to look at again with a change (the rows shown around the one
    // written), in the same round trip as its commit: afterwards `stillStored` says for each
    // whether that version of it is still stored, unchanged and not deleted by anyone. It
    // stays empty when the change failed or only the look failed.
    struct Around {
        QVector<Record> rows;
        QVector<bool> stillStored;
    };
    // Each change runs in a transaction of its own (a savepoint inside the caller's) that is
    // committed exactly when the one row comes back, so a failed change leaves nothing behind
    // and may be tried again. A link lost during the commit is EngineError OutcomeUnknown:
    // the change may or may not be stored, and must not be repeated blindly.
    //
    // Writes new values over the row identified by its physical id, its version and its old
    // values as read (null-safe). Exactly one row changes; none found is EngineError
    // RecordChanged, and WriteRefused when the row is still there as read (a row-level
    // security policy or trigger kept it). Returns the row as stored afterwards.
    [[nodiscard]] Record modify(const Record& old, const QVector<QVariant>& values, Around* around = nullptr);
    // Inserts a row with every column of the result (nulls as NULL); returns it as stored.
    // A row the table does not keep (a trigger or rule takes it elsewhere) is undone and
    // EngineError WriteRefused.
    [[nodiscard]] Record insert(const QVector<QVariant>& values, Around* around = nullptr);
    // Deletes exactly the identified row: true when this call deleted it, false when it was
    // not found (deleted or changed by someone else). A row still there as read that the
    // server does not delete (policy, trigger) is EngineError WriteRefused.
    [[nodiscard]] bool remove(const Record& old, Around* around = nullptr);

    // A result whose every row is here already (it is shorter than its first screen) lets go
    // of the server's cursor: its close is sent without waiting, and its rows are read from
    // here from then on. False for any other result, which stays as it was.
    bool holdRows() noexcept;

    // Never fails: a cursor that cannot be closed on the server is only forgotten (its
    // reading transaction is abandoned).
    void close() noexcept;
    bool isOpen() const;
    // The reading transaction ended while the user was idle (before the administrator's idle
    // limit): the next read opens the result again at the same position. A caller that can
    // find its current row again by identity opens a fresh result instead.
    bool rested() const;

private:
    friend class Connection;
    struct Impl;
    explicit Cursor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace engine
