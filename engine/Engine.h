#pragma once

#include "Alias.h"
#include "Connection.h"

#include <QString>
#include <memory>
#include <optional>

namespace engine {

// The database engine for the process: started once before the first open, shut down at
// the end. Holds the alias configuration read at start.
class Engine {
public:
    // Reads the alias configuration (AliasConfig::defaultPath()) and readies the client
    // library. Throws EngineError with a status code on failure; the engine stays stopped
    // and a later start tries again.
    static void start();
    static void shutdown();
    // For a process that ends abruptly (its display gone): cancels whatever statement runs
    // and closes every database's links, touching nothing but the engine's own state.
    static void abandonConnections() noexcept;
    static bool isStarted();

    // The alias's driver and configured parameters, or nullopt when there is none.
    static std::optional<Alias> findAlias(const QString& name);

    // Opens the database of an alias: shared, read-write, a server database.
    // The password is used for this attempt only: `password` is overwritten and cleared
    // before the call returns, whatever the outcome. Throws EngineError (UnknownAlias,
    // UnknownDriver, ConnectFailed with the server's text).
    static std::unique_ptr<Connection> open(const QString& aliasName, const QString& userName,
                                            QString& password);
    static std::unique_ptr<Connection> open(const Alias& alias, const QString& userName,
                                            QString& password);
};

} // namespace engine
