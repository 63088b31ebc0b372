#pragma once

#include "EDBEngineError.h"
#include "engine/EngineError.h"

#include <utility>

// The one road from an engine failure to the data-access layer's error: runs `call`; when
// the engine fails, `hook` reacts first (a lost link closes the connection, which must still
// know its queries then), and the failure is raised as EDBEngineError with the engine's
// status, text and SQLSTATE. Every other error passes unchanged.
template <class Call, class Hook>
decltype(auto) throughEngine(Call&& call, Hook&& hook)
{
    try {
        return std::forward<Call>(call)();
    } catch (const engine::EngineError& error) {
        EDBEngineError raised(error);
        std::forward<Hook>(hook)(error);
        throw raised;
    }
}
