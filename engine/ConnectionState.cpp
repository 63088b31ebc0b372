#include "ConnectionState.h"

#include "EngineLog.h"
#include "Status.h"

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

PgResultPtr ConnectionState::run(PGconn* link, const QString& sql, const BoundParams& params)
{
    checkUsable();
    const QByteArray text = sql.toUtf8();
    if (lcEngine().isDebugEnabled()) {
        qCDebug(lcEngine).noquote() << linkName(*this, link) << sql
                                    << (params.count() ? params.describe() : QString());
    }
    PgResultPtr result = finish(link, PQexecParams(link, text.constData(), params.count(), nullptr,
                                                   params.values(), params.lengths(),
                                                   params.formats(), 0));
    qCDebug(lcEngine).noquote() << linkName(*this, link) << "->" << PQcmdStatus(result.get());
    return result;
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
            "SELECT c.oid, c.relkind, quote_ident(n.nspname) || '.' || quote_ident(c.relname),"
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
