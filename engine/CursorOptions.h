#pragma once

namespace engine {

struct CursorOptions {
    // Ask for a writable result. Granted exactly when every column is a plain column of one
    // base table; otherwise the cursor is read-only, without error.
    bool live = false;
    // Forward-only: the server need not keep rows for scrolling back.
    bool forwardOnly = false;
};

} // namespace engine
