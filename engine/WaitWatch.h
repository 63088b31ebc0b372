#pragma once

#include "PgHandle.h"
#include "WaitObserver.h"

#include <QByteArray>
#include <optional>

namespace engine {

// Asks the server, on the program's other link, what a waiting request waits for: which
// session holds it up, what that session runs now, and whether the chain of blockers comes
// back to the program itself. The question is sent and answered without blocking, so a
// stalled link holds up nothing; the caller polls it beside the wait it watches.
//
// The other link may sit in a transaction (the reading link's, or the user's): the
// question runs in a savepoint there, so that not even its failure touches what the
// transaction holds, and it reads the sessions as they are now, not as the transaction
// first saw them.
class WaitWatch {
public:
    struct Inquiry {
        WaitReport report;
        bool waitsForOwnLink = false;   // the chain of blockers reaches the other link
    };

    // `other` null: nothing to ask on (one link for both).
    WaitWatch(PGconn* waiting, PGconn* other) : m_waiting(waiting), m_other(other) {}
    ~WaitWatch() = default;
    WaitWatch(const WaitWatch&) = delete;
    WaitWatch& operator=(const WaitWatch&) = delete;

    // Sends the question, unless one is on its way or the other link cannot take it now
    // (a failed transaction answers nothing until it ends).
    void ask();
    // A question is on its way or being cleaned up after: the other link is not free.
    bool busy() const { return m_phase != Phase::Idle; }
    // The socket to watch while busy, and whether libpq has output left to send on it.
    int socket() const;
    bool wantsToWrite() const { return m_wantsWrite; }
    // Reads what has come; the answer once it is complete (the link then free again).
    std::optional<Inquiry> poll();
    // The link broke or answered what cannot be cleaned up: the caller's connection is unusable.
    bool broken() const { return m_broken; }

private:
    enum class Phase { Idle, Asking, Undoing };
    bool send(const QByteArray& sql);
    void take(const PGresult* result);

    PGconn* m_waiting;
    PGconn* m_other;
    Phase m_phase = Phase::Idle;
    bool m_inTransaction = false;
    bool m_wantsWrite = false;
    bool m_broken = false;
    std::optional<Inquiry> m_answer;
};

} // namespace engine
