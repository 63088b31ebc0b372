#pragma once

#include <QString>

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

    // `message` and `sqlState` as the server or libpq gave them for a call on `link`;
    // `lost`: the link is broken.
    static QString explain(PGconn* link, const QString& message, const QString& sqlState, bool lost);
};

} // namespace engine
