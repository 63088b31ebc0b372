#include "Connection.h"

#include "ConnectionState.h"
#include "CursorImpl.h"
#include "GuardedChange.h"
#include "Status.h"
#include "StatementText.h"

namespace engine {

Connection::Connection(std::shared_ptr<ConnectionState> state) : m_state(std::move(state)) {}

// Finishing both links ends the reading transaction and any transaction left open on the
// main link (the server rolls it back); cursors still around find the connection closed.
Connection::~Connection() = default;

bool Connection::isBroken() const
{
    return m_state->isBroken();
}

QString Connection::userName() const
{
    return QString::fromUtf8(PQuser(m_state->mainLink()));
}

bool Connection::standardConformingStrings() const
{
    // Reported by the server at login and on every change of the setting.
    const char* setting = PQparameterStatus(m_state->mainLink(), "standard_conforming_strings");
    return !setting || qstrcmp(setting, "off") != 0;
}

std::unique_ptr<Cursor> Connection::openCursor(const QString& sql, const QVector<QVariant>& params,
                                               const CursorOptions& options)
{
    ConnectionState& state = *m_state;
    state.checkUsable();
    const QString statement = StatementText::withoutTrailingSemicolon(sql);
    const BoundParams bound(params);  // a value that cannot be sent fails before anything runs
    PGconn* link = state.readingLink();

    // Read whole with the change just made: opened from those rows, with no request.
    if (PgResultPtr again = state.takeReadAgain(statement, params); again && options.readAgain && !options.live)
        return std::unique_ptr<Cursor>(new Cursor(Cursor::Impl::heldResult(m_state, statement, params, options, again.get())));

    // A snapshot belongs to one result: a new result reads the table as it is now.
    if (state.readingIsSnapshot())
        state.endReading();
    if (std::unique_ptr<Cursor> planned = openPlanned(statement, params, bound, options))
        return planned;

    // The first cursor begins the reading transaction; a later one is declared inside a
    // savepoint, so its failure leaves the cursors already open as they were. On one link a
    // cursor outside the program's transaction gets a short transaction of its own, whose
    // commit keeps its rows (it is declared WITH HOLD); inside it, a savepoint. Whichever it
    // is goes in the same request as the cursor.
    const bool ownTransaction = state.sharesOneLink() && PQtransactionStatus(link) == PQTRANS_IDLE;
    const bool first = !state.sharesOneLink() && !state.hasOpenCursors();
    const bool begins = first && !state.isReading();
    auto command = [](const QByteArray& sql) { return ConnectionState::Step{QString::fromLatin1(sql), {}, {}}; };
    Cursor::Impl::Enclosing around;
    if (ownTransaction) {
        around.before.push_back(command("BEGIN ISOLATION LEVEL READ COMMITTED, READ ONLY"));
        around.after.push_back(command("COMMIT"));   // reads the whole result: its errors come here
    } else if (begins) {
        around.before.push_back(command(ConnectionState::beginReadingCommand(false)));
    } else if (!first) {
        around.before.push_back(command("SAVEPOINT pgteszt_open"));
        around.after.push_back(command("RELEASE SAVEPOINT pgteszt_open"));
    }
    // The first result on a table this login: its catalog row comes in the same request.
    const std::optional<QString> relation = options.live ? StatementText::soleRelation(statement) : std::nullopt;
    if (relation && !state.catalog().askedByName(*relation)) {
        BoundParams name;
        name.append(*relation);
        around.catalog = around.before.size();
        around.before.push_back({TableCatalog::lookupByName(), name, {}});
        state.catalog().lookedUpByName(*relation);
    }
    try {
        std::unique_ptr<Cursor::Impl> impl = Cursor::Impl::declare(m_state, statement, params, bound, options, around);
        if (begins)
            state.readingBegun(false);
        state.cursorDeclared(impl->name);
        impl->generation = state.readingGeneration();
        return std::unique_ptr<Cursor>(new Cursor(std::move(impl)));
    } catch (const EngineError&) {
        const bool open = !state.isBroken() && PQtransactionStatus(link) != PQTRANS_IDLE;
        if (ownTransaction) {
            if (open)
                state.tryCommand(link, "ROLLBACK");
        } else if (first) {
            if (open)
                state.readingBegun(false);
            state.abandonReading();
        } else if (open
                   && !state.tryCommand(link, "ROLLBACK TO SAVEPOINT pgteszt_open; RELEASE SAVEPOINT pgteszt_open")) {
            state.abandonReading();
        }
        throw;
    }
}

std::unique_ptr<Cursor> Connection::openPlanned(const QString& statement, const QVector<QVariant>& params,
                                                const BoundParams& bound, const CursorOptions& options)
{
    ConnectionState& state = *m_state;
    // On one link a result must outlive the writes' transactions (a held cursor), which a
    // snapshot kept open for the result cannot: such a link reads the usual way. Nor while
    // results that rested wait to open again in the reading transaction, which a snapshot
    // of this one would hold them to.
    if (options.firstScreen <= 0 || options.live || options.forwardOnly || state.hasOpenCursors()
        || state.hasRestedCursors() || state.sharesOneLink())
        return nullptr;
    const std::optional<ReadingPlan> plan = ReadingPlan::of(statement);
    if (!plan)
        return nullptr;
    PGconn* link = state.readingLink();
    // Asked once per login and relation: a window opened again reads at once.
    const QString key = plan->relation + u'\n' + plan->functionArray();
    const std::optional<bool> allowed = state.catalog().planAllowed(key);
    if (allowed == false)
        return nullptr;

    Cursor::Impl::Enclosing around;
    around.before.push_back({QString::fromLatin1(ConnectionState::beginReadingCommand(true)), {}, {}});
    // Compiling the cursor's plan (a sort over every row) costs more at DECLARE than it
    // could save while a screenful at a time is read.
    if (PQserverVersion(link) >= 110000)
        around.before.push_back({QStringLiteral("SET LOCAL jit = off"), {}, {}});
    // Not asked yet: the table's catalog row, which the result needs too, and the server's
    // word on the plan go first in the plan's own request. A plan the server refuses stops
    // the request there, its statement unrun, the catalog row already in.
    const std::size_t gate = around.before.size() + 1;
    if (!allowed) {
        BoundParams relation;
        relation.append(plan->relation);
        around.catalog = around.before.size();
        around.before.push_back({TableCatalog::lookupByName(), relation, {}});
        state.catalog().lookedUpByName(plan->relation);
        BoundParams check = relation;
        check.append(plan->functionArray());
        around.before.push_back({ReadingPlan::serverGate(), check, {}});
    }
    std::vector<PgResultPtr> before;
    try {
        std::unique_ptr<Cursor::Impl> impl =
            Cursor::Impl::declareBounded(m_state, *plan, params, bound, options.firstScreen, around, &before);
        state.catalog().rememberPlan(key, true);
        state.readingBegun(true);
        state.cursorDeclared(impl->name);
        impl->generation = state.readingGeneration();
        return std::unique_ptr<Cursor>(new Cursor(std::move(impl)));
    } catch (const EngineError& error) {
        if (!state.isBroken() && PQtransactionStatus(link) != PQTRANS_IDLE)
            state.readingBegun(true);
        if (!allowed && before.size() == gate && error.sqlState() == QLatin1String("22012")) {
            // The server refused the plan: the statement goes the usual way, in the same
            // pipeline as the rollback.
            state.catalog().remember(before.back().get());
            state.catalog().rememberPlan(key, false);
            state.abandonReadingUnawaited();
            return nullptr;
        }
        state.abandonReading();
        state.catalog().forgetPlan(key);   // asked again next time: the table may have changed
        // Cancelled or cut off: the user's answer. Otherwise the statement goes the usual way,
        // which reports what is wrong with it.
        if (error.connectionLost() || error.sqlState() == QLatin1String("57014"))
            throw;
    }
    return nullptr;
}

std::optional<qint64> Connection::execute(const QString& sql, const QVector<QVariant>& params)
{
    ConnectionState& state = *m_state;
    state.checkUsable();
    const BoundParams bound(params);
    const PgResultPtr result = state.run(state.mainLink(), sql, bound);
    const char* count = PQcmdTuples(result.get());
    if (!count || !*count)
        return std::nullopt;
    return QByteArray(count).toLongLong();
}

qint64 Connection::executeOne(const QString& sql, const QVector<QVariant>& params,
                              const std::optional<ReadAgain>& readAgain)
{
    ConnectionState& state = *m_state;
    state.checkUsable();
    const BoundParams bound(params);
    PGconn* link = state.mainLink();
    const bool own = PQtransactionStatus(link) == PQTRANS_IDLE;
    if (own) {
        if (const std::optional<QString> returning = StatementText::withReturningOne(sql, standardConformingStrings())) {
            try {
                std::vector<ConnectionState::Step> steps{{GuardedChange::of(*returning), bound, {}}};
                // The select goes in the change's implicit transaction: read only when the
                // change stands, it sees the change, as a result opened after the commit does.
                const std::optional<QString> again =
                    readAgain ? StatementText::withRowLimit(readAgain->statement, readAgain->screen + 1) : std::nullopt;
                if (again)
                    steps.push_back({*again, BoundParams(readAgain->params), {}});
                GuardedChange::Outcome outcome;
                std::size_t failed = 0;
                try {
                    outcome = GuardedChange::runAtOnce(state, steps, &failed);
                } catch (const EngineError& error) {
                    // The select failed, which undid the change with it: the change alone, as if
                    // nothing had been read with it. A cancel is the user's answer to both.
                    if (!again || failed != 1 || error.connectionLost() || error.sqlState() == QLatin1String("57014"))
                        throw;
                    steps.pop_back();
                    outcome = GuardedChange::runAtOnce(state, steps);
                }
                if (outcome.changed && !outcome.with.empty() && PQntuples(outcome.with.front().get()) <= readAgain->screen)
                    state.keepReadAgain(StatementText::withoutTrailingSemicolon(readAgain->statement), readAgain->params,
                                        std::move(outcome.with.front()));
                return outcome.changed ? 1 : outcome.refused;
            } catch (const EngineError& error) {
                // A rule makes the change statements that cannot stand in a WITH clause: it
                // goes step by step below. Anything else is the change's own failure.
                if (error.connectionLost() || error.sqlState() != QLatin1String("0A000"))
                    throw;
            }
        }
    }
    const QByteArray begin = own ? "BEGIN" : "SAVEPOINT pgteszt_one";
    const QByteArray keep = own ? "COMMIT" : "RELEASE SAVEPOINT pgteszt_one";
    const QByteArray undo = own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT pgteszt_one; RELEASE SAVEPOINT pgteszt_one";
    ConnectionState::Pipeline done =
        state.runPipeline(link, {{QString::fromLatin1(begin), {}, {}}, {StatementText::withoutTrailingSemicolon(sql), bound, {}}});
    if (done.failed || !done.synced || done.answers.size() != 2) {
        if (done.lost)
            throw *done.lost;
        const EngineError error = state.errorFor(link, done.failed.get());
        if (!state.isBroken() && !done.answers.empty())
            state.tryCommand(link, undo);
        throw error;
    }
    const char* tuples = PQcmdTuples(done.answers.back().get());
    const qint64 count = tuples && *tuples ? QByteArray(tuples).toLongLong() : -1;
    if (count != 1) {
        state.runCommand(link, undo);
        return count;
    }
    try {
        state.runCommand(link, keep);
    } catch (const EngineError& error) {
        if (!error.connectionLost() || !own) {
            if (!state.isBroken())
                state.tryCommand(link, undo);
            throw;
        }
        throw GuardedChange::outcomeUnknown();
    }
    return count;
}

void Connection::beginTransaction()
{
    ConnectionState& state = *m_state;
    state.checkUsable();
    if (inTransaction())
        throw EngineError(status::StatementFailed, QStringLiteral("A transaction is already active"));
    state.runCommand(state.mainLink(), "BEGIN");
}

void Connection::commit()
{
    ConnectionState& state = *m_state;
    state.checkUsable();
    // The server answers COMMIT of a failed transaction by rolling it back, without an error.
    const bool failed = PQtransactionStatus(state.mainLink()) == PQTRANS_INERROR;
    PgResultPtr result;
    try {
        result = state.runCommand(state.mainLink(), failed ? "ROLLBACK" : "COMMIT");
    } catch (const EngineError&) {
        if (PQtransactionStatus(state.mainLink()) == PQTRANS_IDLE)
            state.transactionEnded(false);
        throw;
    }
    const bool rolledBack = failed || qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0;
    state.transactionEnded(!rolledBack);
    if (rolledBack) {
        throw EngineError(status::StatementFailed,
                          QStringLiteral("The transaction was rolled back because a statement in it failed"));
    }
}

void Connection::rollback()
{
    ConnectionState& state = *m_state;
    state.checkUsable();
    state.runCommand(state.mainLink(), "ROLLBACK");
    state.transactionEnded(false);
}

bool Connection::inTransaction() const
{
    switch (PQtransactionStatus(m_state->mainLink())) {
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
    case PQTRANS_ACTIVE:
        return true;
    default:
        return false;
    }
}

} // namespace engine
