#include "Cursor.h"

#include "CursorImpl.h"
#include "GuardedChange.h"
#include "Savepoint.h"
#include "EngineLog.h"
#include "Status.h"
#include "StatementText.h"
#include "ValueCodec.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

namespace {

// A row of `result`: `valueCount` values from column `firstValue` on and, where
// `identity` is given (the columns of ctid, tableoid and xmin), the row's identity and
// each value's text form as sent.
struct IdentityColumns {
    int ctid = -1;
    int tableOid = -1;
    int xmin = -1;
};

Record recordFrom(const PGresult* result, int row, int firstValue, int valueCount,
                  std::optional<IdentityColumns> identity)
{
    Record record;
    record.values.reserve(valueCount);
    if (identity)
        record.raw.reserve(valueCount);
    for (int column = firstValue; column < firstValue + valueCount; ++column) {
        const bool null = PQgetisnull(result, row, column);
        const char* text = PQgetvalue(result, row, column);
        const int length = PQgetlength(result, row, column);
        record.values.append(null ? QVariant() : ValueCodec::fromText(PQftype(result, column), text, length));
        if (identity)
            record.raw.append(null ? QByteArray() : QByteArray(text, length));
    }
    if (identity) {
        record.ctid = QByteArray(PQgetvalue(result, row, identity->ctid));
        record.tableOid = QByteArray(PQgetvalue(result, row, identity->tableOid)).toUInt();
        record.xmin = QByteArray(PQgetvalue(result, row, identity->xmin));
    }
    return record;
}

constexpr unsigned xidType = 28;   // pg_type.h: the type of xmin

// How far from the end a planned result reads rows by the reversed order (a bounded sort of
// that many rows) rather than by walking the cursor there.
constexpr qint64 kReversedReach = 10000;

// The row-level statements give back "ctid, tableoid, xmin, <columns>".
constexpr IdentityColumns returnedIdentity{0, 1, 2};
constexpr int returnedFirstValue = 3;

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

// Where the row `at` stands in the result of `statement` (with its row identity): its
// number in the statement's own order, the statement run once more.
ConnectionState::Step locateStep(const QString& statement, const BoundParams& bound, const RowIdentity& at)
{
    ConnectionState::Step step{QStringLiteral("SELECT pgteszt_numbered.n FROM (SELECT pgteszt_rows.pgteszt_tableoid, pgteszt_rows.pgteszt_ctid,"
                                              " pg_catalog.row_number() OVER () AS n FROM (%1\n) AS pgteszt_rows)"
                                              " AS pgteszt_numbered WHERE pgteszt_numbered.pgteszt_ctid OPERATOR(pg_catalog.=) $%2"
                                              " AND pgteszt_numbered.pgteszt_tableoid OPERATOR(pg_catalog.=) $%3")
                                   .arg(statement, QString::number(bound.count() + 1), QString::number(bound.count() + 2)),
                               bound, {}};
    step.params.appendText(at.ctid, pgtype::Tid);
    step.params.appendText(QByteArray::number(at.tableOid), pgtype::Oid);
    return step;
}

} // namespace

// ---------------------------------------------------------------- declaring

std::unique_ptr<Cursor::Impl> Cursor::Impl::declare(const std::shared_ptr<ConnectionState>& state,
                                                    const QString& statement,
                                                    const QVector<QVariant>& params,
                                                    const BoundParams& bound,
                                                    const CursorOptions& options,
                                                    const Enclosing& around, std::vector<PgResultPtr>* before)
{
    auto impl = std::make_unique<Impl>();
    impl->connection = state;
    impl->name = state->newCursorName();
    impl->forwardOnly = options.forwardOnly;
    impl->statement = statement;
    impl->params = params;

    PGconn* link = state->readingLink();
    // On one link the cursor outlives the transaction it is declared in (ConnectionState).
    const QString declare = QStringLiteral("DECLARE %1 %2 CURSOR %3FOR ")
                                .arg(QString::fromLatin1(impl->name),
                                     options.forwardOnly ? QStringLiteral("NO SCROLL")
                                                         : QStringLiteral("SCROLL"),
                                     state->sharesOneLink() ? QStringLiteral("WITH HOLD ") : QString());
    using Step = ConnectionState::Step;
    const Step describe{QString::fromLatin1(impl->name), {}, {}, true};
    auto command = [](const char* sql) { return Step{QString::fromLatin1(sql), {}, {}}; };

    // The cursor is declared, with what opens and closes around it, and described in one
    // request. A live request first tries the statement with each row's physical identity
    // added, in a savepoint; where the server refuses that (a join, an aggregate...), the
    // savepoint undoes the try and the result is read-only.
    const std::optional<QString> rewritten = options.live ? StatementText::withRowIdentity(statement) : std::nullopt;
    std::vector<Step> steps = around.before;
    if (rewritten) {
        steps.push_back(command("SAVEPOINT pgteszt_live"));
        steps.push_back(Step{declare + *rewritten, bound, {}});
        steps.push_back(command("RELEASE SAVEPOINT pgteszt_live"));
    } else {
        steps.push_back(Step{declare + statement, bound, {}});
    }
    steps.insert(steps.end(), around.after.begin(), around.after.end());
    steps.push_back(describe);
    // The first screen comes with the cursor: a window shows its rows after one request.
    const Step firstRows{QStringLiteral("FETCH FORWARD %1 FROM %2").arg(options.firstScreen).arg(QString::fromLatin1(impl->name)),
                         {}, {}};
    const bool reading = options.firstScreen > 0;
    if (reading)
        steps.push_back(firstRows);
    bool locating = rewritten && !options.locate.ctid.isEmpty();
    if (locating)
        steps.push_back(locateStep(*rewritten, bound, options.locate));
    ConnectionState::Pipeline done = state->runPipeline(link, steps);
    const std::size_t declaring = around.before.size() + (rewritten ? 1 : 0);
    bool withIdentity = bool(rewritten);
    if (rewritten && done.failed && done.answers.size() == declaring && PQstatus(link) != CONNECTION_BAD) {
        withIdentity = false;
        locating = false;
        std::vector<Step> plain{command("ROLLBACK TO SAVEPOINT pgteszt_live"), command("RELEASE SAVEPOINT pgteszt_live"),
                                Step{declare + statement, bound, {}}};
        plain.insert(plain.end(), around.after.begin(), around.after.end());
        plain.push_back(describe);
        if (reading)
            plain.push_back(firstRows);
        ConnectionState::Pipeline retried = state->runPipeline(link, plain);
        // The answers before the try stand; the retry's follow them as if in one request.
        for (PgResultPtr& answer : retried.answers)
            done.answers.push_back(std::move(answer));
        done.failed = std::move(retried.failed);
        done.synced = retried.synced;
        done.lost = std::move(retried.lost);
        steps.resize(declaring);   // what the answers now stand for: up to the try's savepoint, then the retry
        steps.insert(steps.end(), plain.begin(), plain.end());
    }
    if (done.failed || !done.synced || done.answers.size() != steps.size()) {
        if (before) {
            for (std::size_t i = 0; i < qMin(around.before.size(), done.answers.size()); ++i)
                before->push_back(std::move(done.answers[i]));
        }
        if (done.lost)
            throw *done.lost;
        throw state->errorFor(link, done.failed.get());
    }
    if (around.catalog)
        state->catalog().remember(done.answers.at(*around.catalog).get());
    if (before) {
        for (std::size_t i = 0; i < around.before.size(); ++i)
            before->push_back(std::move(done.answers[i]));
    }
    PgResultPtr place;
    if (locating) {
        place = std::move(done.answers.back());
        done.answers.pop_back();
    }
    PgResultPtr screen;
    if (reading) {
        screen = std::move(done.answers.back());
        done.answers.pop_back();
    }
    const PgResultPtr description = std::move(done.answers.back());
    const PGresult* desc = description.get();
    int visible = PQnfields(desc);
    if (withIdentity && visible >= 3) {
        visible -= 3;
        impl->ctidColumn = visible;
        impl->tableOidColumn = visible + 1;
        impl->xminColumn = visible + 2;
    }

    const QHash<unsigned, TableInfo> tables = impl->describeColumns(*state, desc, visible);

    // Writable exactly when every column is a distinct plain column of one base table
    // and the identity comes from that same table.
    if (withIdentity && visible > 0) {
        const unsigned tableOid = PQftable(desc, impl->ctidColumn);
        bool writable = tableOid != 0 && PQftype(desc, impl->ctidColumn) == pgtype::Tid
                        && PQftype(desc, impl->tableOidColumn) == pgtype::Oid
                        && PQftable(desc, impl->tableOidColumn) == tableOid
                        && PQftype(desc, impl->xminColumn) == xidType
                        && PQftable(desc, impl->xminColumn) == tableOid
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
    if (screen) {
        impl->firstScreen = impl->records(screen.get());
        impl->serverAfterScreen = true;
        if (impl->firstScreen.size() < options.firstScreen)
            impl->total = impl->firstScreen.size();
    }
    if (place && impl->writable && PQntuples(place.get()) == 1)
        impl->located = QByteArray(PQgetvalue(place.get(), 0, 0)).toLongLong() - 1;
    impl->generation = state->readingGeneration();
    qCDebug(lcEngine).noquote() << "cursor" << impl->name << (impl->writable ? "writable" : "read-only")
                                << impl->columns.size() << "columns";
    return impl;
}

QHash<unsigned, TableInfo> Cursor::Impl::describeColumns(ConnectionState& state, const PGresult* desc, int visible)
{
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
        columns.append(column);
    }
    QHash<unsigned, TableInfo> tables = state.tables(tableOids);
    // Known from an earlier result: a column the table no longer has under the name the
    // server gives it now means the table changed since (or an alias): asked afresh.
    bool changed = false;
    for (const Column& column : std::as_const(columns)) {
        const auto table = tables.constFind(column.tableOid);
        if (table != tables.cend() && column.tableColumn > 0
            && table->attributes.value(column.tableColumn).name != column.name) {
            state.forgetTable(column.tableOid);
            changed = true;
        }
    }
    if (changed)
        tables = state.tables(tableOids);
    for (Column& column : columns) {
        const auto table = tables.constFind(column.tableOid);
        if (table == tables.cend())
            continue;
        const auto attribute = table->attributes.constFind(column.tableColumn);
        if (attribute != table->attributes.cend())
            column.required = attribute->notNull && !attribute->hasDefault;
    }
    return tables;
}

std::unique_ptr<Cursor::Impl> Cursor::Impl::heldResult(const std::shared_ptr<ConnectionState>& state,
                                                       const QString& statement, const QVector<QVariant>& params,
                                                       const CursorOptions& options, const PGresult* rows)
{
    auto impl = std::make_unique<Impl>();
    impl->connection = state;
    impl->held = true;
    impl->forwardOnly = options.forwardOnly;
    impl->statement = statement;
    impl->params = params;
    impl->describeColumns(*state, rows, PQnfields(rows));
    impl->firstScreen = impl->records(rows);
    impl->total = impl->firstScreen.size();
    qCDebug(lcEngine).noquote() << "result of" << impl->total.value() << "rows read with the change before it";
    return impl;
}

std::unique_ptr<Cursor::Impl> Cursor::Impl::declareBounded(const std::shared_ptr<ConnectionState>& state,
                                                           const ReadingPlan& plan,
                                                           const QVector<QVariant>& params,
                                                           const BoundParams& bound, int firstScreen,
                                                           Enclosing around, std::vector<PgResultPtr>* before)
{
    // The transaction is repeatable read: the snapshot its first statement takes is the one
    // every later read of this result uses, the cursor's included.
    const std::size_t callers = around.before.size();
    around.before.push_back({plan.forward + QStringLiteral("\nLIMIT %1").arg(firstScreen), bound, {}});
    std::vector<PgResultPtr> answers;
    auto handOver = [&] {
        if (before) {
            for (std::size_t i = 0; i < qMin(callers, answers.size()); ++i)
                before->push_back(std::move(answers[i]));
        }
    };
    std::unique_ptr<Impl> impl;
    try {
        impl = declare(state, plan.forward, params, bound, CursorOptions{}, around, &answers);
    } catch (const EngineError&) {
        handOver();
        throw;
    }
    impl->plan = plan;
    impl->screen = firstScreen;
    impl->firstScreen = impl->records(answers.back().get());
    handOver();
    if (impl->firstScreen.size() < firstScreen)
        impl->total = impl->firstScreen.size();
    return impl;
}

// ---------------------------------------------------------------- helpers

PgResultPtr Cursor::Impl::planQuery(ConnectionState& state, const QString& sql) const
{
    return std::move(state.runInSavepoint(state.readingLink(), "pgteszt_plan", {{sql, BoundParams(params), {}}}).front());
}

std::optional<QVector<Record>> Cursor::Impl::plannedRows(ConnectionState& state, qint64 first, int count)
{
    const qint64 screen = firstScreen.size();
    if (first < screen && (first + count <= screen || (total && *total == screen)))
        return firstScreen.mid(first, count);
    if (!plan)
        return std::nullopt;
    if (total && first >= *total)
        return QVector<Record>{};
    if (total && first >= *total - lastScreen.size())
        return lastScreen.mid(first - (*total - lastScreen.size()), count);
    if (!total || *total - first > kReversedReach)
        return std::nullopt;
    // Near the end: the rows from the end backwards, in the reversed order, bounded.
    const qint64 end = qMin(*total, first + count);
    const PgResultPtr result = planQuery(
        state, plan->reversed + QStringLiteral("\nLIMIT %1 OFFSET %2").arg(end - first).arg(*total - end));
    QVector<Record> rows = records(result.get());
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::shared_ptr<ConnectionState> Cursor::Impl::connected() const
{
    std::shared_ptr<ConnectionState> state = connection.lock();
    if (!state) {
        throw EngineError(status::ConnectionClosed,
                          QStringLiteral("The database connection of this result is closed"));
    }
    state->checkUsable();
    return state;
}

std::shared_ptr<ConnectionState> Cursor::Impl::forReading()
{
    std::shared_ptr<ConnectionState> state = connected();
    if (held && open)
        return state;   // no transaction of the reading link holds its rows
    if (open && state->wasRested(name))
        reopen(state);
    if (!open || !state->isCursorOpen(name, generation)) {
        throw EngineError(status::ResultClosed,
                          open ? QStringLiteral("The result is no longer available: an error on the "
                                                "server, or a result opened after it, ended it")
                               : QStringLiteral("The result is closed"));
    }
    return state;
}

std::shared_ptr<ConnectionState> Cursor::Impl::forWriting() const
{
    std::shared_ptr<ConnectionState> state = connected();
    if (!open)
        throw EngineError(status::ResultClosed, QStringLiteral("The result is closed"));
    if (!writable) {
        throw EngineError(status::NotWritable,
                          QStringLiteral("The result is read-only: its rows cannot be changed"));
    }
    return state;
}

PgResultPtr Cursor::Impl::readingCommand(ConnectionState& state, const QByteArrayList& statements)
{
    state.checkUsable();
    serverAfterScreen = false;   // the server's cursor moves
    PGconn* link = state.readingLink();
    std::vector<ConnectionState::Step> steps;
    for (const QByteArray& statement : statements)
        steps.push_back({QString::fromLatin1(statement), {}, {}});
    try {
        // Sent with its savepoint in one request. Outside a transaction (a held cursor on one
        // link) the statements are a transaction of their own: their failure touches nothing else.
        if (PQtransactionStatus(link) != PQTRANS_IDLE)
            return std::move(state.runInSavepoint(link, "pgteszt_read", steps).back());
        ConnectionState::Pipeline done = state.runPipeline(link, steps);
        if (!done.failed && done.synced && done.answers.size() == steps.size())
            return std::move(done.answers.back());
        if (done.lost)
            throw *done.lost;
        throw state.errorFor(link, done.failed.get());
    } catch (const EngineError& error) {
        if (error.connectionLost())
            state.abandonReading();
        else
            state.closeCursor(name);   // this result is over; the others read on
        throw;
    }
}

QVector<Record> Cursor::Impl::records(const PGresult* result) const
{
    QVector<Record> rows;
    const int count = PQntuples(result);
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        rows.append(recordFrom(result, row, 0, int(columns.size()),
                               writable ? std::optional(IdentityColumns{ctidColumn, tableOidColumn, xminColumn})
                                        : std::nullopt));
    }
    return rows;
}

QString Cursor::Impl::selectList() const
{
    QStringList names{QStringLiteral("ctid"), QStringLiteral("tableoid"), QStringLiteral("xmin")};
    for (const TableInfo::Attribute& attribute : attributes)
        names << StatementText::quoteIdent(attribute.name);
    return names.join(QStringLiteral(", "));
}

QByteArray Cursor::Impl::statementTypes() const
{
    // Asked at every change; the columns do not change once the cursor is declared.
    if (typesKey.isEmpty()) {
        typesKey = QByteArray::number(table.relkind ? columns.value(0).tableOid : 0);
        for (const Column& column : columns)
            typesKey += ' ' + QByteArray::number(column.typeOid);
    }
    return typesKey;
}

void Cursor::Impl::checkValues(const QVector<QVariant>& values) const
{
    if (values.size() != columns.size()) {
        throw EngineError(status::InvalidValue,
                          QStringLiteral("%1 values given for a row of %2 columns").arg(values.size()).arg(columns.size()));
    }
}

void Cursor::Impl::checkRow(const Record& row) const
{
    if (row.ctid.isEmpty() || row.xmin.isEmpty() || row.tableOid == 0 || row.values.size() != columns.size()
        || row.raw.size() != columns.size()) {
        throw EngineError(status::InvalidValue,
                          QStringLiteral("The row was not read from this result"));
    }
}

void Cursor::Impl::servedAside(qint64 first, int count, qsizetype got)
{
    position = first + got;
    displaced = true;
    if (got < count) {
        total = position;
        atEnd = true;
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

std::optional<qint64> Cursor::located() const
{
    return d->located;
}

bool Cursor::isOpen() const
{
    return d->open;
}

bool Cursor::rested() const
{
    const std::shared_ptr<ConnectionState> state = d->connection.lock();
    return d->open && state && state->wasRested(d->name);
}

QVector<Record> Cursor::fetch(int count)
{
    const std::shared_ptr<ConnectionState> state = d->forReading();
    if (count <= 0 || d->atEnd)
        return {};
    if (d->held) {
        QVector<Record> rows = d->firstScreen.mid(d->position, count);
        d->position += rows.size();
        d->atEnd = rows.size() < count;
        return rows;
    }
    if (!d->plan && d->serverAfterScreen && !d->displaced && d->position < d->firstScreen.size()) {
        // The rows read with the cursor, then on from right after them, where the server's
        // cursor stands (a forward-only one cannot go back).
        QVector<Record> rows = d->firstScreen.mid(d->position, count);
        d->position += rows.size();
        if (rows.size() < count) {
            if (d->total && d->position >= *d->total)
                d->atEnd = true;
            else
                rows += fetch(count - int(rows.size()));
        }
        return rows;
    }
    if (std::optional<QVector<Record>> rows = d->plannedRows(*state, d->position, count)) {
        d->servedAside(d->position, count, rows->size());
        return *rows;
    }
    d->serverAfterScreen = false;
    // Back onto the row before `position` first, in the same request, when the server's
    // cursor is elsewhere.
    const QByteArray fetching = "FETCH FORWARD " + QByteArray::number(count) + " FROM " + d->name;
    const bool jumping = d->displaced;
    const PgResultPtr result = d->readingCommand(
        *state, jumping ? QByteArrayList{"MOVE ABSOLUTE " + QByteArray::number(d->position) + " IN " + d->name, fetching}
                        : QByteArrayList{fetching});
    d->displaced = false;
    QVector<Record> rows = d->records(result.get());
    if (rows.size() < count) {
        // Nothing after a jump may mean the jump went past the end: then the end is unknown.
        if (!jumping || !rows.isEmpty() || d->position == 0 || d->total)
            d->total = d->total.value_or(d->position + rows.size());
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
    if (d->held && (!d->forwardOnly || first >= d->position)) {
        d->position = first;
        d->atEnd = false;
        return fetch(count);
    }
    if (d->forwardOnly) {
        if (d->serverAfterScreen && first >= d->position) {
            // Within the rows read with the cursor, or on from where the server's cursor stands.
            if (first < d->firstScreen.size()) {
                d->position = first;
                return fetch(count);
            }
            d->position = d->firstScreen.size();
        }
        if (first < d->position) {
            throw EngineError(status::NotScrollable,
                              QStringLiteral("The result is forward-only: it cannot go back to row %1")
                                  .arg(first + 1));
        }
        if (first > d->position) {
            const qint64 skip = first - d->position;
            const PgResultPtr moved = d->readingCommand(
                *state, {"MOVE FORWARD " + QByteArray::number(skip) + " IN " + d->name});
            const qint64 skipped = commandCount(moved.get());
            d->position += skipped;
            if (skipped < skip) {
                d->total = d->position;
                d->atEnd = true;
                return {};
            }
        }
    } else if (std::optional<QVector<Record>> rows = d->plannedRows(*state, first, count)) {
        d->servedAside(first, count, rows->size());
        return *rows;
    } else if (first != d->position || d->atEnd || d->displaced) {
        // Onto row `first` (counted from 1) and the rows after it, in one request.
        d->position = first;
        d->displaced = true;
        d->atEnd = false;
    }
    return fetch(count);
}

void Cursor::Impl::settleCount()
{
    if (!counting || !counting->answered)
        return;
    if (counting->total && !total)
        total = counting->total;
    if (counting->failure && !total)
        countFailure = std::move(counting->failure);
    counting.reset();
}

std::optional<QVector<Record>> Cursor::readLast(qint64 rowsKnown)
{
    const std::shared_ptr<ConnectionState> state = d->forReading();
    d->settleCount();
    if (!d->plan || d->total || d->counting)
        return std::nullopt;
    d->countFailure.reset();
    const qint64 reach = d->screen + std::clamp<qint64>(rowsKnown, 0, kReadBackAtMost);
    auto counting = std::make_shared<Impl::CountBehind>();
    std::weak_ptr<Impl::CountBehind> told = counting;
    std::function<void()> listener = d->countListener;
    // The last screen, then the count (the server may run it in parallel) on the same
    // snapshot, in one request: the rows are shown while the count is still being made.
    std::vector<PgResultPtr> ahead = state->runAhead(
        "pgteszt_plan",
        {{d->plan->reversed + QStringLiteral("\nLIMIT %1").arg(reach), BoundParams(d->params), {}},
         {d->plan->counting, BoundParams(d->params), {}}},
        1, [told, listener](std::vector<PgResultPtr> answers, std::optional<EngineError> failure) {
            const std::shared_ptr<Impl::CountBehind> count = told.lock();
            if (!count)
                return;
            count->answered = true;
            if (failure)
                count->failure = std::move(failure);
            else if (!answers.empty() && PQntuples(answers.front().get()) == 1)
                count->total = QByteArray(PQgetvalue(answers.front().get(), 0, 0)).toLongLong();
            if (listener && QCoreApplication::instance())
                QMetaObject::invokeMethod(QCoreApplication::instance(), listener, Qt::QueuedConnection);
        });
    QVector<Record> rows = d->records(ahead.front().get());
    std::reverse(rows.begin(), rows.end());
    d->counting = counting;
    if (rows.size() < reach) {
        d->total = rows.size();   // fewer than asked for: these are all
        // The count is not needed: when it still runs, the server is asked to stop it.
        d->counting.reset();
        state->cancelBehind();
    }
    d->settleCount();              // the count may have come with the rows
    // A screen of them stands for the end; the rows before it are read by position.
    if (rows.size() > d->screen)
        rows.remove(0, rows.size() - d->screen);
    d->lastScreen = rows;
    return rows;
}

std::optional<qint64> Cursor::knownRowCount()
{
    // A count sent behind whose answer is there already is read now, without waiting.
    if (d->counting && !d->counting->answered) {
        if (const std::shared_ptr<ConnectionState> state = d->connection.lock(); state && !state->isBroken())
            state->collectBehind(false);
    }
    d->settleCount();
    return d->total;
}

bool Cursor::counting() const
{
    return d->counting && !d->counting->answered;
}

void Cursor::onCounted(std::function<void()> listener)
{
    d->countListener = std::move(listener);
}

qint64 Cursor::rowCount()
{
    const std::shared_ptr<ConnectionState> state = d->forReading();
    if (d->counting && !d->counting->answered)
        state->collectBehind();
    d->settleCount();
    if (d->countFailure && !d->total) {
        const EngineError failure = std::move(*d->countFailure);
        d->countFailure.reset();
        throw failure;   // once: the next call counts again
    }
    if (d->total)
        return *d->total;
    if (d->plan) {
        // A count the server may run in parallel, on the cursor's snapshot, and with it the
        // last screen (the count is asked for to go to the end): one round trip for both.
        const std::vector<PgResultPtr> answers = state->runInSavepoint(
            state->readingLink(), "pgteszt_plan",
            {{d->plan->reversed + QStringLiteral("\nLIMIT %1").arg(d->screen), BoundParams(d->params), {}},
             {d->plan->counting, BoundParams(d->params), {}}});
        d->total = QByteArray(PQgetvalue(answers.back().get(), 0, 0)).toLongLong();
        d->lastScreen = d->records(answers.front().get());
        std::reverse(d->lastScreen.begin(), d->lastScreen.end());
        return *d->total;
    }
    if (!d->forwardOnly) {
        // Count on the server by moving over every row, then come back.
        const PgResultPtr moved = d->readingCommand(
            *state, {"MOVE ABSOLUTE 0 IN " + d->name, "MOVE FORWARD ALL IN " + d->name});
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
    std::optional<Savepoint> savepoint;
    if (PQtransactionStatus(link) != PQTRANS_IDLE)   // outside one, the count stands alone
        savepoint.emplace(*state, link, "pgteszt_count");
    const PgResultPtr counted = state->run(
        link, QStringLiteral("SELECT pg_catalog.count(*) FROM (%1\n) AS pgteszt_count").arg(d->statement),
        BoundParams(d->params));
    const qint64 total = QByteArray(PQgetvalue(counted.get(), 0, 0)).toLongLong();
    if (savepoint)
        savepoint->release();
    return total;
}

std::optional<Record> Cursor::Impl::find(ConnectionState& state, const Record& row) const
{
    BoundParams params;
    const PgResultPtr result = state.runPrepared(
        state.mainLink(),
        QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(selectList(), table.qualifiedName, sameVersion(row, params)),
        params, statementTypes());
    if (PQntuples(result.get()) == 0)
        return std::nullopt;
    return recordFrom(result.get(), 0, returnedFirstValue, int(columns.size()), returnedIdentity);
}

std::optional<Record> Cursor::reread(const Record& row)
{
    const std::shared_ptr<ConnectionState> state = d->forWriting();
    d->checkRow(row);
    return d->find(*state, row);
}

namespace {

// The old value of a column in a WHERE clause, null-safe, against the value as the server
// sent it, read back as the column's own type (the parameter carries it). A type without
// an equality of its own is compared in its text form, both sides through the same cast.
QString sameAsOld(const Column& column, const QString& name, int param)
{
    if (column.kind == FieldKind::Unknown)
        return QStringLiteral("%1::pg_catalog.text IS NOT DISTINCT FROM $%2::pg_catalog.text").arg(name).arg(param);
    return QStringLiteral("%1 IS NOT DISTINCT FROM $%2").arg(name).arg(param);
}

} // namespace

QString Cursor::Impl::sameVersion(const Record& old, BoundParams& params) const
{
    QStringList conditions;
    auto same = [&](const char* column, const QByteArray& value, unsigned type) {
        params.appendText(value, type);
        conditions << QStringLiteral("%1 OPERATOR(pg_catalog.=) $%2").arg(QLatin1String(column)).arg(params.count());
    };
    same("tableoid", QByteArray::number(old.tableOid), pgtype::Oid);
    same("ctid", old.ctid, pgtype::Tid);
    same("xmin", old.xmin, xidType);
    return conditions.join(QStringLiteral(" AND "));
}

QString Cursor::Impl::identifyRow(const Record& old, BoundParams& params) const
{
    QStringList conditions{sameVersion(old, params)};
    for (qsizetype i = 0; i < columns.size(); ++i) {
        params.appendText(old.raw.at(i), columns.at(i).typeOid);
        conditions << sameAsOld(columns.at(i), StatementText::quoteIdent(attributes.at(i).name),
                                params.count());
    }
    return conditions.join(QStringLiteral(" AND "));
}

PgResultPtr Cursor::Impl::write(ConnectionState& state, const QString& sql, const BoundParams& params,
                                Cursor::Around* around, const StoredRow* stored)
{
    // Only a table with child tables can hold a row its change gave back nothing for: for the
    // others the search is a statement in vain.
    const StoredRow* elsewhere = table.hasChildren ? stored : nullptr;
    PgResultPtr result = writeOnce(state, sql, params, around, elsewhere);
    if (!result && stored && !elsewhere) {
        // Child tables made since the table was looked up, and a trigger that stores the row
        // in one, make the change look refused: once more with the search before saying so.
        result = writeOnce(state, sql, params, around, stored);
        if (result) {
            table.hasChildren = true;
            state.forgetTable(columns.value(0).tableOid);   // looked up afresh by the next result
        }
    }
    return result;
}

PgResultPtr Cursor::Impl::writeOnce(ConnectionState& state, const QString& sql, const BoundParams& params,
                                    Cursor::Around* around, const StoredRow* stored) const
{
    // A rule may turn the change into other statements, which cannot stand in a WITH clause.
    if (PQtransactionStatus(state.mainLink()) == PQTRANS_IDLE && !table.hasRules)
        return writeAtOnce(state, sql, params, around, stored);
    return writeStepwise(state, sql, params, around, stored);
}

PgResultPtr Cursor::Impl::writeAtOnce(ConnectionState& state, const QString& sql, const BoundParams& params,
                                      Cursor::Around* around, const StoredRow* stored) const
{
    std::vector<ConnectionState::Step> steps;
    if (stored) {
        // The change gives back at most its one row here (the row's identity, no rules); the
        // guard goes with the search for the row a trigger stored in a child table instead.
        steps.push_back({StoredRow::marked(sql), params, statementTypes()});
        steps.push_back({stored->findAfterMarked(), stored->params(), statementTypes()});
    } else {
        steps.push_back({GuardedChange::of(sql), params, statementTypes()});
    }
    const bool looking = around && !around->rows.isEmpty();
    if (looking)
        steps.push_back(lookAround(*around));
    GuardedChange::Outcome outcome = GuardedChange::runAtOnce(state, steps);
    if (outcome.changed && stored) {
        PgResultPtr found = std::move(outcome.with.front());
        outcome.with.erase(outcome.with.begin());
        if (PQntuples(outcome.changed.get()) == 0)
            outcome.changed = std::move(found);
    }
    if (outcome.changed && looking)
        markStillStored(outcome.with.front().get(), *around);
    return std::move(outcome.changed);
}

PgResultPtr Cursor::Impl::writeStepwise(ConnectionState& state, const QString& sql, const BoundParams& params,
                                        Cursor::Around* around, const StoredRow* stored) const
{
    PGconn* link = state.mainLink();
    // In a transaction of its own (or a savepoint of the user's), so that what stays is
    // decided here: the change is kept exactly when the server gives back the one row.
    const bool own = PQtransactionStatus(link) == PQTRANS_IDLE;
    const QByteArray undo = own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT pgteszt_write; RELEASE SAVEPOINT pgteszt_write";
    PgResultPtr result;
    for (int attempt = 0; !result; ++attempt) {
        try {
            result = state.runPreparedAfter(link, own ? "BEGIN" : "SAVEPOINT pgteszt_write", sql, params,
                                            statementTypes());
        } catch (const EngineError& error) {
            // A link lost here took the unfinished change with it.
            if (error.connectionLost())
                throw;
            state.tryCommand(link, undo);
            // Prepared before the table changed: prepared afresh once.
            if (!error.staleStatement() || attempt > 0)
                throw;
        }
    }
    // Inside the caller's transaction, rows it wrote before could pass for the one stored now.
    if (stored && own && PQntuples(result.get()) == 0) {
        try {
            result = state.runPrepared(link, stored->written(), stored->params(), statementTypes());   // in a child table?
        } catch (const EngineError& error) {
            if (!error.connectionLost())
                state.tryCommand(link, undo);
            throw;
        }
    }
    if (PQntuples(result.get()) != 1) {
        state.runCommand(link, undo);
        return nullptr;
    }
    const QByteArray finishing = own ? "COMMIT" : "RELEASE SAVEPOINT pgteszt_write";
    try {
        if (around && !around->rows.isEmpty())
            finishLooking(state, finishing, *around);
        else
            state.runCommand(link, finishing);
    } catch (const EngineError& error) {
        if (!error.connectionLost()) {
            // Refused at commit (a deferred constraint): nothing was stored. Failed before it
            // (preparing the look): undone here, so nothing is stored either.
            state.tryCommand(link, undo);
            throw;
        }
        if (!own)
            throw;
        throw GuardedChange::outcomeUnknown();
    }
    return result;
}

ConnectionState::Step Cursor::Impl::lookAround(const Around& around) const
{
    // The physical ids as one array: a tid scan finds each of them, however big the table.
    QByteArray ids;
    ids.reserve(around.rows.size() * 12 + 2);
    ids += '{';
    for (const Record& row : around.rows) {
        if (row.ctid.isEmpty())
            continue;   // not a row read from this result: never found
        if (ids.size() > 1)
            ids += ',';
        ids += '"';
        ids += row.ctid;
        ids += '"';
    }
    ids += '}';
    ConnectionState::Step step;
    step.sql = QStringLiteral("SELECT tableoid, ctid, xmin FROM %1 WHERE ctid OPERATOR(pg_catalog.=) ANY ($1)")
                   .arg(table.qualifiedName);
    step.params.appendText(ids, pgtype::TidArray);
    step.types = statementTypes();
    return step;
}

void Cursor::Impl::markStillStored(const PGresult* found, Around& around)
{
    // The rows by physical id, sorted (a screenful: no hash needed). A child table of an
    // inheritance tree may hold the same ctid.
    using Id = std::pair<std::string_view, qsizetype>;
    std::vector<Id> byId;
    byId.reserve(around.rows.size());
    for (qsizetype i = 0; i < around.rows.size(); ++i) {
        const QByteArray& ctid = around.rows.at(i).ctid;
        if (!ctid.isEmpty())
            byId.emplace_back(std::string_view(ctid.constData(), ctid.size()), i);
    }
    std::sort(byId.begin(), byId.end());
    // The table tells rows with the same ctid apart, the version a changed row from the one read.
    around.stillStored.fill(false, around.rows.size());
    for (int i = 0; i < PQntuples(found); ++i) {
        const std::string_view ctid(PQgetvalue(found, i, 1), PQgetlength(found, i, 1));
        const unsigned tableOid = QByteArray::fromRawData(PQgetvalue(found, i, 0), PQgetlength(found, i, 0)).toUInt();
        const QByteArrayView xmin(PQgetvalue(found, i, 2), PQgetlength(found, i, 2));
        auto it = std::lower_bound(byId.cbegin(), byId.cend(), ctid,
                                   [](const Id& id, std::string_view key) { return id.first < key; });
        for (; it != byId.cend() && it->first == ctid; ++it) {
            const Record& row = around.rows.at(it->second);
            if (row.tableOid == tableOid && row.xmin == xmin)
                around.stillStored[it->second] = true;
        }
    }
}

void Cursor::Impl::finishLooking(ConnectionState& state, const QByteArray& finishing, Around& around) const
{
    const ConnectionState::Step look = lookAround(around);
    bool finished = false;
    PgResultPtr result;
    try {
        result = state.runPreparedAfter(state.mainLink(), finishing, look.sql, look.params, look.types, &finished);
    } catch (const EngineError&) {
        if (!finished)
            throw;
        return;   // kept; only the look failed, and what it would have told stays unknown
    }
    markStillStored(result.get(), around);
}

Record Cursor::modify(const Record& old, const QVector<QVariant>& values, Around* around)
{
    const std::shared_ptr<ConnectionState> state = d->forWriting();
    d->checkRow(old);
    d->checkValues(values);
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
    const StoredRow stored(d->table.qualifiedName, d->selectList(), old);
    const PgResultPtr result = d->write(
        *state,
        QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
            .arg(d->table.qualifiedName, assignments.join(QStringLiteral(", ")), where, d->selectList()),
        params, around, &stored);
    if (!result) {
        // Still there as read: the table's row-level security policy or a trigger of it
        // refused the change. Otherwise someone else changed or deleted the row.
        if (d->find(*state, old)) {
            throw EngineError(status::WriteRefused,
                              QStringLiteral("The record was not changed: the table's row-level security "
                                             "policy or one of its triggers kept it as it was"));
        }
        throw EngineError(status::RecordChanged,
                          QStringLiteral("The record was changed or deleted by another user since it was read"));
    }
    return recordFrom(result.get(), 0, returnedFirstValue, int(d->columns.size()), returnedIdentity);
}

Record Cursor::insert(const QVector<QVariant>& values, Around* around)
{
    const std::shared_ptr<ConnectionState> state = d->forWriting();
    d->checkValues(values);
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
    const StoredRow stored(d->table.qualifiedName, d->selectList());
    const PgResultPtr result = d->write(
        *state, QStringLiteral("INSERT INTO %1 %2 RETURNING %3").arg(d->table.qualifiedName, target, d->selectList()),
        params, around, &stored);
    if (!result) {
        // A trigger or rule took the row out of the table (and its child tables) or dropped
        // it; all it did was undone.
        throw EngineError(status::WriteRefused,
                          QStringLiteral("The new record was not stored: a trigger or rule of the table did "
                                         "not keep it in the table, so nothing was written"));
    }
    return recordFrom(result.get(), 0, returnedFirstValue, int(d->columns.size()), returnedIdentity);
}

bool Cursor::remove(const Record& old, Around* around)
{
    const std::shared_ptr<ConnectionState> state = d->forWriting();
    d->checkRow(old);
    BoundParams params;
    const QString where = d->identifyRow(old, params);
    const PgResultPtr result = d->write(
        *state, QStringLiteral("DELETE FROM %1 WHERE %2 RETURNING ctid").arg(d->table.qualifiedName, where), params,
        around);
    if (result)
        return true;
    // Nothing deleted: a row still there as read was kept by the table's row-level
    // security policy or a trigger. Otherwise it is gone (or changed) already.
    if (d->find(*state, old)) {
        throw EngineError(status::WriteRefused,
                          QStringLiteral("The record was not deleted: the table's row-level security policy "
                                         "or one of its triggers kept it in the table"));
    }
    return false;
}

bool Cursor::holdRows() noexcept
{
    if (!d->open || d->held)
        return d->open;
    if (d->writable || !d->total || d->firstScreen.size() != *d->total)
        return false;
    const std::shared_ptr<ConnectionState> state = d->connection.lock();
    if (!state || state->isBroken() || !state->isCursorOpen(d->name, d->generation))
        return false;
    state->closeCursor(d->name);
    d->held = true;
    return true;
}

void Cursor::close() noexcept
{
    if (!d || !d->open)
        return;
    d->open = false;
    if (const std::shared_ptr<ConnectionState> state = d->connection.lock()) {
        if (d->counting && !d->counting->answered) {
            // A count nobody will see, nor be told of: the close need not wait for it.
            d->counting.reset();
            state->cancelBehind();
        }
        if (state->isCursorOpen(d->name, d->generation))
            state->closeCursor(d->name);
        else
            state->forgetRested(d->name);
    }
}

} // namespace engine
