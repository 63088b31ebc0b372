#include "FailureText.h"

#include "ServerLimits.h"

#include <cstring>

namespace engine {

namespace {

// SQLSTATE read_only_sql_transaction: a change in a read-only transaction, which on a hot
// standby every transaction is.
constexpr const char* kReadOnlyTransaction = "25006";
// SQLSTATE query_canceled: the user's Cancel, or the server's limit for one statement.
constexpr const char* kQueryCanceled = "57014";

QString followedBy(const char* ours, const QString& message)
{
    const QString own = QString::fromLatin1(ours);
    return message.isEmpty() ? own : own + QStringLiteral(": ") + message;
}

} // namespace

QString FailureText::explain(PGconn* link, const QString& message, const QString& sqlState, bool lost,
                             std::chrono::milliseconds statementLimit)
{
    if (lost)
        return followedBy(lostLink, message);
    if (sqlState == QLatin1String(kQueryCanceled) && statementLimit.count() > 0) {
        const QString own = QStringLiteral("%1 (statement_timeout = %2)")
                                .arg(QString::fromLatin1(FailureText::statementStopped), ServerLimits::shown(statementLimit));
        return message.isEmpty() ? own : own + QStringLiteral(": ") + message;
    }
    // The server reports in_hot_standby (from PostgreSQL 14 on) at login and again when it
    // is promoted, so the link tells what the server is now.
    const char* standby = link ? PQparameterStatus(link, "in_hot_standby") : nullptr;
    if (sqlState == QLatin1String(kReadOnlyTransaction) && standby && std::strcmp(standby, "on") == 0)
        return followedBy(readOnlyStandby, message);
    return message;
}

} // namespace engine
