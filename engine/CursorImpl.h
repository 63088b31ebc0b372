#pragma once

#include "BoundParams.h"
#include "ConnectionState.h"
#include "Cursor.h"
#include "StoredRow.h"
#include "ReadingPlan.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace engine {

struct Cursor::Impl {
    std::weak_ptr<ConnectionState> connection;
    QByteArray name;
    quint64 generation = 0;
    bool open = true;
    bool writable = false;
    bool forwardOnly = false;
    // The whole result was read before it opened (ConnectionState::takeReadAgain): its rows
    // are in `firstScreen` and no cursor stands on the server.
    bool held = false;

    QString statement;                 // as declared, without the row identity
    QVector<QVariant> params;
    QVector<Column> columns;
    int ctidColumn = -1;               // the hidden row identity in the cursor's rows
    int tableOidColumn = -1;
    int xminColumn = -1;

    qint64 position = 0;               // rows before the next one a forward fetch returns
    // After counting, the server's cursor stays after the last row until rows are read:
    // reading near the end then needs no walk back and forth over the whole result.
    bool displaced = false;
    bool atEnd = false;
    std::optional<qint64> total;
    std::optional<qint64> located;     // CursorOptions::locate's row

    // Read by a plan on one snapshot: the first screen as the bounded query gave it.
    std::optional<ReadingPlan> plan;
    QVector<Record> firstScreen;
    // The last rows, read with the count (rows total-lastScreen.size() to the end).
    QVector<Record> lastScreen;
    int screen = 0;                    // rows in a screen of the first read
    // The count sent behind the last rows (Cursor::readLast) until its answer is taken; shared
    // with what reads that answer, which may come after the result is closed.
    struct CountBehind {
        bool answered = false;
        std::optional<qint64> total;
        std::optional<EngineError> failure;
    };
    std::shared_ptr<CountBehind> counting;
    std::optional<EngineError> countFailure;   // told by the next rowCount
    std::function<void()> countListener;       // Cursor::onCounted
    // Takes the count's answer once it was read.
    void settleCount();
    // The first screen was read with the cursor and the server's cursor still stands after it.
    bool serverAfterScreen = false;

    // Writable results: the table and, per column, its attribute.
    TableInfo table;
    QVector<TableInfo::Attribute> attributes;
    mutable QByteArray typesKey;       // statementTypes(), made once

    // What is sent with a cursor's declaration, in the same request: the commands that open
    // its transaction or savepoint (and the first reads) before it, those that close them
    // after it.
    struct Enclosing {
        std::vector<ConnectionState::Step> before;
        std::vector<ConnectionState::Step> after;
        // The step of `before` that looks up the table the result reads (its catalog row),
        // so that describing the result needs no request of its own.
        std::optional<std::size_t> catalog;
    };
    // Declares the cursor on the reading link and describes it, with `around`, in one
    // request; `before` receives the answers of around.before, on failure those that came
    // before it. On failure the caller rolls back what was done.
    static std::unique_ptr<Impl> declare(const std::shared_ptr<ConnectionState>& state,
                                         const QString& statement, const QVector<QVariant>& params,
                                         const BoundParams& bound, const CursorOptions& options,
                                         const Enclosing& around, std::vector<PgResultPtr>* before = nullptr);

    // The same for a statement that is safe to run more than once (`plan`), inside the
    // caller's repeatable-read transaction: the first screen by a bounded query, then the
    // cursor, on the snapshot the bounded query took.
    static std::unique_ptr<Impl> declareBounded(const std::shared_ptr<ConnectionState>& state,
                                                const ReadingPlan& plan, const QVector<QVariant>& params,
                                                const BoundParams& bound, int firstScreen, Enclosing around,
                                                std::vector<PgResultPtr>* before = nullptr);

    // A result whose rows `rows` holds, all of them.
    static std::unique_ptr<Impl> heldResult(const std::shared_ptr<ConnectionState>& state, const QString& statement,
                                            const QVector<QVariant>& params, const CursorOptions& options,
                                            const PGresult* rows);
    // The columns of `description`, its first `visible` fields, with what the catalog says of
    // their tables (asked on the reading link when not known): the tables.
    QHash<unsigned, TableInfo> describeColumns(ConnectionState& state, const PGresult* description, int visible);

    // The result's connection, usable; EngineError when it is closed or broken.
    std::shared_ptr<ConnectionState> connected() const;
    // The same, and the result open for reading (forWriting: open and writable); a result
    // whose reading transaction rested is opened again first.
    std::shared_ptr<ConnectionState> forReading();
    // Declares the statement again after the reading transaction rested (before the
    // administrator's idle limit) and goes on from the same position: the rows from here on
    // are read afresh. EngineError ResultClosed when the table's columns changed meanwhile.
    // (CursorReopen.cpp)
    void reopen(const std::shared_ptr<ConnectionState>& state);
    // A query of the plan with the result's parameters, on the reading link in a savepoint
    // of its own (a failure leaves the cursor as it was).
    PgResultPtr planQuery(ConnectionState& state, const QString& sql) const;
    // Rows [first, first+count) of a planned result without the cursor where that is
    // cheaper (the first screen, the rows near the end); nullopt: read them by the cursor.
    std::optional<QVector<Record>> plannedRows(ConnectionState& state, qint64 first, int count);
    // After `got` of `count` rows from `first` came without the cursor: where a forward
    // fetch goes on from (the server's cursor is elsewhere).
    void servedAside(qint64 first, int count, qsizetype got);
    std::shared_ptr<ConnectionState> forWriting() const;
    // Statements on the reading link inside the cursor's transaction, in a savepoint of
    // their own, in one request: the last one's answer. A failure there (a row that cannot
    // be computed) ends this cursor only.
    PgResultPtr readingCommand(ConnectionState& state, const QByteArrayList& statements);
    QVector<Record> records(const PGresult* result) const;
    QString selectList() const;
    // What the parameters of this result's row-level statements follow: the table and
    // its columns' types (see ConnectionState::runPrepared).
    QByteArray statementTypes() const;
    void checkRow(const Record& row) const;
    // A value for every column of the result, or EngineError InvalidValue.
    void checkValues(const QVector<QVariant>& values) const;
    // "tableoid = $a AND ctid = $b AND xmin = $c", binding the values into `params`.
    QString sameVersion(const Record& old, BoundParams& params) const;
    // The same and each column IS NOT DISTINCT FROM its old value as the server sent it.
    QString identifyRow(const Record& old, BoundParams& params) const;
    // The row version `row` names, as stored now, on the main link; nullopt when it is gone.
    std::optional<Record> find(ConnectionState& state, const Record& row) const;
    // Runs a row-level change (with RETURNING) on the main link and keeps it exactly when
    // it gave back one row; otherwise undoes it and returns null. A link lost while the
    // change was committed is EngineError OutcomeUnknown. `around`: rows looked at again
    // together with the commit.
    // `stored`: the change is an insert or update whose row a trigger may store in a child table.
    PgResultPtr write(ConnectionState& state, const QString& sql, const BoundParams& params,
                      Cursor::Around* around, const StoredRow* stored = nullptr);
    // One attempt of write(), searching for the row elsewhere in the table's tree when `stored`.
    PgResultPtr writeOnce(ConnectionState& state, const QString& sql, const BoundParams& params,
                          Cursor::Around* around, const StoredRow* stored) const;
    // Outside a transaction: the change, guarded to fail unless it gives back one row, and
    // the look around in one pipeline, one implicit transaction and one round trip.
    PgResultPtr writeAtOnce(ConnectionState& state, const QString& sql, const BoundParams& params,
                            Cursor::Around* around, const StoredRow* stored) const;
    // Inside the caller's transaction (in a savepoint), or for a table with rules: the change
    // in a transaction of its own, then the commit and the look around.
    PgResultPtr writeStepwise(ConnectionState& state, const QString& sql, const BoundParams& params,
                              Cursor::Around* around, const StoredRow* stored) const;
    // The statement that looks at the rows `around` again, by their physical ids.
    ConnectionState::Step lookAround(const Cursor::Around& around) const;
    // From what the look found (tableoid, ctid, xmin): which rows are still stored as read.
    static void markStillStored(const PGresult* found, Cursor::Around& around);
    // Keeps the change (`finishing`: COMMIT or RELEASE) and, in the same round trip, looks
    // at the rows `around` again. Throws what the commit throws.
    void finishLooking(ConnectionState& state, const QByteArray& finishing, Cursor::Around& around) const;
};

} // namespace engine
