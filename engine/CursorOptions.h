#pragma once

#include <QByteArray>

namespace engine {

// A row of the table by its physical identity (Record::tableOid, Record::ctid).
struct RowIdentity {
    unsigned tableOid = 0;
    QByteArray ctid;
};

struct CursorOptions {
    // Ask for a writable result. Granted exactly when every column is a plain column of one
    // base table; otherwise the cursor is read-only, without error.
    bool live = false;
    // Forward-only: the server need not keep rows for scrolling back.
    bool forwardOnly = false;
    // A scrollable read-only result of a statement safe to run more than once (ReadingPlan):
    // its first `firstScreen` rows come from a bounded query, its last rows from the
    // reversed order and its count from a count, all on the cursor's snapshot. 0: the
    // cursor reads everything.
    int firstScreen = 0;
    // A live result: where this row stands in the result (Cursor::located), asked in the
    // request that opens it. Empty: not asked.
    RowIdentity locate;
    // The caller read this statement again with the change it just made
    // (Connection::executeOne's ReadAgain) and opens it again now: it may open from those rows.
    bool readAgain = false;
};

} // namespace engine
