#pragma once

#include "Column.h"
#include "CursorOptions.h"
#include "Record.h"

#include <QVector>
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
    [[nodiscard]] qint64 rowCount();

    // Writable results only (otherwise EngineError NotWritable).
    // The row as stored now, or nullopt when it is gone.
    [[nodiscard]] std::optional<Record> reread(const Record& row);
    // Writes new values over the row identified by its physical id and its old values
    // (null-safe). Exactly one row changes; none found is EngineError RecordChanged.
    // Returns the row as stored afterwards (with its new physical id).
    [[nodiscard]] Record modify(const Record& old, const QVector<QVariant>& values);
    // Inserts a row with every column of the result (nulls as NULL); returns it as stored.
    [[nodiscard]] Record insert(const QVector<QVariant>& values);
    // Deletes exactly the identified row; a row not found counts as deleted.
    void remove(const Record& old);

    // Never fails: a cursor that cannot be closed on the server is only forgotten (its
    // reading transaction is abandoned).
    void close() noexcept;
    bool isOpen() const;

private:
    friend class Connection;
    struct Impl;
    explicit Cursor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace engine
