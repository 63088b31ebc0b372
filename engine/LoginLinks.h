#pragma once

#include "PgHandle.h"
#include "ServerLimits.h"

#include <QByteArrayList>

namespace engine {

// The two links of a login, connected at the same time and each set up in its first
// request, so that a login costs one link's connection and one round trip more.
//
// The session settings the engine reads values by (ISO dates, the postgres interval
// style, exact floats, hex bytea) are sent as statements, not as the startup parameter
// `options`, which a connection pooler refuses; and they are checked: the server reports
// DateStyle and IntervalStyle on its own, the others are read back in the same request.
// A pooler in transaction mode carries DateStyle and IntervalStyle over to every server
// connection it hands the link, but not the others; the value reader takes bytea in both
// of the server's forms for that reason.
class LoginLinks {
public:
    PgConnPtr main;
    PgConnPtr reading;   // null when the server allows only one more connection
    ServerLimits limits; // the administrator's, read in the same first request

    // Logs in twice with the same keywords (password included) and sets both links up.
    // Throws EngineError ConnectFailed with the server's or libpq's text when a link
    // cannot be had; a second link refused for a connection limit leaves `reading` null.
    static LoginLinks connect(const QByteArrayList& keys, const QByteArrayList& values);

    // The first request on each link: the session settings, read back with the
    // administrator's time limits (one statement list, one implicit transaction).
    static const QByteArray& setupRequest();
};

} // namespace engine
