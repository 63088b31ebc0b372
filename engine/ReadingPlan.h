#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace engine {

// How a select that is safe to run more than once is read quickly: its first screen by a
// bounded query (the server may sort only the top rows and use parallel workers), its last
// rows by the same statement in the reversed order, and its row count by a count the server
// may run in parallel. All of them, and the cursor that serves the rest, read one snapshot,
// and a tie-breaking key (the row's table and physical place, stable within a snapshot)
// makes the order total, so the reversed order is exactly the forward order backwards.
//
// Only a plain "SELECT <list> FROM <one relation> [WHERE ...] ORDER BY <keys>" qualifies,
// with no DISTINCT, GROUP BY, HAVING, WINDOW, set operation, INTO, LIMIT/OFFSET/FETCH
// (anywhere), FOR UPDATE/SHARE, window function (OVER) or TABLESAMPLE, and no sort key
// with USING. The server decides the rest (ReadingPlan::serverCheck): the relation must be
// a table, and no function the statement names may be volatile, return a set, aggregate
// or be a window function.
struct ReadingPlan {
    QString forward;      // the statement ordered by its keys, then the tie-breaking key
    QString reversed;     // every key's direction and nulls' place flipped
    QString counting;     // its rows counted, without the ordering
    QString relation;     // the relation as written in FROM
    QStringList functions;  // the names of the functions it calls, as the server spells them

    static std::optional<ReadingPlan> of(const QString& statement);

    // A query with $1 (relation) and $2 (function names, a text[]) that answers one row
    // with true exactly when the server lets the plan stand.
    static QString serverCheck();
    // The same check as a gate in front of the plan's own statements, sent in one request
    // with them: true when the plan stands; otherwise it fails with division_by_zero
    // (SQLSTATE 22012), and the server skips the rest of the request unrun.
    static QString serverGate();
    // `functions` as an array literal for $2.
    QString functionArray() const;
};

} // namespace engine
