#pragma once

#include "PgHandle.h"

#include <chrono>
#include <memory>

namespace engine {

// A request to the server to cancel what runs on a link, sent without holding up the
// caller: libpq's cancel opens a connection of its own and waits for the server to close
// it, with no time limit, which on a stalled network would freeze the program. The cancel
// travels on a thread of its own, which owns everything it uses; the caller only asks
// whether it got through.
class CancelRequest {
public:
    // Starts sending the cancel for `link`'s running request. Never blocks.
    explicit CancelRequest(PGconn* link);

    // The server took the request (the statement then ends with an error soon after).
    bool delivered() const;
    // The request could not be sent at all (no route to the server, refused).
    bool failed() const;
    // Waits at most `bound` for the request to be delivered or to fail; true when delivered.
    bool waitDelivered(std::chrono::milliseconds bound) const;

    struct Progress;

private:
    std::shared_ptr<Progress> m_progress;
};

} // namespace engine
