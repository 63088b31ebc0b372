#include "ConnectionState.h"

#include "CancelRequest.h"
#include "EngineLog.h"
#include "FailureText.h"
#include "PreparedStatements.h"
#include "WaitWatch.h"
#include "Status.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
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

// What another session runs, short enough for a message.
QString shortQuery(const QString& query)
{
    constexpr qsizetype longest = 160;
    const QString simple = query.simplified();
    return simple.size() > longest ? simple.left(longest - 3) + QStringLiteral("...") : simple;
}

} // namespace

ConnectionState* ConnectionState::s_first = nullptr;

struct ConnectionState::LeftBehind {
    QByteArray savepoint;
    Behind behind;
    std::vector<PgResultPtr> answers;
    PgResultPtr failed;
    int nulls = 0;
    std::unique_ptr<QSocketNotifier> watch;   // the answers are read as soon as they are there
};

ConnectionState::ConnectionState(PgConnPtr main, PgConnPtr reading, ServerLimits limits)
    : m_main(std::move(main)), m_reading(std::move(reading)), m_limits(limits),
      m_rest(m_reading ? limits.idleInTransaction : std::chrono::milliseconds(0), [this] { restReading(); })
{
    // Neither link ever blocks the program on a full socket (a stalled network): what is
    // left to send goes out while the answer is awaited, and closing a link does not wait.
    for (PGconn* link : {m_main.get(), m_reading.get()}) {
        if (link) {
            PQsetnonblocking(link, 1);
            PQsetNoticeReceiver(link, &ConnectionState::noticed, this);
        }
    }
    m_next = s_first;
    if (s_first)
        s_first->m_previous = this;
    s_first = this;
}

void ConnectionState::noticed(void* state, const PGresult* notice)
{
    const QString message = trimmed(PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY));
    const QString sqlState = trimmed(PQresultErrorField(notice, PG_DIAG_SQLSTATE));
    qCDebug(lcEngine).noquote() << "server:" << trimmed(PQresultErrorMessage(notice));
    // The server ends the session (a shutdown, an administrator's command): whatever is sent
    // from now on can no longer reach it.
    if (sqlState.startsWith(QLatin1String("57P")))
        static_cast<ConnectionState*>(state)->m_goodbye = EngineError(status::ConnectionLost, message, sqlState, true);
}

ConnectionState::~ConnectionState()
{
    m_behind.reset();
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
            CancelRequest(state->m_waiting).waitDelivered(std::chrono::seconds(1));
        state->m_broken = true;
        state->m_waiting = nullptr;
        state->m_behind.reset();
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
    message = FailureText::explain(link, message, sqlState, lost, m_cancelSent ? std::chrono::milliseconds(0) : m_limits.statement);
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
    : m_state(state), m_link(link)
{
    if (m_state.m_waiting) {
        throw EngineError(status::StatementFailed,
                          QStringLiteral("The database is still busy with a statement that has not finished"));
    }
    m_state.m_waiting = link;
    m_state.m_cancelSent = false;
}

ConnectionState::Awaiting::~Awaiting()
{
    m_state.m_waiting = nullptr;
    if (m_state.m_behind && m_state.m_behind->watch) {
        ConnectionState* state = &m_state;
        QMetaObject::invokeMethod(m_state.m_behind->watch.get(), [state] { state->collectBehind(false); },
                                  Qt::QueuedConnection);
    }
    // The reading link's idle time, which the administrator may limit, starts now.
    if (m_link == m_state.m_reading.get() && m_link)
        m_state.m_rest.requestEnded();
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
        if (link == readingLink())
            collectBehind();
        settleBefore(link);
        if (!link || !send())
            throw errorFor(link, nullptr);
        ownWait = await(link);
    }
    PgResultPtr result(lastResult(link));
    throwIfOwnWait(link, ownWait, result.get());
    return finish(link, result.release());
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

PgResultPtr ConnectionState::runPrepared(PGconn* link, const QString& sql, const BoundParams& params,
                                         const QByteArray& types)
{
    for (int attempt = 0;; ++attempt) {
        Pipeline done = runPipeline(link, {Step{sql, params, types}});
        if (!done.failed && done.synced && !done.answers.empty())
            return std::move(done.answers.front());
        if (done.lost)
            throw *done.lost;
        EngineError error = errorFor(link, done.failed.get());
        // The statement no longer fits the table, or its server session is another one: sent
        // again as it is, outside a transaction (inside one the failure ended it).
        if (!done.stale || attempt > 0 || PQtransactionStatus(link) != PQTRANS_IDLE)
            throw error;
    }
}

template <class Send>
std::vector<PgResultPtr> ConnectionState::pipelined(PGconn* link, Send send, QString& ownWait, bool& synced,
                                                    std::optional<EngineError>* lostAfterSent, std::size_t stopAt)
{
    std::vector<PgResultPtr> answers;
    synced = false;
    Awaiting awaiting(*this, link);
    if (link == readingLink())
        collectBehind();
    const bool closeAhead = m_closeUnread && link == readingLink();
    if (!closeAhead)
        settleBefore(link);
    // A server that has already ended the session (shut down, terminated it) is found before
    // anything is sent, reading what it said meanwhile: nothing of the request reached it.
    if (link && PQconsumeInput(link))
        PQisBusy(link);
    if (m_goodbye) {
        m_broken = true;
        throw EngineError(status::ConnectionLost,
                          FailureText::explain(link, m_goodbye->message(), m_goodbye->sqlState(), true),
                          m_goodbye->sqlState(), true);
    }
    if (!link || PQstatus(link) == CONNECTION_BAD || !PQenterPipelineMode(link))
        throw errorFor(link, nullptr);
    struct Leave {
        PGconn* link;
        ~Leave() { PQexitPipelineMode(link); }
    } leave{link};
    if (!send() || !PQpipelineSync(link))
        throw errorFor(link, nullptr);
    if (closeAhead) {
        readToSync(link, m_closeRead, true);
        m_closeUnread = false;
        if (std::exchange(m_closeRead, {}).failed && !m_broken)
            abandonReading();   // a close that failed ended the reading transaction
    }
    for (int nulls = 0; nulls < 2 && PQstatus(link) != CONNECTION_BAD && (!stopAt || answers.size() < stopAt);) {
        // Answers that came together are taken without asking the socket again.
        if (PQisBusy(link)) {
            try {
                if (QString own = await(link); !own.isEmpty())
                    ownWait = std::move(own);
            } catch (const EngineError& error) {
                // Sent, sync included, and then no word from the server: what it did with
                // the requests is for the caller to tell (the answers so far, not synced).
                if (!error.connectionLost() || !lostAfterSent)
                    throw;
                *lostAfterSent = error;
                break;
            }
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
    // Both in one pipeline with one sync: the answers come as the command's result, then the
    // statement's (or "aborted" after a failed command).
    Pipeline done = runPipeline(link, {Step{QString::fromUtf8(command), {}, {}}, Step{sql, params, types}});
    if (commandDone)
        *commandDone = !done.answers.empty();
    if (!done.failed && done.synced && done.answers.size() == 2)
        return std::move(done.answers.back());
    if (done.lost)
        throw *done.lost;
    throw errorFor(link, done.failed.get());
}

ConnectionState::Pipeline ConnectionState::runPipeline(PGconn* link, const std::vector<Step>& asked, std::size_t stopAfter)
{
    checkUsable();
    // Results closed meanwhile go first in the same request; their answers are not the caller's.
    std::vector<Step> withCloses;
    std::size_t closes = 0;
    if (link == readingLink() && !sharesOneLink() && !m_closeQueued.isEmpty()) {
        for (const QByteArray& name : std::as_const(m_closeQueued))
            withCloses.push_back({QString::fromLatin1("CLOSE " + name), {}, {}});
        m_closeQueued.clear();
        closes = withCloses.size();
        withCloses.insert(withCloses.end(), asked.begin(), asked.end());
    }
    const std::vector<Step>& steps = closes ? withCloses : asked;
    PreparedStatements& prepared = m_prepared[link];
    // What was queued, in order: each step's statement, after its preparing when it is
    // prepared in this request.
    struct Queued {
        std::size_t step;
        QByteArray preparing;   // the name it is being prepared under, for a Parse
    };
    std::vector<Queued> queued;
    std::vector<QByteArray> names;
    names.reserve(steps.size());
    for (const Step& step : steps) {
        QByteArray name = step.types.isEmpty() || step.describesCursor ? QByteArray()
                                                                         : prepared.nameOf(step.sql, step.types);
        const bool fresh = name.isEmpty() && !step.types.isEmpty() && !step.describesCursor;
        if (fresh)
            name = prepared.newName(step.sql, step.types);
        if (fresh && !name.isEmpty())
            queued.push_back({std::size_t(&step - steps.data()), name});
        queued.push_back({std::size_t(&step - steps.data()), {}});
        names.push_back(name);
        if (lcEngine().isDebugEnabled()) {
            qCDebug(lcEngine).noquote() << linkName(*this, link) << "pipeline"
                                        << (fresh && !name.isEmpty() ? "prepare " + name + ':' : QByteArray())
                                        << (name.isEmpty() || fresh ? step.sql : QString::fromLatin1(name))
                                        << (step.params.count() ? step.params.describe() : QString());
        }
    }
    QString ownWait;
    Pipeline pipeline;
    std::vector<PgResultPtr> answers = pipelined(
        link,
        [&] {
            for (const Queued& item : queued) {
                const Step& step = steps[item.step];
                const BoundParams& params = step.params;
                const QByteArray& name = names[item.step];
                bool sent;
                if (step.describesCursor) {
                    sent = PQsendDescribePortal(link, step.sql.toUtf8().constData());
                } else if (!item.preparing.isEmpty()) {
                    sent = PQsendPrepare(link, name.constData(), step.sql.toUtf8().constData(), params.count(),
                                         params.types());
                } else if (name.isEmpty()) {
                    sent = PQsendQueryParams(link, step.sql.toUtf8().constData(), params.count(), params.types(),
                                             params.values(), params.lengths(), params.formats(), 0);
                } else {
                    sent = PQsendQueryPrepared(link, name.constData(), params.count(), params.values(),
                                               params.lengths(), params.formats(), 0);
                }
                if (!sent)
                    return false;
                // The server sends what it has only when asked (or at the sync): the answers
                // awaited now are asked for right behind their statements.
                if (stopAfter && std::size_t(&item - queued.data()) + 1 == stopAfter + closes && !PQsendFlushRequest(link))
                    return false;
            }
            return true;
        },
        ownWait, pipeline.synced, &pipeline.lost, stopAfter ? stopAfter + closes : 0);
    // Past the queued ones, an answer is the commit's at the sync (a deferred check refused it).
    for (std::size_t i = 0; i < answers.size(); ++i) {
        PgResultPtr& answer = answers[i];
        const ExecStatusType status = PQresultStatus(answer.get());
        if ((status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) || i >= queued.size()) {
            pipeline.failed = std::move(answer);
            break;
        }
        const Step& step = steps[queued[i].step];
        if (!queued[i].preparing.isEmpty())
            prepared.prepared(step.sql, step.types, queued[i].preparing);
        else
            pipeline.answers.push_back(std::move(answer));
    }
    if (pipeline.failed) {
        throwIfOwnWait(link, ownWait, pipeline.failed.get());
        if (pipeline.answers.size() < steps.size()) {
            const Step& step = steps[pipeline.answers.size()];
            const EngineError error = errorFor(link, pipeline.failed.get());
            pipeline.stale = !error.connectionLost() && !step.types.isEmpty() && !step.describesCursor
                             && prepared.forgetStale(step.sql, step.types, error.sqlState());
        }
    } else if (pipeline.synced) {
        qCDebug(lcEngine).noquote() << linkName(*this, link) << "-> pipeline of" << steps.size() << "done";
    }
    if (closes) {
        if (pipeline.answers.size() < closes) {
            pipeline.answers.clear();   // a close failed: the caller's request did not run
            pipeline.stale = false;
        } else {
            pipeline.answers.erase(pipeline.answers.begin(), pipeline.answers.begin() + qsizetype(closes));
        }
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

void ConnectionState::keepReadAgain(const QString& statement, const QVector<QVariant>& params, PgResultPtr rows)
{
    auto fresh = std::make_shared<bool>(true);
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [fresh] { *fresh = false; });
    m_readAgain = ReadAgainKept{statement, params, std::move(rows), std::move(fresh)};
}

PgResultPtr ConnectionState::takeReadAgain(const QString& statement, const QVector<QVariant>& params)
{
    std::optional<ReadAgainKept> kept = std::exchange(m_readAgain, std::nullopt);
    if (!kept || !*kept->fresh || kept->statement != statement || kept->params != params)
        return nullptr;
    return std::move(kept->rows);
}

QString ConnectionState::await(PGconn* link)
{
    using namespace std::chrono;
    using Clock = steady_clock;
    constexpr auto quiet = 100ms;          // an answer within this shows nothing
    constexpr auto observeEvery = 40ms;
    constexpr auto firstInquiry = 500ms;
    constexpr auto inquireEvery = 1s;
    // No answer this long after a cancel: the link counts as lost. A server that got the
    // cancel answers at once; none means the network or the server is gone.
    constexpr auto cancelPatience = 5s;

    PGconn* other = link == m_main.get() ? m_reading.get() : m_main.get();
    if (other == link)
        other = nullptr;   // one link for both: nothing to ask on, nothing to wait for
    if (link == m_main.get())
        m_readAgain.reset();   // read before this request: may be out of date
    WaitWatch watch(link, other);
    const Clock::time_point sent = Clock::now();
    Clock::time_point nextInquiry = sent + firstInquiry;
    Clock::time_point lastObserved = sent;
    std::optional<Clock::time_point> cancelled;
    std::optional<WaitReport> report;
    QString ownWait;
    WaitObserver* observer = nullptr;
    bool started = false;
    bool answered = false;
    struct Finish {
        WaitObserver*& observer;
        ~Finish()
        {
            if (observer)
                observer->waitFinished();
        }
    } finish{observer};
    auto cancel = [&](PGconn* target, Clock::time_point now) {
        CancelRequest request(target);
        cancelled = now;
        m_cancelSent = true;
    };

    for (;;) {
        bool writing = false;
        if (!answered) {
            // The request may still be on its way out (a link never blocks on a full
            // socket); a failure here is what PQgetResult then reports.
            const int flushed = PQflush(link);
            writing = flushed == 1;
            answered = flushed < 0 || !PQconsumeInput(link) || !PQisBusy(link);
        }
        if (watch.busy()) {
            if (const std::optional<WaitWatch::Inquiry> inquiry = watch.poll()) {
                report = inquiry->report;
                if (inquiry->waitsForOwnLink && !answered && !cancelled) {
                    // Nothing would end this wait: the program's other link holds what it
                    // waits for and will not let go while this one waits.
                    ownWait = ownWaitMessage(link, *report);
                    cancel(link, Clock::now());
                }
            }
            if (watch.broken() && PQstatus(other) == CONNECTION_BAD)
                m_broken = true;
        }
        // The other link is free again before the caller goes on with either.
        if (answered && !watch.busy())
            return ownWait;

        pollfd descriptors[2];
        nfds_t count = 0;
        if (!answered)
            descriptors[count++] = {PQsocket(link), short(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (watch.busy())
            descriptors[count++] = {watch.socket(), short(POLLIN | (watch.wantsToWrite() ? POLLOUT : 0)), 0};
        if (::poll(descriptors, count, int(observeEvery.count())) < 0 && errno != EINTR)
            return ownWait;   // cannot watch: PQgetResult waits as PQexec would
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
            if (answered)
                return ownWait;   // only the question on the other link is stuck
            throw EngineError(status::ConnectionLost,
                              QStringLiteral("The server did not answer the request to cancel the statement"),
                              {}, true);
        }
        if (!answered && !cancelled && now >= nextInquiry) {
            nextInquiry = now + inquireEvery;
            if (link != readingLink())
                collectCloseIfAnswered();   // the question goes on the reading link once that is free
            watch.ask();
        }
        if (observer && now - lastObserved >= observeEvery) {
            lastObserved = now;
            const bool cancelAsked = observer->stillWaiting(duration_cast<milliseconds>(now - sent),
                                                            report ? &*report : nullptr);
            if (cancelAsked && !cancelled) {
                qCDebug(lcEngine).noquote() << linkName(*this, link) << "cancel requested";
                cancel(answered ? other : link, now);
            }
        }
    }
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

std::vector<PgResultPtr> ConnectionState::runInSavepoint(PGconn* link, const QByteArray& name, std::vector<Step> steps)
{
    const std::size_t count = steps.size();
    steps.insert(steps.begin(), Step{QString::fromLatin1("SAVEPOINT " + name), {}, {}});
    steps.push_back(Step{QString::fromLatin1("RELEASE SAVEPOINT " + name), {}, {}});
    Pipeline done;
    try {
        done = runPipeline(link, steps);
    } catch (const EngineError& error) {
        // The program cancelled it (a wait on the other link): what it did is undone as well.
        if (!error.connectionLost() && !m_broken && PQtransactionStatus(link) == PQTRANS_INERROR
            && !tryCommand(link, "ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name))
            abandonReading();
        throw;
    }
    if (!done.failed && done.synced && done.answers.size() == steps.size()) {
        std::vector<PgResultPtr> answers;
        answers.reserve(count);
        for (std::size_t i = 1; i <= count; ++i)
            answers.push_back(std::move(done.answers[i]));
        return answers;
    }
    if (done.lost)
        throw *done.lost;
    EngineError error = errorFor(link, done.failed.get());
    const bool set = !done.answers.empty();
    if (!m_broken && set && !tryCommand(link, "ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name))
        abandonReading();
    else if (!m_broken && !set && PQtransactionStatus(link) == PQTRANS_INERROR)
        abandonReading();
    throw error;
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

QByteArray ConnectionState::newCursorName()
{
    return "pgteszt_c" + QByteArray::number(++m_cursorNumber);
}

bool ConnectionState::isCursorOpen(const QByteArray& name, quint64 generation) const
{
    return !m_broken && generation == m_generation && m_openCursors.contains(name);
}

QByteArray ConnectionState::beginReadingCommand(bool snapshot)
{
    // Read committed: each cursor's snapshot is taken when it is declared, so a new cursor
    // sees every change committed on the main link before it. Repeatable read only for one
    // result whose queries must all see the same rows.
    return snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"
                    : "BEGIN ISOLATION LEVEL READ COMMITTED, READ ONLY";
}

void ConnectionState::readingBegun(bool snapshot)
{
    m_readingInTransaction = true;
    m_readingSnapshot = snapshot;
}

void ConnectionState::endReading() noexcept
{
    collectBehind();
    collectClose();
    if (!m_readingInTransaction)
        return;
    m_closeQueued.clear();   // the commit ends every cursor of the transaction
    if (m_broken || !tryCommand(readingLink(), "COMMIT")) {
        abandonReading();
        return;
    }
    ++m_generation;
    m_openCursors.clear();
    m_readingInTransaction = false;
    m_readingSnapshot = false;
}

void ConnectionState::restReading() noexcept
{
    if (m_broken || !m_readingInTransaction || sharesOneLink())
        return;
    if (m_waiting) {
        m_rest.later();   // the other link's request, or a step between two of one action
        return;
    }
    qCDebug(lcEngine).noquote() << "reading: idle, the transaction ends before the server's limit of"
                                << m_limits.idleInTransaction.count() << "ms";
    // Committed or, failing that, rolled back: either way the cursors are gone and open
    // again when read.
    const QSet<QByteArray> open = m_openCursors;
    endReading();
    if (!m_broken)
        m_rested.unite(open);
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
    if (m_openCursors.isEmpty() && m_readingInTransaction) {
        // The last one: the reading transaction ends with it, in the same request.
        m_readingInTransaction = false;
        m_readingSnapshot = false;
        const QByteArrayList statements = std::exchange(m_closeQueued, {}) << name;
        if (m_waiting) {
            abandonReading();   // the link is busy: the rollback is tried, the cursors forgotten
            return;
        }
        QByteArrayList closes;
        for (const QByteArray& closed : statements)
            closes << "CLOSE " + closed;
        sendCloses(closes << "COMMIT");
        return;
    }
    // Other results read on: the close goes with the link's next request (a window refreshed
    // waits for its new result only).
    m_closeQueued.append(name);
}

bool ConnectionState::sendCloses(const QByteArrayList& statements) noexcept
{
    PGconn* link = readingLink();
    collectBehind();
    bool sent = PQenterPipelineMode(link);
    for (const QByteArray& statement : statements)
        sent = sent && PQsendQueryParams(link, statement.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (!sent || !PQpipelineSync(link)) {
        // Part of it may be on its way with no sync behind it: the link cannot be read in step.
        qCDebug(lcEngine).noquote() << "reading link: the close could not be sent:" << PQerrorMessage(link);
        m_broken = true;
        return false;
    }
    PQflush(link);   // what does not go now goes while the answer is awaited
    m_closeUnread = true;
    return true;
}

bool ConnectionState::readUpToSync(PGconn* link)
{
    SyncRead read;
    readToSync(link, read, true);
    return !read.failed;
}

bool ConnectionState::readToSync(PGconn* link, SyncRead& read, bool wait)
{
    if (!wait)
        PQflush(link);
    for (;;) {
        if (PQstatus(link) == CONNECTION_BAD || read.nulls >= 2) {
            read.failed = true;   // nothing more comes
            return true;
        }
        if (!wait && (!PQconsumeInput(link) || PQisBusy(link))) {
            if (PQstatus(link) != CONNECTION_BAD)
                return false;
            continue;
        }
        if (PQisBusy(link))
            await(link);
        PgResultPtr next(PQgetResult(link));
        if (!next) {
            ++read.nulls;   // the end of one statement's answer; two in a row: nothing more comes
            continue;
        }
        read.nulls = 0;
        const ExecStatusType status = PQresultStatus(next.get());
        if (status == PGRES_PIPELINE_SYNC)
            return true;
        read.failed = read.failed || status != PGRES_COMMAND_OK;
    }
}

void ConnectionState::collectClose() noexcept
{
    if (!m_closeUnread)
        return;
    try {
        readToSync(readingLink(), m_closeRead, true);
    } catch (...) {
        // the link is lost: nothing more to read
        m_closeRead.failed = true;
    }
    finishClose();
}

bool ConnectionState::collectCloseIfAnswered() noexcept
{
    if (!m_closeUnread)
        return true;
    bool done = true;
    try {
        done = readToSync(readingLink(), m_closeRead, false);
    } catch (...) {
        m_closeRead.failed = true;
    }
    if (done)
        finishClose();
    return done;
}

void ConnectionState::settleBefore(PGconn* link) noexcept
{
    // The reading link's close goes on while the main link works: nothing there waits for it.
    if (link != readingLink()) {
        collectCloseIfAnswered();
        return;
    }
    collectClose();
    settleClosing();
}

void ConnectionState::finishClose() noexcept
{
    m_closeUnread = false;
    PQexitPipelineMode(readingLink());
    if (std::exchange(m_closeRead, {}).failed && !m_broken)
        abandonReading();   // a close that failed ended the reading transaction
}

void ConnectionState::settleClosing() noexcept
{
    collectClose();
    if (m_closeQueued.isEmpty() || sharesOneLink())
        return;
    QByteArrayList closes;
    for (const QByteArray& name : std::exchange(m_closeQueued, {}))
        closes << "CLOSE " + name;
    if (sendCloses(closes))
        collectClose();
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

void ConnectionState::forgetReading() noexcept
{
    m_closeQueued.clear();   // the rollback ends every cursor of the transaction
    ++m_generation;
    m_openCursors.clear();
    m_declaredInTransaction.clear();
    m_readingInTransaction = false;
    m_readingSnapshot = false;
}

void ConnectionState::abandonReading() noexcept
{
    const bool open = m_readingInTransaction;
    forgetReading();
    if (open && !m_broken)
        tryCommand(readingLink(), "ROLLBACK");
}

void ConnectionState::abandonReadingUnawaited() noexcept
{
    if (m_waiting || m_closeUnread || sharesOneLink()) {
        abandonReading();
        return;
    }
    const bool open = m_readingInTransaction;
    forgetReading();
    if (open && !m_broken)
        sendCloses({"ROLLBACK"});
}

QHash<unsigned, TableInfo> ConnectionState::tables(const QList<unsigned>& oids)
{
    QList<unsigned> missing;
    QHash<unsigned, TableInfo> found = m_catalog.known(oids, missing);
    if (!missing.isEmpty()) {
        const PgResultPtr answer = run(readingLink(), TableCatalog::lookup(), TableCatalog::lookupParams(missing));
        found.insert(m_catalog.remember(answer.get()));
    }
    return found;
}

} // namespace engine

namespace engine {

std::vector<PgResultPtr> ConnectionState::runAhead(const QByteArray& name, std::vector<Step> steps, std::size_t ahead,
                                                   Behind behind)
{
    PGconn* link = readingLink();
    collectBehind();   // one at a time
    const std::size_t count = steps.size();
    steps.insert(steps.begin(), Step{QString::fromLatin1("SAVEPOINT " + name), {}, {}});
    steps.push_back(Step{QString::fromLatin1("RELEASE SAVEPOINT " + name), {}, {}});
    Pipeline done = runPipeline(link, steps, 1 + ahead);
    const bool allAhead = !done.failed && done.answers.size() == 1 + ahead;
    if (!allAhead && !done.synced && !done.lost && !m_broken) {
        // Failed early: the rest of the request is read before the savepoint is undone.
        try {
            readUpToSync(link);
        } catch (const EngineError& error) {
            done.lost = error;
        }
    }
    if (!allAhead || done.synced) {
        PQexitPipelineMode(link);
        if (done.lost)
            throw *done.lost;
        EngineError error = errorFor(link, done.failed.get());
        if (!m_broken && !tryCommand(link, "ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name))
            abandonReading();
        throw error;
    }
    std::vector<PgResultPtr> answers;
    for (std::size_t i = 1; i <= ahead && i < done.answers.size(); ++i)
        answers.push_back(std::move(done.answers[i]));
    (void)count;
    m_behind = std::make_unique<LeftBehind>();
    m_behind->savepoint = name;
    m_behind->behind = std::move(behind);
    if (QCoreApplication::instance()) {
        m_behind->watch = std::make_unique<QSocketNotifier>(PQsocket(link), QSocketNotifier::Read);
        QObject::connect(m_behind->watch.get(), &QSocketNotifier::activated, [this] {
            // Not while an answer is awaited (the wait box's events): taken off the socket now,
            // read once that wait is over.
            if (m_waiting || m_readingBehind)
                PQconsumeInput(readingLink());
            else
                collectBehind(false);
        });
    }
    collectBehind(false);   // it may have come with the rows
    return answers;
}

bool ConnectionState::readBehind(bool wait)
{
    PGconn* link = readingLink();
    if (!wait && !PQconsumeInput(link))
        return true;   // lost: finished with what came
    for (;;) {
        if (PQisBusy(link)) {
            if (!wait)
                return false;
            await(link);
        }
        if (PQstatus(link) == CONNECTION_BAD)
            return true;
        PgResultPtr next(PQgetResult(link));
        if (!next) {
            if (++m_behind->nulls >= 2)
                return true;   // nothing more comes
            continue;
        }
        m_behind->nulls = 0;
        const ExecStatusType status = PQresultStatus(next.get());
        if (status == PGRES_PIPELINE_SYNC)
            return true;
        if ((status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) && !m_behind->failed)
            m_behind->answers.push_back(std::move(next));
        else if (!m_behind->failed)
            m_behind->failed = std::move(next);
    }
}

void ConnectionState::collectBehind(bool wait) noexcept
{
    // Without waiting only while nothing else is awaited (not from the wait box's events).
    if (!m_behind || m_readingBehind || (!wait && m_waiting))
        return;
    m_readingBehind = true;
    std::optional<EngineError> lost;
    bool finished = false;
    try {
        finished = readBehind(wait);
    } catch (const EngineError& error) {
        lost = error;
        finished = true;
    } catch (...) {
        finished = true;
    }
    m_readingBehind = false;
    if (finished)
        finishBehind(std::move(lost));
}

void ConnectionState::cancelBehind() noexcept
{
    collectBehind(false);
    if (!m_behind || m_readingBehind || m_waiting)
        return;
    const CancelRequest cancel(readingLink());
    collectBehind();
    // Ended before the cancel got there: it must not reach the link's next request.
    (void)cancel.waitDelivered(std::chrono::seconds(1));
}

void ConnectionState::finishBehind(std::optional<EngineError> lost) noexcept
{
    const std::unique_ptr<LeftBehind> left = std::move(m_behind);
    PGconn* link = readingLink();
    PQexitPipelineMode(link);
    if (PQstatus(link) == CONNECTION_BAD)
        m_broken = true;
    std::optional<EngineError> failure = std::move(lost);
    if (!failure && (left->failed || left->answers.size() < 2 || m_broken)) {
        failure = errorFor(link, left->failed.get());
        // The savepoint undone as its own request, awaited as any other: the reading
        // transaction goes on for the other reads.
        bool undone = false;
        if (!m_broken) {
            const QByteArray undo = "ROLLBACK TO SAVEPOINT " + left->savepoint + "; RELEASE SAVEPOINT " + left->savepoint;
            if (PQsendQuery(link, undo.constData())) {
                try {
                    await(link);
                } catch (...) {
                }
                PgResultPtr result(lastResult(link));
                undone = result && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
            }
        }
        if (!undone && !m_broken)
            abandonReading();
    }
    if (failure)
        left->answers.clear();
    else
        left->answers.pop_back();   // the release's
    qCDebug(lcEngine).noquote() << "reading: read behind" << (failure ? failure->message() : QStringLiteral("done"));
    try {
        left->behind(std::move(left->answers), std::move(failure));
    } catch (...) {
    }
}

} // namespace engine
