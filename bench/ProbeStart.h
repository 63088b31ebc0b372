#pragma once

#include "db/LoginPrompt.h"
#include "forms/TApplication.h"
#include "shell/menu.h"

#include <QCoreApplication>
#include <exception>
#include <functional>

// How the probes that drive the program's own windows start it: the login answered with
// PGPASSWORD, then the main window, whose FormCreate opens the connection (and asks for the
// login), shown. `answered` runs as the login is answered (the user's OK), `loggedIn` once
// the connection is open, before the window shows. Returns 0, or the exit code of a start
// that failed.
inline int startMainWindow(const std::function<void()>& answered = {}, const std::function<void()>& loggedIn = {})
{
    const QString password = qEnvironmentVariable("PGPASSWORD");
    LoginPrompt::install([password, answered](const QString&, QString&, QString& typed) {
        typed = password;
        if (answered)
            answered();
        return true;
    });
    try {
        Application->CreateForm(MenuMain);
    } catch (...) {
        return TApplication::ReportStartupFailure(std::current_exception());
    }
    if (!MenuMain->Test_database->Connected())
        return 1;
    if (loggedIn)
        loggedIn();
    MenuMain->Show();
    QCoreApplication::processEvents();
    return 0;
}
