#include "StoredRow.h"

#include "GuardedChange.h"
#include "ValueCodec.h"

#include <utility>

namespace engine {

namespace {
// The transaction-local setting the marked change sets when it gave back its row.
constexpr QLatin1StringView kMark{"pgteszt.changed_returned"};
constexpr unsigned kXid = 28;   // the type of xmin
}

StoredRow::StoredRow(QString table, QString selectList)
    : m_table(std::move(table)), m_selectList(std::move(selectList))
{
}

StoredRow::StoredRow(QString table, QString selectList, const Record& replaced)
    : StoredRow(std::move(table), std::move(selectList))
{
    m_params.appendText(QByteArray::number(replaced.tableOid), pgtype::Oid);
    m_params.appendText(replaced.ctid, pgtype::Tid);
    m_params.appendText(replaced.xmin, kXid);
    // Moved to another table of the tree: a trigger that rewrote the row where it was and
    // gave back NULL kept it from the change, as before.
    m_replacedGone = QStringLiteral("NOT EXISTS (SELECT FROM %1 WHERE tableoid OPERATOR(pg_catalog.=) $1"
                                    " AND ctid OPERATOR(pg_catalog.=) $2 AND xmin OPERATOR(pg_catalog.=) $3)"
                                    " AND tableoid OPERATOR(pg_catalog.<>) $1 AND ")
                         .arg(m_table);
}

QString StoredRow::marked(const QString& change)
{
    return QStringLiteral("WITH pgteszt_returned AS (%1)"
                          " SELECT pgteszt_returned.*, pg_catalog.set_config('%2', 'yes', true)"
                          " FROM pgteszt_returned")
        .arg(change, kMark);
}

// The rows of this transaction: a row seen whose writer is still in progress is this
// transaction's (another's would not be seen). age() is cheap and lets through every such row
// (with rows of transactions that began later); only those are looked up, by their full id,
// made from the current one and the 32-bit distance to it.
QString StoredRow::written(bool afterMark) const
{
    // Tests of the whole statement, made once: with the row given back, or the version
    // changed still there, nothing is read.
    QString gate = m_replacedGone;
    if (afterMark)
        gate += QStringLiteral("pg_catalog.current_setting('%1', true) IS DISTINCT FROM 'yes' AND ").arg(kMark);
    return QStringLiteral(
               "SELECT %1 FROM %2 WHERE %3"
               "CASE WHEN pg_catalog.age(xmin) OPERATOR(pg_catalog.<=) 0 THEN pg_catalog.pg_xact_status(("
               "pg_catalog.pg_current_xact_id()::pg_catalog.text::pg_catalog.int8"
               " OPERATOR(pg_catalog.+) (((xmin::pg_catalog.text::pg_catalog.int8"
               " OPERATOR(pg_catalog.-) pg_catalog.pg_current_xact_id()::pg_catalog.text::pg_catalog.int8)"
               " OPERATOR(pg_catalog.%) 4294967296 OPERATOR(pg_catalog.+) 6442450944) OPERATOR(pg_catalog.%) 4294967296"
               " OPERATOR(pg_catalog.-) 2147483648))::pg_catalog.text::pg_catalog.xid8)"
               " OPERATOR(pg_catalog.=) 'in progress' END")
        .arg(m_selectList, m_table, gate);
}

QString StoredRow::findAfterMarked() const
{
    return GuardedChange::of(written(true),
                             QStringLiteral("CASE WHEN pg_catalog.current_setting('%1', true) OPERATOR(pg_catalog.=) 'yes'"
                                            " THEN 1 ELSE 0 END")
                                 .arg(kMark));
}

} // namespace engine
