#include "Connection.h"

#include "ConnectionImpl.h"
#include "CursorImpl.h"
#include "Status.h"
#include "StatementText.h"

namespace engine {

Connection::Connection(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

// Finishing both links ends the reading transaction and any transaction left open on the
// main link (the server rolls it back); cursors still around find the connection closed.
Connection::~Connection() = default;

bool Connection::isBroken() const
{
    return d->state->isBroken();
}

QString Connection::userName() const
{
    return QString::fromUtf8(PQuser(d->state->mainLink()));
}

bool Connection::standardConformingStrings() const
{
    // Reported by the server at login and on every change of the setting.
    const char* setting = PQparameterStatus(d->state->mainLink(), "standard_conforming_strings");
    return !setting || qstrcmp(setting, "off") != 0;
}

std::unique_ptr<Cursor> Connection::openCursor(const QString& sql, const QVector<QVariant>& params,
                                               const CursorOptions& options)
{
    ConnectionState& state = *d->state;
    state.checkUsable();
    const QString statement = StatementText::withoutTrailingSemicolon(sql);
    const BoundParams bound(params);  // a value that cannot be sent fails before anything runs
    PGconn* link = state.readingLink();

    // The first cursor begins the reading transaction; a later one is declared inside a
    // savepoint, so its failure leaves the cursors already open as they were.
    const bool first = !state.hasOpenCursors();
    if (first)
        state.beginReading();
    else
        state.runCommand(link, "SAVEPOINT pgteszt_open");
    try {
        std::unique_ptr<Cursor::Impl> impl =
            Cursor::Impl::declare(d->state, statement, params, bound, options);
        if (!first)
            state.runCommand(link, "RELEASE SAVEPOINT pgteszt_open");
        state.cursorDeclared(impl->name);
        impl->generation = state.readingGeneration();
        return std::unique_ptr<Cursor>(new Cursor(std::move(impl)));
    } catch (const EngineError& error) {
        if (first || error.connectionLost()
            || !state.tryCommand(link, "ROLLBACK TO SAVEPOINT pgteszt_open")
            || !state.tryCommand(link, "RELEASE SAVEPOINT pgteszt_open")) {
            state.abandonReading();
        }
        throw;
    }
}

std::optional<qint64> Connection::execute(const QString& sql, const QVector<QVariant>& params)
{
    ConnectionState& state = *d->state;
    state.checkUsable();
    const BoundParams bound(params);
    const PgResultPtr result = state.run(state.mainLink(), sql, bound);
    const char* count = PQcmdTuples(result.get());
    if (!count || !*count)
        return std::nullopt;
    return QByteArray(count).toLongLong();
}

void Connection::beginTransaction()
{
    ConnectionState& state = *d->state;
    state.checkUsable();
    if (inTransaction())
        throw EngineError(status::StatementFailed, QStringLiteral("A transaction is already active"));
    state.runCommand(state.mainLink(), "BEGIN");
}

void Connection::commit()
{
    ConnectionState& state = *d->state;
    state.checkUsable();
    // The server answers COMMIT of a failed transaction by rolling it back, without an error.
    const bool failed = PQtransactionStatus(state.mainLink()) == PQTRANS_INERROR;
    const PgResultPtr result = state.runCommand(state.mainLink(), failed ? "ROLLBACK" : "COMMIT");
    if (failed || qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0) {
        throw EngineError(status::StatementFailed,
                          QStringLiteral("The transaction was rolled back because a statement in it failed"));
    }
}

void Connection::rollback()
{
    ConnectionState& state = *d->state;
    state.checkUsable();
    state.runCommand(state.mainLink(), "ROLLBACK");
}

bool Connection::inTransaction() const
{
    switch (PQtransactionStatus(d->state->mainLink())) {
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
    case PQTRANS_ACTIVE:
        return true;
    default:
        return false;
    }
}

} // namespace engine
