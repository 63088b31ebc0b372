#include "ConnectionState.h"

#include "EngineLog.h"
#include "FailureText.h"
#include "Status.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <utility>

namespace engine {

namespace {

QString trimmed(const char* text)
{
    return QString::fromUtf8(text ? text : "").trimmed();
}

const char* linkName(const ConnectionState& state, PGconn* link)
{
    return link == state.readingLink() && !state.sharesOneLink() ? "reading" : "main";
}

// A COPY would leave the link waiting for data nobody sends: end it at once.
void abandonCopy(PGconn* link, ExecStatusType status)
{
    if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
        PQputCopyEnd(link, "COPY is not supported by this program");
    } else {
        char* buffer = nullptr;
        while (PQgetCopyData(link, &buffer, 0) > 0) {
            PQfreemem(buffer);
            buffer = nullptr;
        }
    }
    while (PGresult* rest = PQgetResult(link))
        PQclear(rest);
}

// Asks the server to cancel what runs on `link`; the statement then ends with an error.
void cancelRequest(PGconn* link) noexcept
{
    const PgCancelPtr cancel(PQgetCancel(link));
    char message[256];
    if (cancel && !PQcancel(cancel.get(), message, sizeof message))
        qCDebug(lcEngine).noquote() << "cancel failed:" << QString::fromUtf8(message).trimmed();
}

// What another session runs, short enough for a message.
QString shortQuery(const QString& query)
{
    constexpr qsizetype longest = 160;
    const QString simple = query.simplified();
    return simple.size() > longest ? simple.left(longest - 3) + QStringLiteral("...") : simple;
}

} // namespace

ConnectionState* ConnectionState::s_first = nullptr;

ConnectionState::ConnectionState(PgConnPtr main, PgConnPtr reading)
    : m_main(std::move(main)), m_reading(std::move(reading))
{
    m_next = s_first;
    if (s_first)
        s_first->m_previous = this;
    s_first = this;
}

ConnectionState::~ConnectionState()
{
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_first = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
}

void ConnectionState::abandonAll() noexcept
{
    for (ConnectionState* state = s_first; state; state = state->m_next) {
        // A backend waiting for a lock would notice its closed socket only once it got the
        // lock: the cancel ends the wait, and closing the link then ends the backend.
        if (state->m_waiting)
            cancelRequest(state->m_waiting);
        state->m_broken = true;
        state->m_waiting = nullptr;
        state->m_main.reset();
        state->m_reading.reset();
    }
}

void ConnectionState::checkUsable() const
{
    if (m_broken) {
        throw EngineError(status::ConnectionLost,
                          QStringLiteral("The connection to the database server was lost"), {}, true);
    }
}

EngineError ConnectionState::errorFor(PGconn* link, const PGresult* result)
{
    QString message;
    QString sqlState;
    if (result) {
        message = trimmed(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        sqlState = trimmed(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        if (message.isEmpty())
            message = trimmed(PQresultErrorMessage(result));
    }
    if (message.isEmpty())
        message = trimmed(PQerrorMessage(link));
    // A failure of the client library itself (no SQLSTATE) may be the server's end gone
    // while libpq still calls the link open (e.g. after an immediate shutdown): reading what
    // is left on the link settles whether it is broken.
    if (sqlState.isEmpty() && PQstatus(link) != CONNECTION_BAD)
        PQconsumeInput(link);
    const bool lost = PQstatus(link) == CONNECTION_BAD;
    if (lost)
        m_broken = true;
    const int code = lost ? status::ConnectionLost : status::StatementFailed;
    message = FailureText::explain(link, message, sqlState, lost);
    if (message.isEmpty())
        message = QString::asprintf("Engine error $%04X", code);
    qCDebug(lcEngine).noquote() << linkName(*this, link) << "failed:" << sqlState << message;
    return EngineError(code, message, sqlState, lost);
}

PgResultPtr ConnectionState::finish(PGconn* link, PGresult* raw)
{
    PgResultPtr result(raw);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    switch (status) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
        return result;
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT:
    case PGRES_COPY_BOTH:
        abandonCopy(link, status);
        throw EngineError(status::StatementFailed,
                          QStringLiteral("COPY statements are not supported by this program"));
    default:
        throw errorFor(link, result.get());
    }
}

ConnectionState::Awaiting::Awaiting(ConnectionState& state, PGconn* link)
    : m_waiting(state.m_waiting)
{
    if (m_waiting) {
        throw EngineError(status::StatementFailed,
                          QStringLiteral("The database is still busy with a statement that has not finished"));
    }
    m_waiting = link;
}

void ConnectionState::throwIfOwnWait(PGconn* link, const QString& ownWait, const PGresult* result) const
{
    if (ownWait.isEmpty() || (result && PQresultStatus(result) != PGRES_FATAL_ERROR))
        return;
    const QString sqlState = result ? trimmed(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    qCDebug(lcEngine).noquote() << linkName(*this, link) << "cancelled:" << ownWait;
    throw EngineError(status::StatementFailed, ownWait, sqlState, PQstatus(link) == CONNECTION_BAD);
}

template <class Send>
PgResultPtr ConnectionState::exchange(PGconn* link, Send send)
{
    QString ownWait;
    {
        Awaiting awaiting(*this, link);
        if (!link || !send())
            throw errorFor(link, nullptr);
        ownWait = await(link);
    }
    PgResultPtr result(lastResult(link));
    throwIfOwnWait(link, ownWait, result.get());
    return finish(link, result.release());
}

ConnectionState::Batch ConnectionState::runBatch(PGconn* link, const QByteArray& sql)
{
    checkUsable();
    Awaiting awaiting(*this, link);
    if (!link || !PQsendQuery(link, sql.constData()))
        throw errorFor(link, nullptr);
    // Each answer is awaited as a statement of its own, so that a slow one among them shows
    // the wait box and can be cancelled; the request ends with the NULL after the last.
    Batch batch;
    for (;;) {
        if (QString own = await(link); !own.isEmpty())
            batch.ownWait = std::move(own);
        PgResultPtr next(PQgetResult(link));
        if (!next)
            break;
        const ExecStatusType status = PQresultStatus(next.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            batch.answers.push_back(std::move(next));
        else if (!batch.failed)
            batch.failed = std::move(next);
    }
    return batch;
}

PgResultPtr ConnectionState::run(PGconn* link, const QString& sql, const BoundParams& params)
{
    checkUsable();
    const QByteArray text = sql.toUtf8();
    if (lcEngine().isDebugEnabled()) {
        qCDebug(lcEngine).noquote() << linkName(*this, link) << sql
                                    << (params.count() ? params.describe() : QString());
    }
    PgResultPtr result = exchange(link, [&] {
        return PQsendQueryParams(link, text.constData(), params.count(), params.types(), params.values(),
                                 params.lengths(), params.formats(), 0);
    });
    qCDebug(lcEngine).noquote() << linkName(*this, link) << "->" << PQcmdStatus(result.get());
    return result;
}

QByteArray ConnectionState::preparedName(PGconn* link, const QString& sql, const BoundParams& params,
                                         const QByteArray& types)
{
    // Statements are few (one per kind of change and set of changed columns); past this
    // many, something unusual is going on and they simply run unprepared.
    constexpr qsizetype maxPrepared = 200;
    auto& prepared = m_prepared[link];
    const std::pair<QByteArray, QString> key(types, sql);
    QByteArray name = prepared.value(key);
    if (!name.isEmpty() || prepared.size() >= maxPrepared)
        return name;
    const QByteArray text = sql.toUtf8();
    name = "pgteszt_p" + QByteArray::number(++m_preparedNumber);
    qCDebug(lcEngine).noquote() << linkName(*this, link) << "prepare" << name << sql;
    exchange(link, [&] {
        return PQsendPrepare(link, name.constData(), text.constData(), params.count(), params.types());
    });
    prepared.insert(key, name);
    return name;
}

bool ConnectionState::forgetStale(PGconn* link, const EngineError& error, const QString& sql, const QByteArray& types)
{
    if (!error.staleStatement() || error.connectionLost())
        return false;
    m_prepared[link].remove(std::pair<QByteArray, QString>(types, sql));
    return true;
}

PgResultPtr ConnectionState::runPrepared(PGconn* link, const QString& sql, const BoundParams& params,
                                         const QByteArray& types)
{
    checkUsable();
    const QByteArray name = preparedName(link, sql, params, types);
    if (name.isEmpty())
        return run(link, sql, params);
    if (lcEngine().isDebugEnabled()) {
        qCDebug(lcEngine).noquote() << linkName(*this, link) << "execute" << name
                                    << (params.count() ? params.describe() : QString());
    }
    try {
        PgResultPtr result = exchange(link, [&] {
            return PQsendQueryPrepared(link, name.constData(), params.count(), params.values(),
                                       params.lengths(), params.formats(), 0);
        });
        qCDebug(lcEngine).noquote() << linkName(*this, link) << "->" << PQcmdStatus(result.get());
        return result;
    } catch (const EngineError& error) {
        // The table changed under the prepared statement (its result columns differ) or the
        // statement is gone: forget it and, outside a transaction, run the text as it is.
        if (!forgetStale(link, error, sql, types) || PQtransactionStatus(link) != PQTRANS_IDLE)
            throw;
        tryCommand(link, "DEALLOCATE " + name);
        return run(link, sql, params);
    }
}

template <class Send>
std::vector<PgResultPtr> ConnectionState::pipelined(PGconn* link, Send send, QString& ownWait, bool& synced)
{
    std::vector<PgResultPtr> answers;
    synced = false;
    Awaiting awaiting(*this, link);
    if (!link || !PQenterPipelineMode(link))
        throw errorFor(link, nullptr);
    struct Leave {
        PGconn* link;
        ~Leave() { PQexitPipelineMode(link); }
    } leave{link};
    if (!send() || !PQpipelineSync(link))
        throw errorFor(link, nullptr);
    for (int nulls = 0; nulls < 2 && PQstatus(link) != CONNECTION_BAD;) {
        // Answers that came together are taken without asking the socket again.
        if (PQisBusy(link)) {
            if (QString own = await(link); !own.isEmpty())
                ownWait = std::move(own);
        }
        PgResultPtr next(PQgetResult(link));
        if (!next) {
            ++nulls;   // the end of one request's answer; two in a row: nothing more comes
            continue;
        }
        nulls = 0;
        if (PQresultStatus(next.get()) == PGRES_PIPELINE_SYNC) {
            synced = true;
            break;
        }
        answers.push_back(std::move(next));
    }
    return answers;
}

PgResultPtr ConnectionState::runPreparedAfter(PGconn* link, const QByteArray& command, const QString& sql,
                                              const BoundParams& params, const QByteArray& types,
                                              bool* commandDone)
{
    checkUsable();
    if (commandDone)
        *commandDone = false;
    const QByteArray name = preparedName(link, sql, params, types);
    if (name.isEmpty()) {
        runCommand(link, command);
        if (commandDone)
            *commandDone = true;
        return run(link, sql, params);
    }
    if (lcEngine().isDebugEnabled()) {
        qCDebug(lcEngine).noquote() << linkName(*this, link) << command << "then execute" << name
                                    << (params.count() ? params.describe() : QString());
    }
    // Both in one pipeline with one sync: the answers come as the command's result, then the
    // statement's (or "aborted" after a failed command).
    QString ownWait;
    bool synced = false;
    std::vector<PgResultPtr> answers = pipelined(
        link,
        [&] {
            return PQsendQueryParams(link, command.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                   && PQsendQueryPrepared(link, name.constData(), params.count(), params.values(),
                                          params.lengths(), params.formats(), 0);
        },
        ownWait, synced);
    answers.resize(2);
    finish(link, answers[0].release());
    if (commandDone)
        *commandDone = true;
    throwIfOwnWait(link, ownWait, answers[1].get());
    try {
        PgResultPtr result = finish(link, answers[1].release());
        qCDebug(lcEngine).noquote() << linkName(*this, link) << "->" << PQcmdStatus(result.get());
        return result;
    } catch (const EngineError& error) {
        forgetStale(link, error, sql, types);   // prepared afresh when the caller tries again
        throw;
    }
}

ConnectionState::Pipeline ConnectionState::runPipeline(PGconn* link, const std::vector<Step>& steps)
{
    checkUsable();
    std::vector<QByteArray> names;
    names.reserve(steps.size());
    for (const Step& step : steps) {
        names.push_back(preparedName(link, step.sql, step.params, step.types));
        if (lcEngine().isDebugEnabled()) {
            qCDebug(lcEngine).noquote() << linkName(*this, link) << "pipeline"
                                        << (names.back().isEmpty() ? step.sql : QString::fromLatin1(names.back()))
                                        << (step.params.count() ? step.params.describe() : QString());
        }
    }
    QString ownWait;
    Pipeline pipeline;
    std::vector<PgResultPtr> answers = pipelined(
        link,
        [&] {
            for (std::size_t i = 0; i < steps.size(); ++i) {
                const BoundParams& params = steps[i].params;
                const bool queued = names[i].isEmpty()
                                        ? PQsendQueryParams(link, steps[i].sql.toUtf8().constData(), params.count(),
                                                            params.types(), params.values(), params.lengths(),
                                                            params.formats(), 0)
                                        : PQsendQueryPrepared(link, names[i].constData(), params.count(),
                                                              params.values(), params.lengths(), params.formats(), 0);
                if (!queued)
                    return false;
            }
            return true;
        },
        ownWait, pipeline.synced);
    for (PgResultPtr& answer : answers) {
        const ExecStatusType status = PQresultStatus(answer.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            pipeline.failed = std::move(answer);
            break;
        }
        pipeline.answers.push_back(std::move(answer));
    }
    if (pipeline.failed) {
        throwIfOwnWait(link, ownWait, pipeline.failed.get());
        if (pipeline.answers.size() < steps.size()) {
            const Step& step = steps[pipeline.answers.size()];
            forgetStale(link, errorFor(link, pipeline.failed.get()), step.sql, step.types);
        }
    } else if (pipeline.synced) {
        qCDebug(lcEngine).noquote() << linkName(*this, link) << "-> pipeline of" << steps.size() << "done";
    }
    if (PQstatus(link) == CONNECTION_BAD)
        m_broken = true;
    return pipeline;
}

PGresult* ConnectionState::lastResult(PGconn* link)
{
    // As PQexec does: the last result, or the first error.
    PGresult* kept = nullptr;
    while (PGresult* next = PQgetResult(link)) {
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            PQclear(kept);
            return next;
        }
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(next);
            continue;
        }
        PQclear(kept);
        kept = next;
    }
    return kept;
}

QString ConnectionState::await(PGconn* link)
{
    using namespace std::chrono;
    using Clock = steady_clock;
    constexpr auto quiet = 100ms;          // an answer within this shows nothing
    constexpr auto observeEvery = 40ms;
    constexpr auto firstInquiry = 500ms;
    constexpr auto inquireEvery = 1s;
    constexpr auto cancelPatience = 10s;   // no answer to a cancel: the link counts as lost

    PGconn* other = link == m_main.get() ? m_reading.get() : m_main.get();
    if (other == link)
        other = nullptr;   // one link for both: nothing to ask on, nothing to wait for
    const Clock::time_point sent = Clock::now();
    Clock::time_point nextInquiry = sent + firstInquiry;
    Clock::time_point lastObserved = sent;
    std::optional<Clock::time_point> cancelled;
    std::optional<WaitReport> report;
    QString ownWait;
    WaitObserver* observer = nullptr;
    bool started = false;
    struct Finish {
        WaitObserver*& observer;
        ~Finish()
        {
            if (observer)
                observer->waitFinished();
        }
    } finish{observer};

    for (;;) {
        if (!PQconsumeInput(link) || !PQisBusy(link))
            return ownWait;   // an answer, or a failure that PQgetResult reports
        pollfd descriptor{PQsocket(link), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, int(observeEvery.count()));
        if (ready < 0 && errno != EINTR)
            return ownWait;   // cannot watch: wait as PQexec would
        const Clock::time_point now = Clock::now();
        if (now - sent < quiet)
            continue;
        if (!started) {
            started = true;
            observer = WaitObserver::installed();
            if (observer)
                observer->waitStarted();
        }
        if (cancelled && now - *cancelled > cancelPatience) {
            m_broken = true;
            throw EngineError(status::ConnectionLost,
                              QStringLiteral("The server did not answer the request to cancel the statement"),
                              {}, true);
        }
        if (!cancelled && other && now >= nextInquiry) {
            nextInquiry = now + inquireEvery;
            if (const std::optional<Inquiry> inquiry = inquire(link, other)) {
                report = inquiry->report;
                if (inquiry->waitsForOwnLink) {
                    // Nothing would end this wait: the program's other link holds what it
                    // waits for and will not let go while this one waits.
                    ownWait = ownWaitMessage(link, *report);
                    cancelRequest(link);
                    cancelled = now;
                }
            }
        }
        if (observer && now - lastObserved >= observeEvery) {
            lastObserved = now;
            const bool cancel = observer->stillWaiting(duration_cast<milliseconds>(now - sent),
                                                       report ? &*report : nullptr);
            if (cancel && !cancelled) {
                qCDebug(lcEngine).noquote() << linkName(*this, link) << "cancel requested";
                cancelRequest(link);
                cancelled = now;
            }
        }
    }
}

std::optional<ConnectionState::Inquiry> ConnectionState::inquire(PGconn* waiting, PGconn* other)
{
    // The other link is idle while this one waits; inside a transaction the question runs in
    // a savepoint, so that not even its failure touches what the transaction holds. A failed
    // transaction answers nothing until it ends.
    const PGTransactionStatusType state = PQtransactionStatus(other);
    if (state != PQTRANS_IDLE && state != PQTRANS_INTRANS)
        return std::nullopt;
    const bool inTransaction = state == PQTRANS_INTRANS;
    if (inTransaction && PQresultStatus(PgResultPtr(PQexec(other, "SAVEPOINT pgteszt_watch")).get())
                             != PGRES_COMMAND_OK) {
        return std::nullopt;
    }
    const QByteArray waitingPid = QByteArray::number(PQbackendPID(waiting));
    const QByteArray otherPid = QByteArray::number(PQbackendPID(other));
    const char* values[] = {waitingPid.constData(), otherPid.constData()};
    // The chain of sessions the waiting one waits for, followed through the sessions they
    // wait for in turn; the first session of it that is not the program's own.
    const PgResultPtr result(PQexecParams(
        other,
        "WITH RECURSIVE chain(pid, depth) AS ("
        "   SELECT p, 1 FROM pg_catalog.unnest(pg_catalog.pg_blocking_pids($1::int)) AS p"
        " UNION"
        "   SELECT p, c.depth + 1 FROM chain c"
        "   CROSS JOIN LATERAL pg_catalog.unnest(pg_catalog.pg_blocking_pids(c.pid)) AS p"
        "   WHERE c.depth < 16 AND c.pid <> $2::int)"
        " SELECT coalesce((SELECT a.wait_event_type = 'Lock' FROM pg_catalog.pg_stat_activity a"
        "                  WHERE a.pid = $1::int), false),"
        "        EXISTS (SELECT FROM chain WHERE pid = $2::int),"
        "        b.pid, b.query"
        " FROM (SELECT) AS one LEFT JOIN LATERAL ("
        "   SELECT c.pid, a.query FROM chain c"
        "   LEFT JOIN pg_catalog.pg_stat_activity a ON a.pid = c.pid"
        "   WHERE c.pid NOT IN ($1::int, $2::int) ORDER BY c.depth LIMIT 1) AS b ON true",
        2, nullptr, values, nullptr, nullptr, 0));
    const bool answered = PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1;
    if (inTransaction) {
        const char* end = answered ? "RELEASE SAVEPOINT pgteszt_watch"
                                   : "ROLLBACK TO SAVEPOINT pgteszt_watch; RELEASE SAVEPOINT pgteszt_watch";
        PgResultPtr(PQexec(other, end));
    }
    if (!answered)
        return std::nullopt;
    const PGresult* row = result.get();
    Inquiry inquiry;
    inquiry.report.lockWait = PQgetvalue(row, 0, 0)[0] == 't';
    inquiry.waitsForOwnLink = PQgetvalue(row, 0, 1)[0] == 't';
    if (!PQgetisnull(row, 0, 2)) {
        inquiry.report.holderPid = QByteArray(PQgetvalue(row, 0, 2)).toInt();
        inquiry.report.holderQuery = QString::fromUtf8(PQgetvalue(row, 0, 3));
    }
    return inquiry;
}

QString ConnectionState::ownWaitMessage(PGconn* waiting, const WaitReport& report) const
{
    const bool main = waiting == m_main.get();
    if (!report.holderPid) {
        return main ? QStringLiteral("The statement needs a table that an open result of this "
                                     "program is reading; close the result and try again")
                    : QStringLiteral("The select needs a table that the current transaction "
                                     "has locked; commit or roll back first");
    }
    const QString other = QStringLiteral("another session (process %1: %2)")
                              .arg(report.holderPid)
                              .arg(shortQuery(report.holderQuery));
    return main ? QStringLiteral("The statement was cancelled: it waited for %1, which waits for a "
                                 "result this program has open. Close the window and try again, "
                                 "or end that session's statement")
                      .arg(other)
                : QStringLiteral("The select was cancelled: it waited for %1, which waits for the "
                                 "transaction this program has open; commit or roll back first")
                      .arg(other);
}

PgResultPtr ConnectionState::runCommand(PGconn* link, const QByteArray& sql)
{
    checkUsable();
    qCDebug(lcEngine).noquote() << linkName(*this, link) << sql;
    return exchange(link, [&] { return PQsendQuery(link, sql.constData()); });
}

bool ConnectionState::tryCommand(PGconn* link, const QByteArray& sql) noexcept
{
    try {
        runCommand(link, sql);
        return true;
    } catch (...) {
        return false;
    }
}

PgResultPtr ConnectionState::describeCursor(const QByteArray& name)
{
    checkUsable();
    PGconn* link = readingLink();
    return exchange(link, [&] { return PQsendDescribePortal(link, name.constData()); });
}

QByteArray ConnectionState::newCursorName()
{
    return "pgteszt_c" + QByteArray::number(++m_cursorNumber);
}

bool ConnectionState::isCursorOpen(const QByteArray& name, quint64 generation) const
{
    return !m_broken && generation == m_generation && m_openCursors.contains(name);
}

void ConnectionState::beginReading(bool snapshot)
{
    if (m_readingInTransaction)
        return;
    // Read committed: each cursor's snapshot is taken when it is declared, so a new
    // cursor sees every change committed on the main link before it. Repeatable read
    // only for one result whose queries must all see the same rows.
    runCommand(readingLink(), snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"
                                       : "BEGIN ISOLATION LEVEL READ COMMITTED, READ ONLY");
    m_readingInTransaction = true;
    m_readingSnapshot = snapshot;
}

void ConnectionState::endReading() noexcept
{
    if (!m_readingInTransaction)
        return;
    if (m_broken || !tryCommand(readingLink(), "COMMIT")) {
        abandonReading();
        return;
    }
    ++m_generation;
    m_openCursors.clear();
    m_readingInTransaction = false;
    m_readingSnapshot = false;
}

void ConnectionState::cursorDeclared(const QByteArray& name)
{
    m_openCursors.insert(name);
    if (sharesOneLink() && PQtransactionStatus(m_main.get()) != PQTRANS_IDLE)
        m_declaredInTransaction.insert(name);
}

void ConnectionState::closeCursor(const QByteArray& name) noexcept
{
    if (!m_openCursors.remove(name) || m_broken)
        return;
    if (sharesOneLink()) {
        // A held cursor stands alone: closing it, or failing to, touches no other one.
        m_declaredInTransaction.remove(name);
        m_closeLater.append(name);
        closeDeferred();
        return;
    }
    if (!tryCommand(readingLink(), "CLOSE " + name)) {
        abandonReading();
        return;
    }
    if (m_openCursors.isEmpty() && m_readingInTransaction) {
        m_readingInTransaction = false;
        m_readingSnapshot = false;
        if (!tryCommand(readingLink(), "COMMIT"))
            abandonReading();
    }
}

void ConnectionState::transactionEnded(bool committed) noexcept
{
    if (!sharesOneLink())
        return;
    if (!committed) {
        for (const QByteArray& name : std::as_const(m_declaredInTransaction))
            m_openCursors.remove(name);
    }
    m_declaredInTransaction.clear();
    closeDeferred();
}

void ConnectionState::closeDeferred() noexcept
{
    if (m_broken || PQtransactionStatus(m_main.get()) != PQTRANS_IDLE)
        return;
    const QList<QByteArray> names = std::exchange(m_closeLater, {});
    for (const QByteArray& name : names)
        tryCommand(m_main.get(), "CLOSE " + name);
}

void ConnectionState::abandonReading() noexcept
{
    ++m_generation;
    m_openCursors.clear();
    m_declaredInTransaction.clear();
    if (m_readingInTransaction && !m_broken)
        tryCommand(readingLink(), "ROLLBACK");
    m_readingInTransaction = false;
    m_readingSnapshot = false;
}

QHash<unsigned, TableInfo> ConnectionState::tables(const QList<unsigned>& oids)
{
    QHash<unsigned, TableInfo> found;
    if (oids.isEmpty())
        return found;
    QStringList list;
    for (unsigned oid : oids)
        list << QString::number(oid);
    BoundParams params;
    params.append(QStringLiteral("{%1}").arg(list.join(u',')));
    const PgResultPtr result = run(
        readingLink(),
        QStringLiteral(
            "SELECT c.oid, c.relkind,"
            " pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname),"
            " a.attnum, a.attname, a.attnotnull,"
            " a.atthasdef OR a.attidentity <> '' OR a.attgenerated <> '', a.attgenerated <> '',"
            " c.relhasrules"
            " FROM pg_catalog.pg_class c"
            " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
            " LEFT JOIN pg_catalog.pg_attribute a"
            "   ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
            " WHERE c.oid = ANY ($1::pg_catalog.oid[])"),
        params);
    const int rows = PQntuples(result.get());
    for (int row = 0; row < rows; ++row) {
        auto text = [&](int column) { return QString::fromUtf8(PQgetvalue(result.get(), row, column)); };
        auto flag = [&](int column) { return PQgetvalue(result.get(), row, column)[0] == 't'; };
        TableInfo& table = found[text(0).toUInt()];
        table.relkind = PQgetvalue(result.get(), row, 1)[0];
        table.qualifiedName = text(2);
        table.hasRules = flag(8);
        if (PQgetisnull(result.get(), row, 3))
            continue;
        TableInfo::Attribute& attribute = table.attributes[text(3).toInt()];
        attribute.name = text(4);
        attribute.notNull = flag(5);
        attribute.hasDefault = flag(6);
        attribute.generated = flag(7);
    }
    return found;
}

} // namespace engine
