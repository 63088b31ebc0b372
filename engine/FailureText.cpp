#include "FailureText.h"

#include <cstring>

namespace engine {

namespace {

// SQLSTATE read_only_sql_transaction: a change in a read-only transaction, which on a hot
// standby every transaction is.
constexpr const char* kReadOnlyTransaction = "25006";

QString followedBy(const char* ours, const QString& message)
{
    const QString own = QString::fromLatin1(ours);
    return message.isEmpty() ? own : own + QStringLiteral(": ") + message;
}

} // namespace

QString FailureText::explain(PGconn* link, const QString& message, const QString& sqlState, bool lost)
{
    if (lost)
        return followedBy(lostLink, message);
    // The server reports in_hot_standby (from PostgreSQL 14 on) at login and again when it
    // is promoted, so the link tells what the server is now.
    const char* standby = link ? PQparameterStatus(link, "in_hot_standby") : nullptr;
    if (sqlState == QLatin1String(kReadOnlyTransaction) && standby && std::strcmp(standby, "on") == 0)
        return followedBy(readOnlyStandby, message);
    return message;
}

} // namespace engine
