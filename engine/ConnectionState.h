#pragma once

#include "BoundParams.h"
#include "PreparedStatements.h"
#include "TableCatalog.h"
#include "EngineError.h"
#include "PgHandle.h"
#include "ReadingRest.h"
#include "ServerLimits.h"
#include "WaitObserver.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

// The two links of an open database and what goes on on them. The main link runs
// statements and changes, each committing on its own unless a transaction was begun.
// The reading link runs the cursors of results inside one read-only, read-committed
// transaction that is begun with the first cursor and committed when the last closes, so
// each cursor reads rows only when they are fetched and sees every change committed
// before it was declared. A result read by several queries on one snapshot (ReadingPlan)
// has a repeatable-read transaction of its own instead, ended when another result opens. Shared by the Connection and, weakly, by its cursors.
//
// Every request on either link is sent and then waited for in one place, so a statement
// that waits (for a lock, a slow server) can be watched, shown and cancelled, and a wait
// that could only end when the program's other link lets go is ended at once.
//
// Where the server allows only one connection, one link does both (`reading` null). No
// reading transaction is kept open then: each cursor is declared WITH HOLD in a short
// transaction of its own, whose commit keeps the cursor's rows on the server, so the
// statements and changes between its reads commit or roll back without touching it. A
// cursor declared inside a transaction the program began goes with that transaction when
// it is rolled back.
class ConnectionState {
public:
    ConnectionState(PgConnPtr main, PgConnPtr reading, ServerLimits limits = {});
    ~ConnectionState();
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

    PGconn* mainLink() const { return m_main.get(); }
    PGconn* readingLink() const { return m_reading ? m_reading.get() : m_main.get(); }
    // One link for statements and reading (the server refused a second one).
    bool sharesOneLink() const { return !m_reading; }
    bool isBroken() const { return m_broken; }
    // Throws ConnectionLost once a link has been found broken.
    void checkUsable() const;

    // Runs one statement with bound parameters; the result on success, EngineError with
    // the server's text otherwise.
    PgResultPtr run(PGconn* link, const QString& sql, const BoundParams& params = {});
    // The same for a statement sent again and again with other values (the row-level
    // changes of live results): prepared on `link` in the request that first runs it, then
    // only executed, so the server parses and plans it once. The server fixes the parameters' types when
    // it prepares, so `types` names what they follow (the table and its columns' types):
    // the same text over other types is another statement.
    PgResultPtr runPrepared(PGconn* link, const QString& sql, const BoundParams& params,
                            const QByteArray& types);
    // One of the engine's own commands (BEGIN, SAVEPOINT ...) and then such a statement, sent
    // together: one round trip where there would be two. The statement's result; EngineError
    // when either fails (after a failed `command` the statement does not run); `commandDone`
    // tells the two apart.
    PgResultPtr runPreparedAfter(PGconn* link, const QByteArray& command, const QString& sql,
                                 const BoundParams& params, const QByteArray& types,
                                 bool* commandDone = nullptr);
    // Statements sent as one pipeline with a single sync, each prepared as runPrepared
    // prepares it: one round trip for all. Outside a transaction they are one implicit
    // transaction, committed at the sync exactly when none of them failed.
    struct Step {
        QString sql;
        BoundParams params;
        QByteArray types;   // empty: run as it is, never prepared (the engine's own commands)
        bool describesCursor = false;   // `sql` names a cursor whose columns are asked for
    };
    struct Pipeline {
        std::vector<PgResultPtr> answers;  // of the steps before the first failure, in order
        // The first failure: of step `answers.size()`, or, when every step answered, of the
        // commit at the sync. Null when nothing failed or the link was lost first.
        PgResultPtr failed;
        bool synced = false;               // the sync's answer came: the transaction is over
        bool stale = false;                // the failed step was prepared and is forgotten: send it again
        std::optional<EngineError> lost;   // no answer came after everything was sent
    };
    // A link that stops answering after everything was sent (a cancel the server never
    // answered) gives the answers so far, not synced: the caller knows what it sent.
    // Throws only when the request cannot be sent (or a step prepared); a step that fails
    // stays in the result, so that the caller can tell its own failures from others.
    // `stopAfter`: returns once that many steps answered, the rest left on the link (runAhead).
    Pipeline runPipeline(PGconn* link, const std::vector<Step>& asked, std::size_t stopAfter = 0);
    // Steps inside savepoint `name` of the reading link's transaction, sent with its release as
    // one request, of which only the first `ahead` answers are awaited: they are returned at
    // once. The others are left on the link and go to `behind` when read: as soon as they are
    // there (the event loop watches the link's socket), or before the link's next request,
    // whichever comes first. A failure among them undoes the savepoint and goes to `behind`
    // as the error. One such request at a time.
    using Behind = std::function<void(std::vector<PgResultPtr> answers, std::optional<EngineError> failure)>;
    std::vector<PgResultPtr> runAhead(const QByteArray& name, std::vector<Step> steps, std::size_t ahead,
                                      Behind behind);
    // Reads what runAhead left on the link now, waiting for it as for any answer (the wait box,
    // Cancel). Without waiting (`wait` false): only when all of it has come and nothing else
    // is awaited.
    void collectBehind(bool wait = true) noexcept;
    bool hasBehind() const { return bool(m_behind); }
    // What runAhead left behind is no longer wanted (its result is closing): unless it has
    // come already, the server is asked to cancel it, and then it is read.
    void cancelBehind() noexcept;
    // Steps inside a savepoint `name` of the link's running transaction, sent with it and its
    // release as one request: the steps' answers. A failure undoes the savepoint (when even
    // that fails, the reading transaction is abandoned) and is thrown.
    std::vector<PgResultPtr> runInSavepoint(PGconn* link, const QByteArray& name, std::vector<Step> steps);
    // Runs one of the engine's own statements (no parameters).
    PgResultPtr runCommand(PGconn* link, const QByteArray& sql);
    // Like runCommand, but only reports whether it worked (for cleaning up after a failure).
    bool tryCommand(PGconn* link, const QByteArray& sql) noexcept;

    // Cancels whatever runs and closes the links of every open database, touching nothing
    // else: for a process that is ending abruptly (its display gone).
    static void abandonAll() noexcept;

    // The error for a failed call on `link`; marks the connection broken when the link is.
    EngineError errorFor(PGconn* link, const PGresult* result);

    // The reading transaction.
    QByteArray newCursorName();
    bool hasOpenCursors() const { return !m_openCursors.isEmpty(); }
    quint64 readingGeneration() const { return m_generation; }
    bool isCursorOpen(const QByteArray& name, quint64 generation) const;
    // The command that begins it, sent with what follows it; readingBegun() once it is done.
    // `snapshot`: repeatable read, so every statement of the transaction reads the snapshot
    // of its first one (a result read by more than one query: see ReadingPlan).
    static QByteArray beginReadingCommand(bool snapshot);
    void readingBegun(bool snapshot);
    bool isReading() const { return m_readingInTransaction; }
    bool readingIsSnapshot() const { return m_readingInTransaction && m_readingSnapshot; }
    // Commits the reading transaction: every cursor of it is gone.
    void endReading() noexcept;
    // Ends the reading transaction before the administrator's idle limit ends the session:
    // its cursors are rested, and each opens again where it was when next read
    // (Cursor::Impl::reopen). Nothing happens while a request is awaited.
    void restReading() noexcept;
    bool wasRested(const QByteArray& name) const { return m_rested.contains(name); }
    bool hasRestedCursors() const { return !m_rested.isEmpty(); }
    void forgetRested(const QByteArray& name) noexcept { m_rested.remove(name); }
    void cursorDeclared(const QByteArray& name);
    // CLOSE, and COMMIT when it was the last cursor. Reports nothing.
    void closeCursor(const QByteArray& name) noexcept;
    // After a failure that ended the reading transaction: every cursor of it is gone.
    void abandonReading() noexcept;
    // The same, the rollback sent without waiting for it: the link's next request goes in
    // the same pipeline behind it.
    void abandonReadingUnawaited() noexcept;
    // On one link: the transaction the program began has ended; a rollback took the cursors
    // declared in it along.
    void transactionEnded(bool committed) noexcept;

    // A select read in a change's request (Connection::executeOne), whole: kept for the next
    // result opened, which takes it when it is the same statement with the same parameters
    // and its caller asks for it (CursorOptions::readAgain). Forgotten by that, by the main
    // link's next request and once the event loop runs: the rows stand for the table only
    // right after the change.
    void keepReadAgain(const QString& statement, const QVector<QVariant>& params, PgResultPtr rows);
    PgResultPtr takeReadAgain(const QString& statement, const QVector<QVariant>& params);

    // Tables and columns by oid: as known from before, the others looked up on the reading link.
    QHash<unsigned, TableInfo> tables(const QList<unsigned>& oids);
    // The server shows the table changed: looked up afresh when next asked for.
    void forgetTable(unsigned oid) { m_catalog.forget(oid); }
    TableCatalog& catalog() { return m_catalog; }

private:
    PgConnPtr m_main;
    PgConnPtr m_reading;
    bool m_broken = false;
    bool m_readingInTransaction = false;
    bool m_readingSnapshot = false;
    quint64 m_generation = 0;
    quint64 m_cursorNumber = 0;
    QSet<QByteArray> m_openCursors;
    QSet<QByteArray> m_rested;   // open when the reading transaction rested, not opened again yet
    ServerLimits m_limits;
    ReadingRest m_rest;
    // The program asked the server to cancel the request awaited last (the user's Cancel, a
    // wait for its own other link): a cancel the program did not ask for is the server's.
    bool m_cancelSent = false;
    // One link: cursors declared in the program's transaction, and cursors closed while a
    // transaction was open (closed once it has ended, so a failing CLOSE cannot end it).
    QSet<QByteArray> m_declaredInTransaction;
    QList<QByteArray> m_closeLater;
    // Per link: (types, text) -> name. Looked up on every change, so the key is the text as
    // it comes, without encoding it first.
    QHash<PGconn*, PreparedStatements> m_prepared;
    TableCatalog m_catalog;

    // Sends the closes queued for the reading link, as a request of their own, before one that
    // cannot carry them.
    void settleClosing() noexcept;
    QList<QByteArray> m_closeQueued;   // results closed on the reading link, not yet told to it
    // The last result's close and its COMMIT go out at once, as a pipeline of their own, so
    // that no lock outlives the result; nothing waits for their answer. The reading link's
    // next request goes in the same pipeline behind them and reads their answer first (a
    // window closing its result and opening it again waits once); any other request reads
    // it before it is sent.
    bool m_closeUnread = false;
    // What runAhead left unread on the reading link.
    struct LeftBehind;
    std::unique_ptr<LeftBehind> m_behind;
    bool m_readingBehind = false;
    // Reads answers left behind; true once the sync came (or the link is lost).
    bool readBehind(bool wait);
    void finishBehind(std::optional<EngineError> lost) noexcept;
    bool sendCloses(const QByteArrayList& statements) noexcept;
    // The reading transaction's cursors are gone, by whatever ends it.
    void forgetReading() noexcept;
    void collectClose() noexcept;
    // The same without waiting: reads what has come of the close's answer; true once all of
    // it has (or there is none). A request on the main link goes without it meanwhile.
    bool collectCloseIfAnswered() noexcept;
    void finishClose() noexcept;
    // Before a request on `link`: what must be read or sent on the reading link first.
    void settleBefore(PGconn* link) noexcept;
    // A pipeline's answers read up to its sync, perhaps over several calls.
    struct SyncRead {
        bool failed = false;   // a statement failed, or the link was lost
        int nulls = 0;         // ends of answers read in a row
    };
    SyncRead m_closeRead;     // of the unread close
    // Reads a pipeline's answers up to its sync: true when each one succeeded. Throws
    // EngineError when the link is lost.
    bool readUpToSync(PGconn* link);
    // The same into `read`; without `wait`, only what has come: true once the sync came, or
    // nothing more will (`read.failed` then).
    bool readToSync(PGconn* link, SyncRead& read, bool wait);
    // One link, outside a transaction: closes the cursors closed meanwhile.
    void closeDeferred() noexcept;
    PgResultPtr finish(PGconn* link, PGresult* result);
    // Queues requests on `link` in pipeline mode (`send`: false when one cannot be queued),
    // then a sync, and returns every answer before the sync's, in order (a request after a
    // failed one answers "aborted"); watched as one statement. `synced`: the sync's came.
    template <class Send>
    // `lostAfterSent`: a link that stops answering once everything was sent ends the wait
    // with the answers so far (not synced) and the error there, instead of throwing it.
    // `stopAt`: returns once that many answers came, leaving the rest on the link.
    std::vector<PgResultPtr> pipelined(PGconn* link, Send send, QString& ownWait, bool& synced,
                                       std::optional<EngineError>* lostAfterSent = nullptr, std::size_t stopAt = 0);
    // Marks `link` as the one whose answer is awaited, for as long as it lives; refuses a
    // request made while another is awaited (from something the wait let run), which would
    // find its link busy or the data-access layer half-way through a step.
    class Awaiting {
    public:
        Awaiting(ConnectionState& state, PGconn* link);
        ~Awaiting();
        Awaiting(const Awaiting&) = delete;
        Awaiting& operator=(const Awaiting&) = delete;

    private:
        ConnectionState& m_state;
        PGconn* m_link;
    };
    // When the program cancelled a request itself (`ownWait`) and it failed: the error that
    // says why, instead of the server's "canceling statement".
    void throwIfOwnWait(PGconn* link, const QString& ownWait, const PGresult* result) const;
    // Sends a request on `link` (`send` is one of libpq's PQsend... calls) and returns its
    // result once it has come.
    template <class Send>
    PgResultPtr exchange(PGconn* link, Send send);
    static PGresult* lastResult(PGconn* link);
    // Waits for the answer on `link`, telling the installed WaitObserver. Returns, when it
    // cancelled the statement because it waited for the program's own other link, the
    // message that says so; empty otherwise.
    QString await(PGconn* link);
    QString ownWaitMessage(PGconn* waiting, const WaitReport& report) const;

    PGconn* m_waiting = nullptr;   // the link whose answer is being waited for
    // What the server said when it ended the session between requests, if it did.
    std::optional<EngineError> m_goodbye;
    struct ReadAgainKept {
        QString statement;
        QVector<QVariant> params;
        PgResultPtr rows;
        std::shared_ptr<bool> fresh;   // until the event loop runs
    };
    std::optional<ReadAgainKept> m_readAgain;
    static void noticed(void* state, const PGresult* notice);
    // Every open database, for abandonAll (plain pointers: usable during exit).
    ConnectionState* m_previous = nullptr;
    ConnectionState* m_next = nullptr;
    static ConnectionState* s_first;
};

} // namespace engine
