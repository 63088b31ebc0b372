#include "Engine.h"

#include "AliasConfig.h"
#include "ConnectionState.h"
#include "EngineError.h"
#include "EngineLog.h"
#include "LoginIsolation.h"
#include "Secret.h"
#include "Status.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <string.h>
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

// Session settings the engine reads values by: ISO dates, hex bytea, exact floats.
constexpr const char* sessionOptions =
    "-c DateStyle=ISO,YMD -c IntervalStyle=postgres -c extra_float_digits=1 -c bytea_output=hex";
// The reading link may sit in its transaction while a window is open.
constexpr const char* readingOptions =
    "-c DateStyle=ISO,YMD -c IntervalStyle=postgres -c extra_float_digits=1 -c bytea_output=hex"
    " -c idle_in_transaction_session_timeout=0";

// libpq keeps its own copy of the password for the life of the link.
void wipeLibpqCopy(PGconn* conn)
{
    if (!conn)
        return;
    if (char* p = PQpass(conn))
        explicit_bzero(p, std::strlen(p));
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

void notice(void*, const char* message)
{
    qCDebug(lcEngine).noquote() << "server:" << QString::fromUtf8(message).trimmed();
}

// The keyword/value arrays libpq takes, ending in the session options and a null.
struct LinkParams {
    LinkParams(const QByteArrayList& keys, const QByteArrayList& values, const char* options)
    {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            k.push_back(keys[i].constData());
            v.push_back(values[i].constData());
        }
        k.push_back("options");
        v.push_back(options);
        k.push_back(nullptr);
        v.push_back(nullptr);
    }
    std::vector<const char*> k;
    std::vector<const char*> v;
};

// A link that came up is readied; one that did not is an EngineError with `message`.
PgConnPtr readied(PgConnPtr conn, QString message = {})
{
    if (!conn) {
        throw EngineError(status::ConnectFailed,
                          QString::asprintf("Engine error $%04X", status::ConnectFailed));
    }
    wipeLibpqCopy(conn.get());
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        if (message.isEmpty())
            message = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
        if (message.isEmpty())
            message = QString::asprintf("Engine error $%04X", status::ConnectFailed);
        qCDebug(lcEngine).noquote() << "login failed:" << message;
        throw EngineError(status::ConnectFailed, message);
    }
    PQsetNoticeProcessor(conn.get(), notice, nullptr);
    return conn;
}

PgConnPtr connectLink(const QByteArrayList& keys, const QByteArrayList& values, const char* options)
{
    LoginIsolation::clearEnvironment();
    const LinkParams params(keys, values, options);
    // expand_dbname = 0: a database name is a name, never a connection string.
    return readied(PgConnPtr(PQconnectdbParams(params.k.data(), params.v.data(), 0)));
}

// The SQLSTATE of too many connections: for the role or the database (their CONNECTION
// LIMIT), or for the server (max_connections, or the slots left are reserved).
constexpr const char* tooManyConnections = "53300";

// The second link of a login. A server that refuses it for a connection limit returns
// null: the first link then serves for both. libpq gives no SQLSTATE for a failed login,
// only a message in the server's language, so the link is opened step by step with the
// verbose message form, whose fixed layout ("<severity>:  <SQLSTATE>: <text>") carries the
// code in any language; any other failure is reported without the code and its source line.
PgConnPtr connectSecondLink(const QByteArrayList& keys, const QByteArrayList& values, const char* options)
{
    using namespace std::chrono;
    LoginIsolation::clearEnvironment();
    const LinkParams params(keys, values, options);
    PgConnPtr conn(PQconnectStartParams(params.k.data(), params.v.data(), 0));
    if (!conn || PQstatus(conn.get()) == CONNECTION_BAD)
        return readied(std::move(conn));
    PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);

    // libpq's connect_timeout, as a bound on the whole login (at least 2 seconds, as libpq).
    int timeout = values.value(keys.indexOf("connect_timeout")).toInt();
    if (timeout > 0 && timeout < 2)
        timeout = 2;
    const steady_clock::time_point deadline = steady_clock::now() + seconds(timeout);
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    QString timedOut;
    while (step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
        pollfd descriptor{PQsocket(conn.get()), short(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int wait = timeout > 0
                             ? int(std::max<qint64>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count()))
                             : -1;
        const int ready = ::poll(&descriptor, 1, wait);
        if (ready == 0) {
            timedOut = QStringLiteral("timeout expired");
            break;
        }
        if (ready < 0 && errno != EINTR)
            break;
        step = PQconnectPoll(conn.get());
    }
    if (PQstatus(conn.get()) == CONNECTION_OK)
        return readied(std::move(conn));

    static const QRegularExpression code(QStringLiteral(":  ([0-9A-Z]{5}): "));
    QString message = QString::fromUtf8(PQerrorMessage(conn.get()));
    bool limited = false;
    for (const QRegularExpressionMatch& match : code.globalMatch(message))
        limited = limited || match.captured(1) == QLatin1String(tooManyConnections);
    if (limited) {
        qCDebug(lcEngine).noquote() << "second link refused:" << message.trimmed();
        return nullptr;
    }
    static const QRegularExpression sourceLine(QStringLiteral("\\n[^\\n]*, [^\\n]*\\.c:[0-9]+(?=\\n|$)"));
    message.replace(code, QStringLiteral(":  ")).remove(sourceLine);
    if (!timedOut.isEmpty())
        message = timedOut;
    return readied(std::move(conn), message.trimmed());
}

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
    PgConnPtr main = connectLink(keys, values, sessionOptions);
    PgConnPtr reading = connectSecondLink(keys, values, readingOptions);
    if (!reading)
        qCDebug(lcEngine).noquote() << "one link for statements and reading";

    return std::unique_ptr<Connection>(
        new Connection(std::make_shared<ConnectionState>(std::move(main), std::move(reading))));
}

} // namespace engine
