#pragma once

#include <QString>

#include <chrono>

#include <libpq-fe.h>

namespace engine {

// The words a failed call is reported with, where the server's own text would not tell the
// user what happened: a link that is gone (the server stopped, restarted, failed over or
// ended the session) and a change sent to a read-only standby. The server's text follows.
class FailureText {
public:
    static constexpr const char* lostLink = "The connection to the database server was lost";
    static constexpr const char* readOnlyStandby =
        "The server accepts no changes because it is a read-only standby";
    // Followed by the limit, as in "(statement_timeout = 2s)".
    static constexpr const char* statementStopped =
        "The statement took longer than the server allows one statement and was stopped, nothing of it kept";

    // `message` and `sqlState` as the server or libpq gave them for a call on `link`;
    // `lost`: the link is broken. `statementLimit`: the server's statement_timeout when the
    // program itself sent no cancel (a cancel it did not send is the server's), else zero.
    static QString explain(PGconn* link, const QString& message, const QString& sqlState, bool lost,
                           std::chrono::milliseconds statementLimit = {});
};

} // namespace engine
