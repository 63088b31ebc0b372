#pragma once

#include "ConnectionState.h"

#include <QByteArray>

namespace engine {

// A savepoint on a link: what runs between its start and release() is undone when the scope
// is left any other way (ROLLBACK TO, then RELEASE). When even that fails, the reading
// transaction, which the savepoint was protecting, is abandoned. A broken link is left
// alone: the connection is gone with everything in it.
class Savepoint {
public:
    // Sets the savepoint (raises EngineError when the server refuses).
    Savepoint(ConnectionState& state, PGconn* link, const QByteArray& name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    // Keeps what was done (raises EngineError when the server refuses).
    void release();

private:
    ConnectionState& m_state;
    PGconn* m_link;
    QByteArray m_name;
    bool m_done = false;
};

} // namespace engine
