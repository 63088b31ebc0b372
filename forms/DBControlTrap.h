#pragma once

#include "TApplication.h"

#include <utility>

// Every call from a data-aware control's event into its data set goes through the
// application's error trap: an error ends the call, shows in the error box, and the
// event loop goes on. Returns whether the call finished.
template <class F>
bool DBControlProtect(F&& call) noexcept
{
    if (Application)
        return Application->Protect(std::forward<F>(call));
    try {
        std::forward<F>(call)();
        return true;
    } catch (...) {
        return false;   // no application to report to (a control outside a running program)
    }
}
