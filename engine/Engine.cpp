#include "Engine.h"

#include "AliasConfig.h"
#include "ConnectionState.h"
#include "EngineError.h"
#include "EngineLog.h"
#include "LoginIsolation.h"
#include "LoginLinks.h"
#include "Secret.h"
#include "Status.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QHash>

#include <sys/resource.h>

namespace engine {

namespace {

struct EngineState {
    bool started = false;
    QString configPath;
    bool configFound = false;   // else an unknown alias means no file, not a missing section
    AliasConfig config;
};

EngineState& engineState()
{
    static EngineState state;
    return state;
}

// The alias parameters passed on to libpq, by their name in the alias (upper case, blanks
// as underscores). Anything else is refused: a service file, a password file or options
// could send the login elsewhere or store a secret, and a typo should not pass unnoticed.
const QHash<QString, const char*>& libpqKeywords()
{
    static const QHash<QString, const char*> keywords{
        {QStringLiteral("HOST"), "host"},
        {QStringLiteral("HOSTADDR"), "hostaddr"},
        {QStringLiteral("PORT"), "port"},
        {QStringLiteral("DATABASE"), "dbname"},
        {QStringLiteral("USER_NAME"), "user"},
        {QStringLiteral("SSLMODE"), "sslmode"},
        {QStringLiteral("SSLROOTCERT"), "sslrootcert"},
        {QStringLiteral("SSLCERT"), "sslcert"},
        {QStringLiteral("SSLKEY"), "sslkey"},
        {QStringLiteral("SSLCRL"), "sslcrl"},
        {QStringLiteral("SSLCRLDIR"), "sslcrldir"},
        {QStringLiteral("SSLSNI"), "sslsni"},
        {QStringLiteral("SSL_MIN_PROTOCOL_VERSION"), "ssl_min_protocol_version"},
        {QStringLiteral("SSL_MAX_PROTOCOL_VERSION"), "ssl_max_protocol_version"},
        {QStringLiteral("REQUIREPEER"), "requirepeer"},
        {QStringLiteral("GSSENCMODE"), "gssencmode"},
        {QStringLiteral("KRBSRVNAME"), "krbsrvname"},
        {QStringLiteral("CHANNEL_BINDING"), "channel_binding"},
        {QStringLiteral("CONNECT_TIMEOUT"), "connect_timeout"},
        {QStringLiteral("APPLICATION_NAME"), "application_name"},
        {QStringLiteral("KEEPALIVES"), "keepalives"},
        {QStringLiteral("KEEPALIVES_IDLE"), "keepalives_idle"},
        {QStringLiteral("KEEPALIVES_INTERVAL"), "keepalives_interval"},
        {QStringLiteral("KEEPALIVES_COUNT"), "keepalives_count"},
        {QStringLiteral("TCP_USER_TIMEOUT"), "tcp_user_timeout"},
        {QStringLiteral("TARGET_SESSION_ATTRS"), "target_session_attrs"},
    };
    return keywords;
}

// Wipes the password however the open ends.
class PasswordGuard {
public:
    explicit PasswordGuard(QString& password) : m_password(password) {}
    ~PasswordGuard()
    {
        wipe(utf8);
        wipe(m_password);
    }
    PasswordGuard(const PasswordGuard&) = delete;
    PasswordGuard& operator=(const PasswordGuard&) = delete;
    QByteArray utf8;

private:
    QString& m_password;
};

// From the first login on, libpq holds the password as long as a link is open, and its
// freed memory keeps it after (docs/reliability.md): a core file would write it to disk,
// where it outlives the process in a crash report. Only the soft limit: a developer may
// raise it again (prlimit) or run the program under a debugger.
void keepPasswordsOutOfCoreFiles()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur != 0) {
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &limit);
    }
}

} // namespace

void Engine::start()
{
    EngineState& state = engineState();
    if (state.started)
        return;
    // The engine needs a client library that speaks the protocol of the servers it meets.
    if (PQlibVersion() < 100000) {
        throw EngineError(status::InitFailed,
                          QStringLiteral("The PostgreSQL client library is too old (version %1)")
                              .arg(PQlibVersion()));
    }
    keepPasswordsOutOfCoreFiles();
    LoginIsolation::clearEnvironment();
    const QString path = AliasConfig::defaultPath();
    AliasConfig config = AliasConfig::load(path);
    state.configPath = path;
    state.configFound = QFileInfo::exists(path);
    state.config = std::move(config);
    state.started = true;
    qCDebug(lcEngine).noquote() << "started with" << path << state.config.aliases().size() << "aliases";
}

void Engine::shutdown()
{
    EngineState& state = engineState();
    state.started = false;
    state.config = AliasConfig();
    state.configPath.clear();
    state.configFound = false;
}

void Engine::abandonConnections() noexcept
{
    ConnectionState::abandonAll();
}

bool Engine::isStarted()
{
    return engineState().started;
}

std::optional<Alias> Engine::findAlias(const QString& name)
{
    const EngineState& state = engineState();
    if (!state.started)
        return std::nullopt;
    return state.config.find(name);
}

std::unique_ptr<Connection> Engine::open(const QString& aliasName, const QString& userName,
                                         QString& password)
{
    PasswordGuard guard(password);
    const EngineState& state = engineState();
    if (!state.started) {
        throw EngineError(status::NotStarted, QStringLiteral("The database engine has not been started"));
    }
    const std::optional<Alias> alias = state.config.find(aliasName);
    if (!alias) {
        throw EngineError(status::UnknownAlias,
                          state.configFound
                              ? QStringLiteral("Unknown database alias '%1' (not defined in %2)")
                                    .arg(aliasName, state.configPath)
                              : AliasConfig::noFileMessage(aliasName));
    }
    return open(*alias, userName, password);
}

std::unique_ptr<Connection> Engine::open(const Alias& alias, const QString& userName, QString& password)
{
    PasswordGuard guard(password);
    if (alias.driver.compare(QLatin1String("POSTGRES"), Qt::CaseInsensitive) != 0) {
        throw EngineError(status::UnknownDriver,
                          alias.driver.isEmpty()
                              ? QStringLiteral("The database alias '%1' names no driver").arg(alias.name)
                              : QStringLiteral("The database alias '%1' names the driver '%2'; only "
                                               "POSTGRES is supported")
                                    .arg(alias.name, alias.driver));
    }

    QByteArrayList keys;
    QByteArrayList values;
    auto set = [&](const char* key, const QByteArray& value) {
        const qsizetype at = keys.indexOf(QByteArray(key));
        if (at >= 0) {
            values[at] = value;
        } else {
            keys << QByteArray(key);
            values << value;
        }
    };
    for (const auto& [name, value] : alias.params) {
        QString normal = name.toUpper();
        normal.replace(u' ', u'_');
        const auto keyword = libpqKeywords().constFind(normal);
        if (keyword == libpqKeywords().cend()) {
            throw EngineError(status::UnsupportedParameter,
                              QStringLiteral("The database alias '%1' sets the parameter '%2', which "
                                             "the engine does not support")
                                  .arg(alias.name, name));
        }
        if (value.contains(QChar(0))) {
            throw EngineError(status::UnsupportedParameter,
                              QStringLiteral("The parameter '%2' of the database alias '%1' contains "
                                             "the character NUL")
                                  .arg(alias.name, name));
        }
        if (!value.isEmpty())
            set(*keyword, value.toUtf8());
    }
    if (!userName.isEmpty()) {
        if (userName.contains(QChar(0))) {
            throw EngineError(status::ConnectFailed,
                              QStringLiteral("A user name cannot contain the character NUL"));
        }
        set("user", userName.toUtf8());
    }
    if (!keys.contains("connect_timeout"))
        set("connect_timeout", "10");
    if (!keys.contains("application_name"))
        set("application_name", "pgteszt");
    set("client_encoding", "UTF8");
    if (password.contains(QChar(0))) {
        throw EngineError(status::ConnectFailed,
                          QStringLiteral("A password cannot contain the character NUL"));
    }
    // Nothing from the environment or the user's files: what is not set here is libpq's
    // own default. An empty password stays empty (libpq then sends none).
    LoginIsolation::complete(keys, values);
    guard.utf8 = password.toUtf8();
    keys << QByteArray("password");
    values << QByteArray::fromRawData(guard.utf8.constData(), guard.utf8.size());

    const qsizetype userAt = keys.indexOf("user");
    qCDebug(lcEngine).noquote() << "opening alias" << alias.name << "as"
                                << (userAt >= 0 ? QString::fromUtf8(values.at(userAt)) : QString());
    // Both links log in together, with the one password, which is then wiped. A server or
    // role that allows only one more connection gets one link for everything.
    LoginLinks links = LoginLinks::connect(keys, values);
    if (!links.reading)
        qCDebug(lcEngine).noquote() << "one link for statements and reading";

    return std::unique_ptr<Connection>(
        new Connection(std::make_shared<ConnectionState>(std::move(links.main), std::move(links.reading), links.limits)));
}

} // namespace engine
