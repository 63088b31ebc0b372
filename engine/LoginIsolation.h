#pragma once

#include <QByteArrayList>

namespace engine {

// libpq completes every connection setting a program leaves unset from outside it: the
// PG* environment variables, a service file (PGSERVICE with PGSERVICEFILE,
// ~/.pg_service.conf or pg_service.conf in PGSYSCONFDIR), a password file (PGPASSFILE,
// ~/.pgpass) and a client certificate and key in ~/.postgresql. A login of this program
// goes only where its alias says, with only the password the user typed: this shuts the
// rest out, for every link.
class LoginIsolation {
public:
    // Every environment variable libpq reads: one per connection keyword that has one,
    // and those without a keyword (the service file's folders, the session settings libpq
    // sends on its own, the old PGREQUIRESSL, the folder of its translations).
    static QByteArrayList environmentVariables();

    // Removes those variables from the process environment. Needed although every link
    // names its settings: libpq takes an empty keyword for an unset one and fills it from
    // the environment (an empty password from PGPASSWORD), and PGSERVICE, PGSERVICEFILE,
    // PGSYSCONFDIR, PGDATESTYLE, PGTZ and PGGEQO have no keyword that would override them.
    // The program does it first thing in main, before any thread starts: changing the
    // environment while another thread reads it is undefined behaviour (the display's and
    // D-Bus's threads read it without a lock). Done again at engine start and before every
    // login, where it changes something only when a variable was set meanwhile, so that
    // nothing set later reaches a login, nor a program this one starts.
    static void clearEnvironment();

    // Completes a link's keywords: each one the program leaves unset gets libpq's own
    // compiled-in default, and the password file, client certificate and client key a path
    // that cannot exist, unless the alias names them.
    static void complete(QByteArrayList& keys, QByteArrayList& values);
};

} // namespace engine
