/*
 * Keeps one login handler for the whole process, which install replaces and ask calls.
 */
#include "LoginPrompt.h"

#include "EDatabaseError.h"

namespace {
// Created on first use, so it exists however early install is called.
LoginPrompt::Handler& handler()
{
    static LoginPrompt::Handler h;
    return h;
}
} // namespace

void LoginPrompt::install(Handler h)
{
    handler() = std::move(h);
}

bool LoginPrompt::installed()
{
    return static_cast<bool>(handler());
}

bool LoginPrompt::ask(const QString& databaseName, QString& userName, QString& password)
{
    if (!handler())
        throw EDatabaseError(QStringLiteral("No login dialog is available"));
    return handler()(databaseName, userName, password);
}
