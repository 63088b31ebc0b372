#pragma once

#include "Connection.h"
#include "ConnectionState.h"

#include <memory>

namespace engine {

// The connection's links live in a ConnectionState that its cursors reach weakly, so a
// cursor that outlives its connection finds it closed instead of dangling.
struct Connection::Impl {
    std::shared_ptr<ConnectionState> state;
};

} // namespace engine
