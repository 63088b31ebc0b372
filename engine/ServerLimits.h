#pragma once

#include <QString>

#include <chrono>

namespace engine {

// The time limits the administrator set for the program's sessions (on the server, the
// database or the role), as a link reads them when it is set up. The program sets none of
// its own; it keeps to these: a reading transaction ends before the server would end the
// session for it, and a statement the server stopped at its limit is told apart from one the
// user cancelled.
struct ServerLimits {
    // idle_in_transaction_session_timeout; zero: none.
    std::chrono::milliseconds idleInTransaction{0};
    // statement_timeout; zero: none.
    std::chrono::milliseconds statement{0};

    // The columns a link's first request reads them by, in this order.
    static constexpr const char* kReadBack =
        "pg_catalog.current_setting('idle_in_transaction_session_timeout'), "
        "pg_catalog.current_setting('statement_timeout')";
    static constexpr int kColumns = 2;

    // A time setting as the server shows it ("0", "250ms", "30s", "5min", "2h", "1d");
    // zero for anything else.
    static std::chrono::milliseconds parse(const char* shown);
    // A limit as the server shows it: "2s", "1500ms", "5min".
    static QString shown(std::chrono::milliseconds limit);
};

} // namespace engine
