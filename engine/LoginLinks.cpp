#include "LoginLinks.h"

#include "EngineError.h"
#include "EngineLog.h"
#include "LoginIsolation.h"
#include "Status.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string.h>
#include <vector>

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

// Sent as one request, one implicit transaction: whatever server connection a pooler gives
// it keeps the settings, and the two values it does not carry over are read back from it.
constexpr const char* kSetup =
    "SET DateStyle = 'ISO, YMD'; SET IntervalStyle = 'postgres'; SET extra_float_digits = 1; "
    "SET bytea_output = 'hex'; "
    "SELECT pg_catalog.current_setting('extra_float_digits'), pg_catalog.current_setting('bytea_output')";

// What the server reports (ParameterStatus) once the settings took effect.
constexpr std::array<std::pair<const char*, const char*>, 2> kReported{{
    {"DateStyle", "ISO, YMD"},
    {"IntervalStyle", "postgres"},
}};
// What the request reads back, column by column.
constexpr std::array<std::pair<const char*, const char*>, 2> kReadBack{{
    {"extra_float_digits", "1"},
    {"bytea_output", "hex"},
}};

// The SQLSTATE of too many connections: for the role or the database (their CONNECTION
// LIMIT), or for the server (max_connections, or the slots left are reserved).
constexpr const char* kTooManyConnections = "53300";

// libpq keeps its own copy of the password for the life of the link.
void wipeLibpqCopy(PGconn* conn)
{
    if (!conn)
        return;
    if (char* p = PQpass(conn))
        explicit_bzero(p, std::strlen(p));
}

void notice(void*, const char* message)
{
    qCDebug(lcEngine).noquote() << "server:" << QString::fromUtf8(message).trimmed();
}

QString failure(int code = status::ConnectFailed)
{
    return QString::asprintf("Engine error $%04X", code);
}

// The keyword/value arrays libpq takes, ending in a null.
struct LinkParams {
    LinkParams(const QByteArrayList& keys, const QByteArrayList& values)
    {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            k.push_back(keys[i].constData());
            v.push_back(values[i].constData());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
    }
    std::vector<const char*> k;
    std::vector<const char*> v;
};

// One link on its way up. libpq gives no SQLSTATE for a failed login, only a message in the
// server's language, so each link is opened with the verbose message form, whose fixed
// layout ("<severity>:  <SQLSTATE>: <text>") carries the code in any language.
struct Attempt {
    PgConnPtr conn;
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    bool timedOut = false;

    bool connecting() const { return step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED; }
    bool up() const { return conn && PQstatus(conn.get()) == CONNECTION_OK; }

    bool refusedForLimit() const
    {
        static const QRegularExpression code(QStringLiteral(":  ([0-9A-Z]{5}): "));
        const QString message = QString::fromUtf8(conn ? PQerrorMessage(conn.get()) : "");
        for (const QRegularExpressionMatch& match : code.globalMatch(message)) {
            if (match.captured(1) == QLatin1String(kTooManyConnections))
                return true;
        }
        return false;
    }

    // libpq's text without the code and the source line the verbose form adds.
    QString message() const
    {
        if (timedOut)
            return QStringLiteral("timeout expired");
        if (!conn)
            return failure();
        static const QRegularExpression code(QStringLiteral(":  [0-9A-Z]{5}: "));
        static const QRegularExpression sourceLine(QStringLiteral("\\n[^\\n]*, [^\\n]*\\.c:[0-9]+(?=\\n|$)"));
        QString text = QString::fromUtf8(PQerrorMessage(conn.get()));
        text.replace(code, QStringLiteral(":  ")).remove(sourceLine);
        text = text.trimmed();
        return text.isEmpty() ? failure() : text;
    }
};

// The bound on a login: libpq's connect_timeout (at least 2 seconds, as libpq) for each
// host of the alias's list. None when the alias sets 0.
std::optional<Clock::time_point> loginDeadline(const QByteArrayList& keys, const QByteArrayList& values)
{
    int timeout = values.value(keys.indexOf("connect_timeout")).toInt();
    if (timeout <= 0)
        return std::nullopt;
    timeout = std::max(timeout, 2);
    qsizetype hosts = 1;
    for (const char* key : {"host", "hostaddr"})
        hosts = std::max(hosts, values.value(keys.indexOf(key)).count(',') + 1);
    return Clock::now() + std::chrono::seconds(timeout * hosts);
}

// Milliseconds poll() may wait until `deadline` (-1: no bound).
int pollWait(const std::optional<Clock::time_point>& deadline)
{
    if (!deadline)
        return -1;
    using namespace std::chrono;
    return int(std::max<qint64>(0, duration_cast<milliseconds>(*deadline - Clock::now()).count()));
}

// Drives every attempt through libpq's connection steps together, until each is up or
// failed, or the deadline passes.
void connectTogether(std::vector<Attempt*>& attempts, const std::optional<Clock::time_point>& deadline)
{
    for (;;) {
        std::vector<pollfd> descriptors;
        std::vector<Attempt*> waiting;
        for (Attempt* attempt : attempts) {
            if (!attempt->connecting())
                continue;
            const int socket = PQsocket(attempt->conn.get());
            if (socket < 0) {
                attempt->step = PQconnectPoll(attempt->conn.get());
                continue;
            }
            descriptors.push_back({socket, short(attempt->step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0});
            waiting.push_back(attempt);
        }
        if (waiting.empty()) {
            if (std::none_of(attempts.begin(), attempts.end(), [](Attempt* a) { return a->connecting(); }))
                return;
            continue;
        }
        const int ready = ::poll(descriptors.data(), descriptors.size(), pollWait(deadline));
        if (ready == 0) {
            for (Attempt* attempt : waiting)
                attempt->timedOut = true;
            return;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (descriptors[i].revents)
                waiting[i]->step = PQconnectPoll(waiting[i]->conn.get());
        }
    }
}

// What a link's first request ended in.
struct Setup {
    PgConnPtr* link = nullptr;
    bool sent = false;
    bool finished = false;
    PgResultPtr answer;   // the read-back row, or the first failure
    QString error;
};

// Sends the setup request on every link and collects the answers together.
void setUpTogether(std::vector<Setup>& setups, const std::optional<Clock::time_point>& deadline)
{
    for (Setup& setup : setups) {
        PGconn* conn = setup.link->get();
        setup.sent = PQsendQuery(conn, kSetup) == 1;
        if (!setup.sent) {
            setup.finished = true;
            setup.error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        }
    }
    for (;;) {
        std::vector<pollfd> descriptors;
        std::vector<Setup*> waiting;
        for (Setup& setup : setups) {
            if (setup.finished)
                continue;
            PGconn* conn = setup.link->get();
            while (!PQisBusy(conn)) {
                PgResultPtr result(PQgetResult(conn));
                if (!result) {
                    setup.finished = true;
                    break;
                }
                const ExecStatusType status = PQresultStatus(result.get());
                const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
                if (failed && setup.error.isEmpty()) {
                    const char* primary = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
                    setup.error = QString::fromUtf8(primary ? primary : PQresultErrorMessage(result.get())).trimmed();
                    if (setup.error.isEmpty())
                        setup.error = failure();
                } else if (status == PGRES_TUPLES_OK) {
                    setup.answer = std::move(result);
                }
            }
            if (!setup.finished) {
                descriptors.push_back({PQsocket(conn), POLLIN, 0});
                waiting.push_back(&setup);
            }
        }
        if (waiting.empty())
            return;
        const int ready = ::poll(descriptors.data(), descriptors.size(), pollWait(deadline));
        if (ready == 0) {
            for (Setup* setup : waiting) {
                setup->finished = true;
                setup->error = QStringLiteral("timeout expired");
            }
            return;
        }
        if (ready < 0 && errno != EINTR)
            return;
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (descriptors[i].revents && !PQconsumeInput(waiting[i]->link->get())) {
                waiting[i]->finished = true;
                waiting[i]->error = QString::fromUtf8(PQerrorMessage(waiting[i]->link->get())).trimmed();
            }
        }
    }
}

// Why the settings did not take effect on a link that answered; empty when they did.
QString settingsRefused(const Setup& setup)
{
    PGconn* conn = setup.link->get();
    if (!setup.error.isEmpty())
        return setup.error;
    auto refused = [](const char* name, const char* wanted, const char* got) {
        return QStringLiteral("The server did not take the session setting %1 = %2 (it reports '%3')")
            .arg(QString::fromLatin1(name), QString::fromLatin1(wanted), QString::fromUtf8(got ? got : ""));
    };
    for (const auto& [name, wanted] : kReported) {
        const char* got = PQparameterStatus(conn, name);
        if (!got || std::strcmp(got, wanted) != 0)
            return refused(name, wanted, got);
    }
    const PGresult* row = setup.answer.get();
    if (!row || PQntuples(row) != 1 || PQnfields(row) != int(kReadBack.size()))
        return refused(kReadBack[0].first, kReadBack[0].second, nullptr);
    for (size_t i = 0; i < kReadBack.size(); ++i) {
        const char* got = PQgetvalue(row, 0, int(i));
        if (std::strcmp(got, kReadBack[i].second) != 0)
            return refused(kReadBack[i].first, kReadBack[i].second, got);
    }
    return {};
}

[[noreturn]] void refuse(const QString& message)
{
    qCDebug(lcEngine).noquote() << "login failed:" << message;
    throw EngineError(status::ConnectFailed, message);
}

} // namespace

const char* LoginLinks::setupRequest()
{
    return kSetup;
}

LoginLinks LoginLinks::connect(const QByteArrayList& keys, const QByteArrayList& values)
{
    LoginIsolation::clearEnvironment();
    const LinkParams params(keys, values);
    const std::optional<Clock::time_point> deadline = loginDeadline(keys, values);

    Attempt first;
    Attempt second;
    std::vector<Attempt*> attempts{&first, &second};
    for (Attempt* attempt : attempts) {
        // expand_dbname = 0: a database name is a name, never a connection string.
        attempt->conn.reset(PQconnectStartParams(params.k.data(), params.v.data(), 0));
        if (!attempt->conn || PQstatus(attempt->conn.get()) == CONNECTION_BAD)
            attempt->step = PGRES_POLLING_FAILED;
        else
            PQsetErrorVerbosity(attempt->conn.get(), PQERRORS_VERBOSE);
    }
    connectTogether(attempts, deadline);
    for (Attempt* attempt : attempts) {
        wipeLibpqCopy(attempt->conn.get());
        if (attempt->up()) {
            PQsetErrorVerbosity(attempt->conn.get(), PQERRORS_DEFAULT);
            PQsetNoticeProcessor(attempt->conn.get(), notice, nullptr);
        }
    }

    // A server or role that allows only one more connection admits whichever link came
    // first: that one serves for both. Any other failure fails the login, the first link's
    // text first.
    LoginLinks links;
    if (first.up() && (second.up() || second.refusedForLimit())) {
        links.main = std::move(first.conn);
        if (second.up())
            links.reading = std::move(second.conn);
    } else if (second.up() && first.refusedForLimit()) {
        links.main = std::move(second.conn);
    } else {
        refuse(!first.up() ? first.message() : second.message());
    }
    if (!links.reading)
        qCDebug(lcEngine).noquote() << "second link refused: one link for statements and reading";

    std::vector<Setup> setups(links.reading ? 2 : 1);
    setups[0].link = &links.main;
    if (links.reading)
        setups[1].link = &links.reading;
    // The setup is bounded by the same time as the login, with at least 2 seconds for its round trip.
    std::optional<Clock::time_point> setupDeadline;
    if (deadline)
        setupDeadline = std::max(*deadline, Clock::now() + std::chrono::seconds(2));
    setUpTogether(setups, setupDeadline);
    for (const Setup& setup : setups) {
        const QString refused = settingsRefused(setup);
        if (!refused.isEmpty())
            refuse(refused);
    }
    return links;
}

} // namespace engine
