#pragma once

#include <libpq-fe.h>

#include <memory>

namespace engine {

// Owning handles for libpq objects: a link is finished and a result cleared exactly once.
struct PgConnDeleter {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct PgResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgConnPtr = std::unique_ptr<PGconn, PgConnDeleter>;
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

} // namespace engine
