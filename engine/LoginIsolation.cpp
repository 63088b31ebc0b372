#include "LoginIsolation.h"

#include "EngineLog.h"

#include <QtGlobal>

#include <memory>

#include <libpq-fe.h>

namespace engine {

namespace {

// No file can be below /dev/null: libpq finds nothing there and says nothing about it
// (a password file that is not a plain file, /dev/null itself, draws a warning on stderr).
constexpr const char* noFile = "/dev/null/pgteszt-ignores-this";

// Read by libpq without a connection keyword.
constexpr const char* variablesWithoutKeyword[] = {
    "PGSERVICEFILE", "PGSYSCONFDIR", "PGREQUIRESSL", "PGDATESTYLE", "PGTZ", "PGGEQO", "PGLOCALEDIR",
};

// Settings whose libpq default is a file of the user's (~/.pgpass, ~/.postgresql/postgresql.crt
// and .key): stored credentials the alias did not name. The server's root certificate and
// revocation list in ~/.postgresql keep libpq's default: they can only make a login check
// more, and never hold a secret.
constexpr const char* credentialFiles[] = {"passfile", "sslcert", "sslkey"};

struct ConninfoDeleter {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

} // namespace

QByteArrayList LoginIsolation::environmentVariables()
{
    QByteArrayList names;
    const std::unique_ptr<PQconninfoOption, ConninfoDeleter> defaults(PQconndefaults());
    for (const PQconninfoOption* option = defaults.get(); option && option->keyword; ++option) {
        if (option->envvar)
            names << QByteArray(option->envvar);
    }
    for (const char* name : variablesWithoutKeyword)
        names << QByteArray(name);
    return names;
}

void LoginIsolation::clearEnvironment()
{
    for (const QByteArray& name : environmentVariables()) {
        if (qEnvironmentVariableIsSet(name.constData())) {
            qCDebug(lcEngine).noquote() << "ignoring and removing the environment variable" << name;
            qunsetenv(name.constData());
        }
    }
}

void LoginIsolation::complete(QByteArrayList& keys, QByteArrayList& values)
{
    auto isSet = [&](const char* key) {
        const qsizetype at = keys.indexOf(QByteArray(key));
        return at >= 0 && !values.at(at).isEmpty();
    };
    for (const char* key : credentialFiles) {
        if (!isSet(key)) {
            keys << QByteArray(key);
            values << QByteArray(noFile);
        }
    }
    // Read with the environment already cleared: only `compiled` is used anyway.
    const std::unique_ptr<PQconninfoOption, ConninfoDeleter> defaults(PQconndefaults());
    for (const PQconninfoOption* option = defaults.get(); option && option->keyword; ++option) {
        if (option->compiled && *option->compiled && !isSet(option->keyword)) {
            keys << QByteArray(option->keyword);
            values << QByteArray(option->compiled);
        }
    }
}

} // namespace engine
