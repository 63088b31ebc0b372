#pragma once

#include "engine/LoginIsolation.h"
#include "forms/TApplication.h"

#include <exception>

// The program body: the run time, the main window built from its stored description, the
// message loop. An error that escapes the start-up steps (every handler is trapped, so only
// they can get here) gets the run time's last-resort report and exit code 1. A template on
// the main window so that the start-up failure test runs this very body with a window that
// cannot be built. The PG* variables go before the run time starts: its display and D-Bus
// threads read the environment without a lock, so it must not change once they run.
template <class TMainForm>
int RunProgram(int argc, char* argv[], TMainForm*& mainForm)
{
    engine::LoginIsolation::clearEnvironment();
    TApplication runtime(argc, argv);
    try {
        Application->Initialize();
        Application->CreateForm(mainForm);
        Application->Run();
    } catch (...) {
        return TApplication::ReportStartupFailure(std::current_exception());
    }
    return 0;
}
