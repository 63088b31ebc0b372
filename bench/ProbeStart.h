#pragma once

#include "db/LoginPrompt.h"
#include "forms/TApplication.h"
#include "shell/menu.h"

#include <QCoreApplication>
#include <exception>

// How the probes that drive the program's own windows start it: the login answered with
// PGPASSWORD, then the main window, whose FormCreate opens the connection (and asks for the
// login), shown. Returns 0, or the exit code of a start that failed.
inline int startMainWindow()
{
    const QString password = qEnvironmentVariable("PGPASSWORD");
    LoginPrompt::install([password](const QString&, QString&, QString& typed) {
        typed = password;
        return true;
    });
    try {
        Application->CreateForm(MenuMain);
    } catch (...) {
        return TApplication::ReportStartupFailure(std::current_exception());
    }
    if (!MenuMain->Test_database->Connected())
        return 1;
    MenuMain->Show();
    QCoreApplication::processEvents();
    return 0;
}
