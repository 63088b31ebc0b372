#include "LoginLinks.h"

#include "EngineError.h"
#include "EngineLog.h"
#include "LoginIsolation.h"
#include "ServerLimits.h"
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

// libpq's connect_timeout (at least 2 seconds, as libpq), for each host of the alias's list;
// 0 for none.
int hostTimeout(const QByteArrayList& keys, const QByteArrayList& values)
{
    const int timeout = values.value(keys.indexOf("connect_timeout")).toInt();
    return timeout <= 0 ? 0 : std::max(timeout, 2);
}

// One link on its way up. libpq gives no SQLSTATE for a failed login, only a message in the
// server's language, so each link is opened with the verbose message form, whose fixed
// layout ("<severity>:  <SQLSTATE>: <text>") carries the code in any language.
//
// Opened step by step, libpq bounds no step in time and stays with a host that does not
// answer; it gives up on one only when a blocking open's connect_timeout runs out. An
// attempt does the same: when a host has not answered within the timeout, the attempt starts
// again from the next host of the alias's list (host, hostaddr and port are comma lists).
class Attempt {
public:
    Attempt(const QByteArrayList& keys, const QByteArrayList& values)
        : m_keys(keys), m_values(values), m_timeout(hostTimeout(keys, values))
    {
        for (const char* key : {"host", "hostaddr", "port"})
            m_lists.push_back(values.value(keys.indexOf(key)).split(','));
        m_hosts = std::max(m_lists[0].size(), m_lists[1].size());
    }

    PgConnPtr conn;
    PostgresPollingStatusType step = PGRES_POLLING_FAILED;
    bool timedOut = false;

    bool connecting() const { return step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED; }
    bool up() const { return conn && PQstatus(conn.get()) == CONNECTION_OK; }
    std::optional<Clock::time_point> hostDeadline() const { return m_hostDeadline; }

    // Starts (again) with entry `first` of the host list.
    void start(qsizetype first)
    {
        QByteArrayList values = m_values;
        const char* keys[] = {"host", "hostaddr", "port"};
        for (size_t i = 0; i < 3; ++i) {
            const qsizetype at = m_keys.indexOf(keys[i]);
            if (at >= 0 && m_lists[i].size() > 1)
                values[at] = m_lists[i].mid(first).join(',');
        }
        const LinkParams params(m_keys, values);
        wipeLibpqCopy(conn.get());
        // expand_dbname = 0: a database name is a name, never a connection string.
        conn.reset(PQconnectStartParams(params.k.data(), params.v.data(), 0));
        m_host = first;
        if (!conn || PQstatus(conn.get()) == CONNECTION_BAD) {
            step = PGRES_POLLING_FAILED;
            return;
        }
        PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
        step = PGRES_POLLING_WRITING;
        onHost(first);
    }

    void poll()
    {
        step = PQconnectPoll(conn.get());
        const QByteArray host = PQhost(conn.get());
        const QByteArray port = PQport(conn.get());
        if (host == m_currentHost && port == m_currentPort)
            return;
        // libpq went on to another host: the next entry of the list that names it.
        qsizetype next = m_host + 1;
        for (qsizetype i = m_host + 1; i < m_hosts; ++i) {
            if ((m_lists[0].value(i) == host || m_lists[1].value(i) == host)
                && (m_lists[2].size() <= 1 || m_lists[2].value(i) == port)) {
                next = i;
                break;
            }
        }
        onHost(std::min(next, m_hosts - 1));
    }

    // A host that has not answered in time is given up: the next one, or the attempt.
    void checkTime(Clock::time_point now)
    {
        if (!connecting() || !m_hostDeadline || now < *m_hostDeadline)
            return;
        qCDebug(lcEngine).noquote() << "no answer from host" << m_currentHost << "port" << m_currentPort
                                    << "within" << m_timeout << "s";
        if (m_host + 1 < m_hosts) {
            start(m_host + 1);
        } else {
            timedOut = true;
            step = PGRES_POLLING_FAILED;
        }
    }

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

private:
    void onHost(qsizetype index)
    {
        m_host = index;
        m_currentHost = PQhost(conn.get());
        m_currentPort = PQport(conn.get());
        if (m_timeout > 0)
            m_hostDeadline = Clock::now() + std::chrono::seconds(m_timeout);
    }

    QByteArrayList m_keys;
    QByteArrayList m_values;
    int m_timeout;
    std::vector<QByteArrayList> m_lists;   // host, hostaddr, port
    qsizetype m_hosts = 1;
    qsizetype m_host = 0;                  // the entry libpq tries now
    QByteArray m_currentHost;
    QByteArray m_currentPort;
    std::optional<Clock::time_point> m_hostDeadline;
};

// Milliseconds poll() may wait until `deadline` (-1: no bound).
int pollWait(const std::optional<Clock::time_point>& deadline)
{
    if (!deadline)
        return -1;
    using namespace std::chrono;
    return int(std::max<qint64>(0, duration_cast<milliseconds>(*deadline - Clock::now()).count()));
}

// Drives every attempt through libpq's connection steps together, until each is up or failed.
void connectTogether(std::vector<Attempt*>& attempts)
{
    for (;;) {
        std::vector<pollfd> descriptors;
        std::vector<Attempt*> waiting;
        std::optional<Clock::time_point> wake;
        for (Attempt* attempt : attempts) {
            attempt->checkTime(Clock::now());
            if (!attempt->connecting())
                continue;
            const int socket = PQsocket(attempt->conn.get());
            if (socket < 0) {
                attempt->poll();
                continue;
            }
            descriptors.push_back({socket, short(attempt->step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0});
            waiting.push_back(attempt);
            if (const auto deadline = attempt->hostDeadline(); deadline && (!wake || *deadline < *wake))
                wake = deadline;
        }
        if (waiting.empty()) {
            if (std::none_of(attempts.begin(), attempts.end(), [](Attempt* a) { return a->connecting(); }))
                return;
            continue;
        }
        const int ready = ::poll(descriptors.data(), descriptors.size(), pollWait(wake));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (descriptors[i].revents)
                waiting[i]->poll();
        }
    }
}

// What a link's first request ended in.
struct Setup {
    PgConnPtr* link = nullptr;
    bool finished = false;
    PgResultPtr answer;   // the row read back
    QString error;        // the first failure
};

// Sends the setup request on every link and collects the answers together.
void setUpTogether(std::vector<Setup>& setups, const std::optional<Clock::time_point>& deadline)
{
    for (Setup& setup : setups) {
        PGconn* conn = setup.link->get();
        if (PQsendQuery(conn, LoginLinks::setupRequest().constData()) != 1) {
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
    if (!row || PQntuples(row) != 1 || PQnfields(row) != int(kReadBack.size()) + ServerLimits::kColumns)
        return refused(kReadBack[0].first, kReadBack[0].second, nullptr);
    for (size_t i = 0; i < kReadBack.size(); ++i) {
        const char* got = PQgetvalue(row, 0, int(i));
        if (std::strcmp(got, kReadBack[i].second) != 0)
            return refused(kReadBack[i].first, kReadBack[i].second, got);
    }
    return {};
}

// An attempt that has ended: libpq's copy of the password wiped; a link that is up readied.
void settle(Attempt& attempt)
{
    wipeLibpqCopy(attempt.conn.get());
    if (attempt.up()) {
        PQsetErrorVerbosity(attempt.conn.get(), PQERRORS_DEFAULT);
        PQsetNoticeProcessor(attempt.conn.get(), notice, nullptr);
    }
}

[[noreturn]] void refuse(const QString& message)
{
    qCDebug(lcEngine).noquote() << "login failed:" << message;
    throw EngineError(status::ConnectFailed, message);
}

} // namespace

const QByteArray& LoginLinks::setupRequest()
{
    // The setup with the administrator's time limits in the same row, after the read-back.
    static const QByteArray request = QByteArray(kSetup) + ", " + ServerLimits::kReadBack;
    return request;
}

LoginLinks LoginLinks::connect(const QByteArrayList& keys, const QByteArrayList& values)
{
    LoginIsolation::clearEnvironment();
    Attempt first(keys, values);
    Attempt second(keys, values);
    std::vector<Attempt*> attempts{&first, &second};
    for (Attempt* attempt : attempts)
        attempt->start(0);
    connectTogether(attempts);
    for (Attempt* attempt : attempts)
        settle(*attempt);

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
    } else if (first.refusedForLimit() && second.refusedForLimit()) {
        // A role's CONNECTION LIMIT is checked by each new session counting the role's
        // sessions, itself included: two that start together can each count the other and
        // both give up. One link alone then tells whether there is room for one.
        Attempt alone(keys, values);
        std::vector<Attempt*> one{&alone};
        alone.start(0);
        connectTogether(one);
        settle(alone);
        if (!alone.up())
            refuse(alone.message());
        links.main = std::move(alone.conn);
    } else {
        refuse(!first.up() ? first.message() : second.message());
    }

    std::vector<Setup> setups(links.reading ? 2 : 1);
    setups[0].link = &links.main;
    if (links.reading)
        setups[1].link = &links.reading;
    // The setup's round trip is bounded as one host's answer is.
    std::optional<Clock::time_point> setupDeadline;
    if (const int timeout = hostTimeout(keys, values))
        setupDeadline = Clock::now() + std::chrono::seconds(timeout);
    setUpTogether(setups, setupDeadline);
    for (const Setup& setup : setups) {
        const QString refused = settingsRefused(setup);
        if (!refused.isEmpty())
            refuse(refused);
    }
    // The reading link's limits: it is the one that stays in a transaction between requests.
    const PGresult* row = setups.back().answer.get();
    links.limits.idleInTransaction = ServerLimits::parse(PQgetvalue(row, 0, int(kReadBack.size())));
    links.limits.statement = ServerLimits::parse(PQgetvalue(row, 0, int(kReadBack.size()) + 1));
    return links;
}

} // namespace engine
