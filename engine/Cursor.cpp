#include "Cursor.h"

#include "CursorImpl.h"
#include "Savepoint.h"
#include "EngineLog.h"
#include "Status.h"
#include "StatementText.h"
#include "ValueCodec.h"

#include <QSet>

namespace engine {

namespace {

Record recordFrom(const PGresult* result, int row, int firstValue, int valueCount, int ctidColumn,
                  int tableOidColumn)
{
    Record record;
    record.values.reserve(valueCount);
    for (int column = firstValue; column < firstValue + valueCount; ++column) {
        if (PQgetisnull(result, row, column)) {
            record.values.append(QVariant());
        } else {
            record.values.append(ValueCodec::fromText(PQftype(result, column),
                                                      PQgetvalue(result, row, column),
                                                      PQgetlength(result, row, column)));
        }
    }
    if (ctidColumn >= 0 && tableOidColumn >= 0) {
        record.ctid = QByteArray(PQgetvalue(result, row, ctidColumn));
        record.tableOid = QByteArray(PQgetvalue(result, row, tableOidColumn)).toUInt();
    }
    return record;
}

qint64 commandCount(const PGresult* result)
{
    return QByteArray(PQcmdTuples(const_cast<PGresult*>(result))).toLongLong();
}

// Whether a new value differs from the old one; a change between null and not null is one.
bool differs(const QVariant& before, const QVariant& after)
{
    const bool beforeNull = ValueCodec::isNull(before);
    const bool afterNull = ValueCodec::isNull(after);
    if (beforeNull || afterNull)
        return beforeNull != afterNull;
    return before != after;
}

} // namespace

// ---------------------------------------------------------------- declaring

std::unique_ptr<Cursor::Impl> Cursor::Impl::declare(const std::shared_ptr<ConnectionState>& state,
                                                    const QString& statement,
                                                    const QVector<QVariant>& params,
                                                    const BoundParams& bound,
                                                    const CursorOptions& options)
{
    auto impl = std::make_unique<Impl>();
    impl->connection = state;
    impl->name = state->newCursorName();
    impl->forwardOnly = options.forwardOnly;
    impl->statement = statement;
    impl->params = params;

    PGconn* link = state->readingLink();
    const QString declare = QStringLiteral("DECLARE %1 %2 CURSOR FOR ")
                                .arg(QString::fromLatin1(impl->name),
                                     options.forwardOnly ? QStringLiteral("NO SCROLL")
                                                         : QStringLiteral("SCROLL"));

    // A live request first tries the statement with each row's physical identity added;
    // where the server refuses that (a join, an aggregate...), the result is read-only.
    bool withIdentity = false;
    if (options.live) {
        if (const std::optional<QString> rewritten = StatementText::withRowIdentity(statement)) {
            Savepoint savepoint(*state, link, "pgteszt_live");
            try {
                state->run(link, declare + *rewritten, bound);
                withIdentity = true;
            } catch (const EngineError& error) {
                if (error.connectionLost())
                    throw;
            }
            if (withIdentity)
                savepoint.release();   // else the savepoint undoes the refused try as it ends
        }
    }
    if (!withIdentity)
        state->run(link, declare + statement, bound);

    const PgResultPtr description = state->describeCursor(impl->name);
    const PGresult* desc = description.get();
    int visible = PQnfields(desc);
    if (withIdentity && visible >= 2) {
        visible -= 2;
        impl->ctidColumn = visible;
        impl->tableOidColumn = visible + 1;
    }

    QList<unsigned> tableOids;
    for (int i = 0; i < visible; ++i) {
        Column column;
        column.name = QString::fromUtf8(PQfname(desc, i));
        column.typeOid = PQftype(desc, i);
        const int typmod = PQfmod(desc, i);
        column.kind = ValueCodec::kindOf(column.typeOid, typmod);
        column.size = ValueCodec::sizeOf(column.typeOid, typmod);
        column.tableOid = PQftable(desc, i);
        column.tableColumn = column.tableOid ? PQftablecol(desc, i) : 0;
        if (column.tableOid && column.tableColumn > 0 && !tableOids.contains(column.tableOid))
            tableOids.append(column.tableOid);
        impl->columns.append(column);
    }
    const QHash<unsigned, TableInfo> tables = state->tables(tableOids);
    for (Column& column : impl->columns) {
        const auto table = tables.constFind(column.tableOid);
        if (table == tables.cend())
            continue;
        const auto attribute = table->attributes.constFind(column.tableColumn);
        if (attribute != table->attributes.cend())
            column.required = attribute->notNull && !attribute->hasDefault;
    }

    // Writable exactly when every column is a distinct plain column of one base table
    // and the identity comes from that same table.
    if (withIdentity && visible > 0) {
        const unsigned tableOid = PQftable(desc, impl->ctidColumn);
        bool writable = tableOid != 0 && PQftype(desc, impl->ctidColumn) == pgtype::Tid
                        && PQftype(desc, impl->tableOidColumn) == pgtype::Oid
                        && PQftable(desc, impl->tableOidColumn) == tableOid
                        && tables.contains(tableOid);
        const TableInfo table = tables.value(tableOid);
        writable = writable && (table.relkind == 'r' || table.relkind == 'p');
        QSet<int> seen;
        for (const Column& column : std::as_const(impl->columns)) {
            if (!writable)
                break;
            writable = column.tableOid == tableOid && column.tableColumn > 0
                       && !seen.contains(column.tableColumn)
                       && table.attributes.contains(column.tableColumn);
            seen.insert(column.tableColumn);
            if (writable)
                impl->attributes.append(table.attributes.value(column.tableColumn));
        }
        impl->writable = writable;
        if (writable)
            impl->table = table;
        else
            impl->attributes.clear();
    }
    impl->generation = state->readingGeneration();
    qCDebug(lcEngine).noquote() << "cursor" << impl->name << (impl->writable ? "writable" : "read-only")
                                << impl->columns.size() << "columns";
    return impl;
}

// ---------------------------------------------------------------- helpers

std::shared_ptr<ConnectionState> Cursor::Impl::forReading() const
{
    std::shared_ptr<ConnectionState> state = connection.lock();
    if (!state) {
        throw EngineError(status::ConnectionClosed,
                          QStringLiteral("The database connection of this result is closed"));
    }
    state->checkUsable();
    if (!open || !state->isCursorOpen(name, generation)) {
        throw EngineError(status::ResultClosed,
                          open ? QStringLiteral("The result is no longer available: an error on the "
                                                "server ended it")
                               : QStringLiteral("The result is closed"));
    }
    return state;
}

std::shared_ptr<ConnectionState> Cursor::Impl::forWriting() const
{
    std::shared_ptr<ConnectionState> state = connection.lock();
    if (!state) {
        throw EngineError(status::ConnectionClosed,
                          QStringLiteral("The database connection of this result is closed"));
    }
    state->checkUsable();
    if (!open)
        throw EngineError(status::ResultClosed, QStringLiteral("The result is closed"));
    if (!writable) {
        throw EngineError(status::NotWritable,
                          QStringLiteral("The result is read-only: its rows cannot be changed"));
    }
    return state;
}

PgResultPtr Cursor::Impl::readingCommand(ConnectionState& state, const QByteArray& sql)
{
    try {
        return state.runCommand(state.readingLink(), sql);
    } catch (const EngineError&) {
        state.abandonReading();
        throw;
    }
}

QVector<Record> Cursor::Impl::records(const PGresult* result) const
{
    QVector<Record> rows;
    const int count = PQntuples(result);
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        rows.append(recordFrom(result, row, 0, int(columns.size()), writable ? ctidColumn : -1,
                               writable ? tableOidColumn : -1));
    }
    return rows;
}

QString Cursor::Impl::selectList() const
{
    QStringList names{QStringLiteral("ctid"), QStringLiteral("tableoid")};
    for (const TableInfo::Attribute& attribute : attributes)
        names << StatementText::quoteIdent(attribute.name);
    return names.join(QStringLiteral(", "));
}

QByteArray Cursor::Impl::statementTypes() const
{
    QByteArray types = QByteArray::number(table.relkind ? columns.value(0).tableOid : 0);
    for (const Column& column : columns)
        types += ' ' + QByteArray::number(column.typeOid);
    return types;
}

void Cursor::Impl::checkRow(const Record& row) const
{
    if (row.ctid.isEmpty() || row.tableOid == 0 || row.values.size() != columns.size()) {
        throw EngineError(status::InvalidValue,
                          QStringLiteral("The row was not read from this result"));
    }
}

// ---------------------------------------------------------------- Cursor

Cursor::Cursor(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

Cursor::~Cursor()
{
    close();
}

const QVector<Column>& Cursor::columns() const
{
    return d->columns;
}

bool Cursor::writable() const
{
    return d->writable;
}

bool Cursor::forwardOnly() const
{
    return d->forwardOnly;
}

bool Cursor::atEnd() const
{
    return d->atEnd;
}

bool Cursor::isOpen() const
{
    return d->open;
}

QVector<Record> Cursor::fetch(int count)
{
    const std::shared_ptr<ConnectionState> state = d->forReading();
    if (count <= 0 || d->atEnd)
        return {};
    if (d->displaced) {
        d->readingCommand(*state, "MOVE ABSOLUTE " + QByteArray::number(d->position) + " IN " + d->name);
        d->displaced = false;
    }
    const PgResultPtr result =
        d->readingCommand(*state, "FETCH FORWARD " + QByteArray::number(count) + " FROM " + d->name);
    QVector<Record> rows = d->records(result.get());
    if (rows.size() < count) {
        d->total = d->position + rows.size();
        d->atEnd = true;
    }
    d->position += rows.size();
    return rows;
}

QVector<Record> Cursor::fetchAt(qint64 first, int count)
{
    const std::shared_ptr<ConnectionState> state = d->forReading();
    if (first < 0 || count <= 0)
        return {};
    if (d->total && first >= *d->total) {
        d->atEnd = true;  // past the end: no need to ask the server
        return {};
    }
    if (d->forwardOnly) {
        if (first < d->position) {
            throw EngineError(status::NotScrollable,
                              QStringLiteral("The result is forward-only: it cannot go back to row %1")
                                  .arg(first + 1));
        }
        if (first > d->position) {
            const qint64 skip = first - d->position;
            const PgResultPtr moved = d->readingCommand(
                *state, "MOVE FORWARD " + QByteArray::number(skip) + " IN " + d->name);
            const qint64 skipped = commandCount(moved.get());
            d->position += skipped;
            if (skipped < skip) {
                d->total = d->position;
                d->atEnd = true;
                return {};
            }
        }
    } else if (first != d->position || d->atEnd || d->displaced) {
        // Onto row `first` (counted from 1), so the next forward fetch returns row `first`
        // counted from 0. Beyond the end the server reports no row.
        const PgResultPtr moved = d->readingCommand(
            *state, "MOVE ABSOLUTE " + QByteArray::number(first) + " IN " + d->name);
        d->displaced = false;
        d->position = first;
        d->atEnd = first > 0 && commandCount(moved.get()) == 0;
        if (d->atEnd)
            return {};
    }
    return fetch(count);
}

qint64 Cursor::rowCount()
{
    const std::shared_ptr<ConnectionState> state = d->forReading();
    if (d->total)
        return *d->total;
    if (!d->forwardOnly) {
        // Count on the server by moving over every row, then come back.
        const PgResultPtr moved = d->readingCommand(
            *state, "MOVE ABSOLUTE 0 IN " + d->name + "; MOVE FORWARD ALL IN " + d->name);
        const qint64 total = commandCount(moved.get());
        d->total = total;
        if (d->atEnd)
            d->position = total;
        else
            d->displaced = true;   // back to `position` when rows are read from there
        return total;
    }
    // A forward-only cursor cannot come back: count the statement's rows beside it.
    PGconn* link = state->readingLink();
    Savepoint savepoint(*state, link, "pgteszt_count");
    const PgResultPtr counted = state->run(
        link, QStringLiteral("SELECT count(*) FROM (%1\n) AS pgteszt_count").arg(d->statement),
        BoundParams(d->params));
    const qint64 total = QByteArray(PQgetvalue(counted.get(), 0, 0)).toLongLong();
    savepoint.release();
    return total;
}

std::optional<Record> Cursor::reread(const Record& row)
{
    const std::shared_ptr<ConnectionState> state = d->forWriting();
    d->checkRow(row);
    BoundParams params;
    params.append(QString::number(row.tableOid));
    params.append(QString::fromLatin1(row.ctid));
    const PgResultPtr result = state->runPrepared(
        state->mainLink(),
        QStringLiteral("SELECT %1 FROM %2 WHERE tableoid = $1 AND ctid = $2")
            .arg(d->selectList(), d->table.qualifiedName),
        params, d->statementTypes());
    if (PQntuples(result.get()) == 0)
        return std::nullopt;
    return recordFrom(result.get(), 0, 2, int(d->columns.size()), 0, 1);
}

namespace {

// The old value of a column in a WHERE clause, null-safe. Times and timestamps are
// compared to the millisecond, the precision a row carries on the client; other types
// without an equality of their own are compared in their text form.
QString sameAsOld(const Column& column, const QString& name, int param)
{
    switch (column.kind) {
    case FieldKind::DateTime:
        // Both sides truncated: an old value finer than a millisecond travels as its exact text.
        return QStringLiteral("date_trunc('milliseconds', %1) IS NOT DISTINCT FROM date_trunc('milliseconds', $%2::%3)")
            .arg(name)
            .arg(param)
            .arg(column.typeOid == pgtype::Timestamptz ? QStringLiteral("timestamptz") : QStringLiteral("timestamp"));
    case FieldKind::Time:
        return QStringLiteral("date_trunc('milliseconds', %1::interval) IS NOT DISTINCT FROM date_trunc('milliseconds', $%2::interval)")
            .arg(name)
            .arg(param);
    case FieldKind::Unknown:
        return QStringLiteral("%1::text IS NOT DISTINCT FROM $%2::text").arg(name).arg(param);
    default:
        return QStringLiteral("%1 IS NOT DISTINCT FROM $%2").arg(name).arg(param);
    }
}

} // namespace

QString Cursor::Impl::identifyRow(const Record& old, BoundParams& params) const
{
    params.append(QString::number(old.tableOid));
    QStringList conditions{QStringLiteral("tableoid = $%1").arg(params.count())};
    params.append(QString::fromLatin1(old.ctid));
    conditions << QStringLiteral("ctid = $%1").arg(params.count());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        params.append(old.values.at(i));
        conditions << sameAsOld(columns.at(i), StatementText::quoteIdent(attributes.at(i).name),
                                params.count());
    }
    return conditions.join(QStringLiteral(" AND "));
}

Record Cursor::modify(const Record& old, const QVector<QVariant>& values)
{
    const std::shared_ptr<ConnectionState> state = d->forWriting();
    d->checkRow(old);
    if (values.size() != d->columns.size()) {
        throw EngineError(status::InvalidValue,
                          QStringLiteral("%1 values given for a row of %2 columns")
                              .arg(values.size())
                              .arg(d->columns.size()));
    }
    BoundParams params;
    QStringList assignments;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!differs(old.values.at(i), values.at(i)))
            continue;
        params.append(values.at(i));
        assignments << QStringLiteral("%1 = $%2")
                           .arg(StatementText::quoteIdent(d->attributes.at(i).name))
                           .arg(params.count());
    }
    if (assignments.isEmpty())
        return old;  // nothing to write
    const QString where = d->identifyRow(old, params);
    const PgResultPtr result = state->runPrepared(
        state->mainLink(),
        QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
            .arg(d->table.qualifiedName, assignments.join(QStringLiteral(", ")), where, d->selectList()),
        params, d->statementTypes());
    if (PQntuples(result.get()) != 1) {
        throw EngineError(status::RecordChanged,
                          QStringLiteral("The record was changed or deleted by another user since it was read"));
    }
    return recordFrom(result.get(), 0, 2, int(d->columns.size()), 0, 1);
}

Record Cursor::insert(const QVector<QVariant>& values)
{
    const std::shared_ptr<ConnectionState> state = d->forWriting();
    if (values.size() != d->columns.size()) {
        throw EngineError(status::InvalidValue,
                          QStringLiteral("%1 values given for a row of %2 columns")
                              .arg(values.size())
                              .arg(d->columns.size()));
    }
    BoundParams params;
    QStringList names;
    QStringList markers;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const TableInfo::Attribute& attribute = d->attributes.at(i);
        // A column the server fills itself gets its own value when none is given.
        if (attribute.generated || (attribute.hasDefault && ValueCodec::isNull(values.at(i))))
            continue;
        params.append(values.at(i));
        names << StatementText::quoteIdent(attribute.name);
        markers << QStringLiteral("$%1").arg(params.count());
    }
    const QString target = names.isEmpty()
                               ? QStringLiteral("DEFAULT VALUES")
                               : QStringLiteral("(%1) VALUES (%2)")
                                     .arg(names.join(QStringLiteral(", ")), markers.join(QStringLiteral(", ")));
    const PgResultPtr result = state->runPrepared(
        state->mainLink(),
        QStringLiteral("INSERT INTO %1 %2 RETURNING %3").arg(d->table.qualifiedName, target, d->selectList()),
        params, d->statementTypes());
    if (PQntuples(result.get()) != 1) {
        // A rule or trigger may swallow the row: the server then has none to give back.
        throw EngineError(status::RecordChanged,
                          QStringLiteral("The server did not store the new record"));
    }
    return recordFrom(result.get(), 0, 2, int(d->columns.size()), 0, 1);
}

void Cursor::remove(const Record& old)
{
    const std::shared_ptr<ConnectionState> state = d->forWriting();
    d->checkRow(old);
    BoundParams params;
    const QString where = d->identifyRow(old, params);
    // No row found means someone deleted it already: the wish is fulfilled.
    state->runPrepared(state->mainLink(),
                       QStringLiteral("DELETE FROM %1 WHERE %2").arg(d->table.qualifiedName, where), params,
                       d->statementTypes());
}

void Cursor::close() noexcept
{
    if (!d || !d->open)
        return;
    d->open = false;
    if (const std::shared_ptr<ConnectionState> state = d->connection.lock()) {
        if (state->isCursorOpen(d->name, d->generation))
            state->closeCursor(d->name);
    }
}

} // namespace engine
