#include "GuardedChange.h"

#include "Status.h"

namespace engine {

namespace {
// Marks the change that is to fail unless exactly one row came back (see of()).
constexpr QLatin1StringView kGuardMark{"pgteszt: rows changed "};
}

// The LEFT JOIN makes the check run when no row came back; the failure is a cast of the
// guard's own text, which names the rows changed.
QString GuardedChange::of(const QString& change, const QString& alsoCounted)
{
    const QString count = alsoCounted.isEmpty()
                              ? QStringLiteral("pg_catalog.count(*)")
                              : QStringLiteral("pg_catalog.count(*) OPERATOR(pg_catalog.+) (%1)").arg(alsoCounted);
    return QStringLiteral(
               "WITH pgteszt_changed AS (%1)"
               " SELECT pgteszt_changed.*"
               " FROM (SELECT %2 AS n FROM pgteszt_changed) AS pgteszt_count"
               " LEFT JOIN pgteszt_changed ON true"
               " WHERE CASE WHEN pgteszt_count.n OPERATOR(pg_catalog.=) 1 THEN true"
               " ELSE pg_catalog.concat('%3', pgteszt_count.n)::pg_catalog.bool END")
        .arg(change, count, kGuardMark);
}

// The guard's failure is the cast of its text, raised by the statement itself, not inside a
// function (a trigger's failure has a context: where it ran).
std::optional<qint64> GuardedChange::refusedCount(const PGresult* failed)
{
    const char* state = PQresultErrorField(failed, PG_DIAG_SQLSTATE);
    const char* context = PQresultErrorField(failed, PG_DIAG_CONTEXT);
    const char* message = PQresultErrorField(failed, PG_DIAG_MESSAGE_PRIMARY);
    if (!state || qstrcmp(state, "22P02") != 0 || (context && *context) || !message)
        return std::nullopt;
    const QByteArrayView text(message);
    const qsizetype at = text.indexOf(QByteArrayView(kGuardMark.data(), kGuardMark.size()));
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + kGuardMark.size();
    while (end < text.size() && text.at(end) >= '0' && text.at(end) <= '9')
        ++end;
    return QByteArray(text.sliced(at + kGuardMark.size(), end - at - kGuardMark.size()).toByteArray()).toLongLong();
}

EngineError GuardedChange::outcomeUnknown()
{
    return EngineError(status::OutcomeUnknown,
                       QStringLiteral("The connection to the database server was lost while the change "
                                      "was being committed: whether it was stored is unknown"),
                       {}, true);
}

GuardedChange::Outcome GuardedChange::runAtOnce(ConnectionState& state, const std::vector<ConnectionState::Step>& steps,
                                                std::size_t* failedStep)
{
    PGconn* link = state.mainLink();
    for (int attempt = 0;; ++attempt) {
        ConnectionState::Pipeline done = state.runPipeline(link, steps);
        Outcome outcome;
        if (!done.failed && done.synced) {
            outcome.changed = std::move(done.answers.front());
            for (std::size_t i = 1; i < done.answers.size(); ++i)
                outcome.with.push_back(std::move(done.answers[i]));
            return outcome;
        }
        if (done.failed && done.answers.size() < steps.size()) {
            // A statement failed: the implicit transaction ended with nothing stored. Only the
            // guard fails with its mark and no context.
            if (const std::optional<qint64> refused = refusedCount(done.failed.get())) {
                outcome.refused = *refused;
                return outcome;
            }
            EngineError error = state.errorFor(link, done.failed.get());
            // Without the server's word the link broke after the sync was sent.
            if (error.connectionLost() && error.sqlState().isEmpty())
                throw outcomeUnknown();
            if (!done.stale || error.connectionLost() || attempt > 0) {
                if (failedStep)
                    *failedStep = done.answers.size();
                throw error;
            }
            continue;   // prepared afresh once
        }
        // Refused at the commit: nothing stored. The link lost before the end: unknown.
        if (done.failed && done.synced)
            throw state.errorFor(link, done.failed.get());
        if (done.failed)
            state.errorFor(link, done.failed.get());   // marks the connection broken
        throw outcomeUnknown();
    }
}

} // namespace engine
