#pragma once

#include <QString>
#include <functional>

// The login dialog, as the data-access layer sees it. The visual layer installs the real
// dialog; tests may install a scripted one. The handler gets the database name and the
// preset user name; on OK it returns true with the typed user name and password filled in;
// on Cancel it returns false. The caller wipes the password after the one open it is for.
class LoginPrompt {
public:
    using Handler = std::function<bool(const QString& databaseName, QString& userName, QString& password)>;

    static void install(Handler handler);
    static bool installed();
    // Throws EDatabaseError when no handler is installed.
    static bool ask(const QString& databaseName, QString& userName, QString& password);
};
