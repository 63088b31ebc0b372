// A result whose reading transaction rested (ConnectionState::restReading) opens again here,
// when it is next read.

#include "CursorImpl.h"

#include "EngineLog.h"
#include "Status.h"

namespace engine {

namespace {

using Step = ConnectionState::Step;

Step command(const QByteArray& sql)
{
    return Step{QString::fromLatin1(sql), {}, {}};
}

bool sameColumns(const QVector<Column>& before, const QVector<Column>& now)
{
    if (before.size() != now.size())
        return false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i].name != now[i].name || before[i].typeOid != now[i].typeOid)
            return false;
    }
    return true;
}

} // namespace

void Cursor::Impl::reopen(const std::shared_ptr<ConnectionState>& state)
{
    state->forgetRested(name);
    PGconn* link = state->readingLink();
    const BoundParams bound(params);
    // As a result opens: a planned one in a snapshot transaction of its own when nothing else
    // reads on the link; otherwise in the reading transaction, begun by the first result.
    const bool planned = plan && !state->isReading() && !state->hasOpenCursors() && !state->hasRestedCursors();
    const bool begins = planned || !state->isReading();
    Enclosing around;
    if (planned) {
        around.before.push_back(command(ConnectionState::beginReadingCommand(true)));
        if (PQserverVersion(link) >= 110000)
            around.before.push_back(command("SET LOCAL jit = off"));
    } else if (begins) {
        around.before.push_back(command(ConnectionState::beginReadingCommand(false)));
    } else {
        around.before.push_back(command("SAVEPOINT pgteszt_open"));
        around.after.push_back(command("RELEASE SAVEPOINT pgteszt_open"));
    }
    qCDebug(lcEngine).noquote() << "cursor" << name << "opens again at row" << position;
    std::unique_ptr<Impl> fresh;
    try {
        if (planned) {
            fresh = declareBounded(state, *plan, params, bound, screen, around);
        } else {
            CursorOptions options;
            options.live = writable;
            options.forwardOnly = forwardOnly;
            fresh = declare(state, statement, params, bound, options, around);
        }
    } catch (const EngineError&) {
        const bool inTransaction = !state->isBroken() && PQtransactionStatus(link) != PQTRANS_IDLE;
        if (begins) {
            if (inTransaction)
                state->readingBegun(planned);
            state->abandonReading();
        } else if (inTransaction
                   && !state->tryCommand(link, "ROLLBACK TO SAVEPOINT pgteszt_open; RELEASE SAVEPOINT pgteszt_open")) {
            state->abandonReading();
        }
        throw;
    }
    if (begins)
        state->readingBegun(planned);
    state->cursorDeclared(fresh->name);
    if (!sameColumns(columns, fresh->columns) || fresh->writable != writable) {
        state->closeCursor(fresh->name);
        throw EngineError(status::ResultClosed,
                          QStringLiteral("The table changed while the result was idle, so it cannot be read on; "
                                         "open it again"));
    }

    // The same result from the same position on; what was read before stays with the caller.
    name = fresh->name;
    generation = state->readingGeneration();
    columns = fresh->columns;
    ctidColumn = fresh->ctidColumn;
    tableOidColumn = fresh->tableOidColumn;
    xminColumn = fresh->xminColumn;
    table = fresh->table;
    attributes = fresh->attributes;
    typesKey.clear();
    if (planned) {
        firstScreen = fresh->firstScreen;
        total = fresh->total;
    } else {
        // Read in the reading transaction now: the plan's other queries would read other
        // snapshots than the cursor.
        plan.reset();
        firstScreen.clear();
        total.reset();
        screen = 0;
    }
    lastScreen.clear();
    atEnd = false;
    serverAfterScreen = false;
    displaced = true;   // the server's cursor stands before the first row
    if (forwardOnly && position > 0) {
        // A forward-only cursor only goes on: to where the result was, at once.
        readingCommand(*state, {"MOVE FORWARD " + QByteArray::number(position) + " IN " + name});
        displaced = false;
    }
}

} // namespace engine
