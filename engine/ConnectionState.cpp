#include "ConnectionState.h"

#include "EngineLog.h"
#include "Status.h"

#include <cerrno>
#include <poll.h>

namespace engine {

namespace {

QString trimmed(const char* text)
{
    return QString::fromUtf8(text ? text : "").trimmed();
}

const char* linkName(const ConnectionState& state, PGconn* link)
{
    return link == state.readingLink() ? "reading" : "main";
}

// A COPY would leave the link waiting for data nobody sends: end it at once.
void abandonCopy(PGconn* link, ExecStatusType status)
{
    if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
        PQputCopyEnd(link, "COPY is not supported by this program");
    } else {
        char* buffer = nullptr;
        while (PQgetCopyData(link, &buffer, 0) > 0) {
            PQfreemem(buffer);
            buffer = nullptr;
        }
    }
    while (PGresult* rest = PQgetResult(link))
        PQclear(rest);
}

} // namespace

ConnectionState::ConnectionState(PgConnPtr main, PgConnPtr reading)
    : m_main(std::move(main)), m_reading(std::move(reading))
{
}

ConnectionState::~ConnectionState() = default;

void ConnectionState::checkUsable() const
{
    if (m_broken) {
        throw EngineError(status::ConnectionLost,
                          QStringLiteral("The connection to the database server was lost"), {}, true);
    }
}

EngineError ConnectionState::errorFor(PGconn* link, const PGresult* result)
{
    QString message;
    QString sqlState;
    if (result) {
        message = trimmed(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        sqlState = trimmed(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        if (message.isEmpty())
            message = trimmed(PQresultErrorMessage(result));
    }
    if (message.isEmpty())
        message = trimmed(PQerrorMessage(link));
    // A failure of the client library itself (no SQLSTATE) may be the server's end gone
    // while libpq still calls the link open (e.g. after an immediate shutdown): reading what
    // is left on the link settles whether it is broken.
    if (sqlState.isEmpty() && PQstatus(link) != CONNECTION_BAD)
        PQconsumeInput(link);
    const bool lost = PQstatus(link) == CONNECTION_BAD;
    if (lost)
        m_broken = true;
    const int code = lost ? status::ConnectionLost : status::StatementFailed;
    if (message.isEmpty())
        message = QString::asprintf("Engine error $%04X", code);
    qCDebug(lcEngine).noquote() << linkName(*this, link) << "failed:" << sqlState << message;
    return EngineError(code, message, sqlState, lost);
}

PgResultPtr ConnectionState::finish(PGconn* link, PGresult* raw)
{
    PgResultPtr result(raw);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    switch (status) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
        return result;
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT:
    case PGRES_COPY_BOTH:
        abandonCopy(link, status);
        throw EngineError(status::StatementFailed,
                          QStringLiteral("COPY statements are not supported by this program"));
    default:
        throw errorFor(link, result.get());
    }
}

template <class Exec, class Send>
PgResultPtr ConnectionState::exchange(PGconn* link, Exec exec, Send send)
{
    // While the other link holds locks (an open reading transaction, or a transaction
    // begun on the main link), a statement could wait for them for ever: it is watched.
    PGconn* other = link == m_main.get() ? m_reading.get() : m_main.get();
    const bool watch = link == m_main.get()
                           ? m_readingInTransaction
                           : PQtransactionStatus(m_main.get()) == PQTRANS_INTRANS;
    if (!watch)
        return finish(link, exec());
    if (!send())
        throw errorFor(link, nullptr);
    waitUnlessBlockedBy(link, other);
    return finish(link, lastResult(link));
}

PgResultPtr ConnectionState::run(PGconn* link, const QString& sql, const BoundParams& params)
{
    checkUsable();
    const QByteArray text = sql.toUtf8();
    if (lcEngine().isDebugEnabled()) {
        qCDebug(lcEngine).noquote() << linkName(*this, link) << sql
                                    << (params.count() ? params.describe() : QString());
    }
    PgResultPtr result = exchange(
        link,
        [&] {
            return PQexecParams(link, text.constData(), params.count(), params.types(), params.values(),
                                params.lengths(), params.formats(), 0);
        },
        [&] {
            return PQsendQueryParams(link, text.constData(), params.count(), params.types(), params.values(),
                                     params.lengths(), params.formats(), 0);
        });
    qCDebug(lcEngine).noquote() << linkName(*this, link) << "->" << PQcmdStatus(result.get());
    return result;
}

PgResultPtr ConnectionState::runPrepared(PGconn* link, const QString& sql, const BoundParams& params,
                                         const QByteArray& types)
{
    // Statements are few (one per kind of change and set of changed columns); past this
    // many, something unusual is going on and they simply run unprepared.
    constexpr qsizetype maxPrepared = 200;
    checkUsable();
    const QByteArray text = sql.toUtf8();
    const QByteArray key = types + '\n' + text;
    QHash<QByteArray, QByteArray>& prepared = m_prepared[link];
    QByteArray name = prepared.value(key);
    if (name.isEmpty()) {
        if (prepared.size() >= maxPrepared)
            return run(link, sql, params);
        name = "pgteszt_p" + QByteArray::number(++m_preparedNumber);
        qCDebug(lcEngine).noquote() << linkName(*this, link) << "prepare" << name << sql;
        exchange(
            link,
            [&] { return PQprepare(link, name.constData(), text.constData(), params.count(), params.types()); },
            [&] {
                return PQsendPrepare(link, name.constData(), text.constData(), params.count(), params.types());
            });
        prepared.insert(key, name);
    }
    if (lcEngine().isDebugEnabled()) {
        qCDebug(lcEngine).noquote() << linkName(*this, link) << "execute" << name
                                    << (params.count() ? params.describe() : QString());
    }
    try {
        PgResultPtr result = exchange(
            link,
            [&] {
                return PQexecPrepared(link, name.constData(), params.count(), params.values(),
                                      params.lengths(), params.formats(), 0);
            },
            [&] {
                return PQsendQueryPrepared(link, name.constData(), params.count(), params.values(),
                                           params.lengths(), params.formats(), 0);
            });
        qCDebug(lcEngine).noquote() << linkName(*this, link) << "->" << PQcmdStatus(result.get());
        return result;
    } catch (const EngineError& error) {
        // The table changed under the prepared statement (its result columns differ) or the
        // statement is gone: forget it and, outside a transaction, run the text as it is.
        const bool stale = error.sqlState() == QLatin1String("0A000") || error.sqlState() == QLatin1String("26000");
        if (!stale || error.connectionLost())
            throw;
        prepared.remove(key);
        if (PQtransactionStatus(link) != PQTRANS_IDLE)
            throw;
        tryCommand(link, "DEALLOCATE " + name);
        return run(link, sql, params);
    }
}

PGresult* ConnectionState::lastResult(PGconn* link)
{
    // As PQexec does: the last result, or the first error.
    PGresult* kept = nullptr;
    while (PGresult* next = PQgetResult(link)) {
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            PQclear(kept);
            return next;
        }
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(next);
            continue;
        }
        PQclear(kept);
        kept = next;
    }
    return kept;
}

void ConnectionState::waitUnlessBlockedBy(PGconn* link, PGconn* other)
{
    constexpr int checkEveryMs = 500;
    while (PQisBusy(link)) {
        if (!PQconsumeInput(link) || !PQisBusy(link))
            return;  // an answer, or a failure that PQgetResult reports
        pollfd descriptor{PQsocket(link), POLLIN, 0};
        const int ready = poll(&descriptor, 1, checkEveryMs);
        if (ready > 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0)
            return;  // cannot watch: wait as PQexec would
        if (!isBlockedBy(link, other))
            continue;  // waiting for someone else: that ends when they are done
        if (PGcancel* cancel = PQgetCancel(link)) {
            char message[256];
            PQcancel(cancel, message, sizeof message);
            PQfreeCancel(cancel);
        }
        while (PGresult* rest = PQgetResult(link))
            PQclear(rest);
        throw EngineError(status::StatementFailed,
                          link == m_main.get()
                              ? QStringLiteral("The statement needs a table that an open result of this "
                                               "program is reading; close the result and try again")
                              : QStringLiteral("The select needs a table that the current transaction "
                                               "has locked; commit or roll back first"));
    }
}

bool ConnectionState::isBlockedBy(PGconn* link, PGconn* other)
{
    const QByteArray waiting = QByteArray::number(PQbackendPID(link));
    const QByteArray holding = QByteArray::number(PQbackendPID(other));
    const char* values[] = {holding.constData(), waiting.constData()};
    const PgResultPtr result(PQexecParams(
        other, "SELECT $1::int = ANY (pg_catalog.pg_blocking_pids($2::int))", 2, nullptr, values,
        nullptr, nullptr, 0));
    return PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1
           && PQgetvalue(result.get(), 0, 0)[0] == 't';
}

PgResultPtr ConnectionState::runCommand(PGconn* link, const QByteArray& sql)
{
    checkUsable();
    qCDebug(lcEngine).noquote() << linkName(*this, link) << sql;
    return finish(link, PQexec(link, sql.constData()));
}

bool ConnectionState::tryCommand(PGconn* link, const QByteArray& sql) noexcept
{
    try {
        runCommand(link, sql);
        return true;
    } catch (...) {
        return false;
    }
}

PgResultPtr ConnectionState::describeCursor(const QByteArray& name)
{
    checkUsable();
    return finish(m_reading.get(), PQdescribePortal(m_reading.get(), name.constData()));
}

QByteArray ConnectionState::newCursorName()
{
    return "pgteszt_c" + QByteArray::number(++m_cursorNumber);
}

bool ConnectionState::isCursorOpen(const QByteArray& name, quint64 generation) const
{
    return !m_broken && generation == m_generation && m_openCursors.contains(name);
}

void ConnectionState::beginReading()
{
    if (m_readingInTransaction)
        return;
    // Read committed: each cursor's snapshot is taken when it is declared, so a new
    // cursor sees every change committed on the main link before it.
    runCommand(m_reading.get(), "BEGIN ISOLATION LEVEL READ COMMITTED, READ ONLY");
    m_readingInTransaction = true;
}

void ConnectionState::cursorDeclared(const QByteArray& name)
{
    m_openCursors.insert(name);
}

void ConnectionState::closeCursor(const QByteArray& name) noexcept
{
    if (!m_openCursors.remove(name) || m_broken)
        return;
    if (!tryCommand(m_reading.get(), "CLOSE " + name)) {
        abandonReading();
        return;
    }
    if (m_openCursors.isEmpty() && m_readingInTransaction) {
        m_readingInTransaction = false;
        if (!tryCommand(m_reading.get(), "COMMIT"))
            abandonReading();
    }
}

void ConnectionState::abandonReading() noexcept
{
    ++m_generation;
    m_openCursors.clear();
    if (m_readingInTransaction && !m_broken)
        tryCommand(m_reading.get(), "ROLLBACK");
    m_readingInTransaction = false;
}

QHash<unsigned, TableInfo> ConnectionState::tables(const QList<unsigned>& oids)
{
    QHash<unsigned, TableInfo> found;
    if (oids.isEmpty())
        return found;
    QStringList list;
    for (unsigned oid : oids)
        list << QString::number(oid);
    BoundParams params;
    params.append(QStringLiteral("{%1}").arg(list.join(u',')));
    const PgResultPtr result = run(
        m_reading.get(),
        QStringLiteral(
            "SELECT c.oid, c.relkind,"
            " pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname),"
            " a.attnum, a.attname, a.attnotnull,"
            " a.atthasdef OR a.attidentity <> '' OR a.attgenerated <> '', a.attgenerated <> ''"
            " FROM pg_catalog.pg_class c"
            " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
            " LEFT JOIN pg_catalog.pg_attribute a"
            "   ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
            " WHERE c.oid = ANY ($1::pg_catalog.oid[])"),
        params);
    const int rows = PQntuples(result.get());
    for (int row = 0; row < rows; ++row) {
        auto text = [&](int column) { return QString::fromUtf8(PQgetvalue(result.get(), row, column)); };
        auto flag = [&](int column) { return PQgetvalue(result.get(), row, column)[0] == 't'; };
        TableInfo& table = found[text(0).toUInt()];
        table.relkind = PQgetvalue(result.get(), row, 1)[0];
        table.qualifiedName = text(2);
        if (PQgetisnull(result.get(), row, 3))
            continue;
        TableInfo::Attribute& attribute = table.attributes[text(3).toInt()];
        attribute.name = text(4);
        attribute.notNull = flag(5);
        attribute.hasDefault = flag(6);
        attribute.generated = flag(7);
    }
    return found;
}

} // namespace engine
