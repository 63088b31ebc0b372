#pragma once

#include "Cursor.h"
#include "CursorOptions.h"
#include "ReadAgain.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

namespace engine {

class BoundParams;

class ConnectionState;

// An open database: the link to the server for statements and changes, and the link
// for reading cursors. Statements run outside explicit transactions (each commits on its
// own) unless beginTransaction() was called.
class Connection {
public:
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isServerDatabase() const { return true; }
    // True once the engine has found a link to the server broken.
    bool isBroken() const;
    QString userName() const;
    // The server's standard_conforming_strings: off, a backslash escapes in '...' literals
    // too, which a statement's reader must know to find where a literal ends.
    bool standardConformingStrings() const;

    // `sql` uses $1, $2... for parameters; `params` are bound in that order (a null
    // QVariant is NULL). Values always travel as parameters, never inside the text.
    // A trailing ';' is allowed.
    [[nodiscard]] std::unique_ptr<Cursor> openCursor(const QString& sql, const QVector<QVariant>& params,
                                       const CursorOptions& options = {});
    // Runs a statement; the number of rows it affected, or nullopt when the server gives
    // no count (e.g. for DDL).
    std::optional<qint64> execute(const QString& sql, const QVector<QVariant>& params = {});

    // A change that must change exactly one row: kept exactly when it did, in a transaction
    // of its own (a savepoint inside the program's), in one request where the statement
    // allows (a single INSERT, UPDATE or DELETE). The number of rows it changed, or would
    // have: nothing of it stays then. A link lost once the change was sent whole is
    // EngineError OutcomeUnknown.
    // `readAgain`: the select the caller opens right after a kept change. Outside a
    // transaction it is read in the change's request, after the change, and the next
    // openCursor of it takes those rows when they are its whole result: no request of its
    // own. Its failure leaves the change to run alone.
    qint64 executeOne(const QString& sql, const QVector<QVariant>& params = {},
                      const std::optional<ReadAgain>& readAgain = std::nullopt);

    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;

private:
    friend class Engine;
    explicit Connection(std::shared_ptr<ConnectionState> state);
    // A cursor read by its ReadingPlan in a snapshot transaction of its own, or null when
    // the statement, the options or the open results do not allow one.
    std::unique_ptr<Cursor> openPlanned(const QString& statement, const QVector<QVariant>& params,
                                        const BoundParams& bound, const CursorOptions& options);
    // The links live in a ConnectionState that cursors reach weakly, so a cursor that
    // outlives its connection finds it closed instead of dangling.
    std::shared_ptr<ConnectionState> m_state;
};

} // namespace engine
