/*
 * Ties a savepoint to a scope: the constructor sets it, release() keeps the work done since, and
 * leaving the scope without release() undoes it.
 */
#include "Savepoint.h"

namespace engine {

Savepoint::Savepoint(ConnectionState& state, PGconn* link, const QByteArray& name)
    : m_state(state), m_link(link), m_name(name)
{
    m_state.runCommand(m_link, "SAVEPOINT " + m_name);
}

Savepoint::~Savepoint()
{
    if (m_done || m_state.isBroken())
        return;
    // ROLLBACK TO leaves the savepoint itself in place, so it still has to be released.
    if (!m_state.tryCommand(m_link, "ROLLBACK TO SAVEPOINT " + m_name)
        || !m_state.tryCommand(m_link, "RELEASE SAVEPOINT " + m_name))
        m_state.abandonReading();
}

void Savepoint::release()
{
    m_state.runCommand(m_link, "RELEASE SAVEPOINT " + m_name);
    // Set last: if the command throws, the destructor still rolls back.
    m_done = true;
}

} // namespace engine
