#include "InsertedRow.h"

#include "GuardedChange.h"

#include <utility>

namespace engine {

namespace {
// The transaction-local setting the marked insert sets when it gave back its row.
constexpr QLatin1StringView kMark{"pgteszt.inserted_returned"};
}

InsertedRow::InsertedRow(QString table, QString selectList)
    : m_table(std::move(table)), m_selectList(std::move(selectList))
{
}

QString InsertedRow::marked(const QString& insert)
{
    return QStringLiteral("WITH pgteszt_inserted AS (%1)"
                          " SELECT pgteszt_inserted.*, pg_catalog.set_config('%2', 'yes', true)"
                          " FROM pgteszt_inserted")
        .arg(insert, kMark);
}

// The rows of this transaction: a row seen whose writer is still in progress is this
// transaction's (another's would not be seen). age() is cheap and lets through every such row
// (with rows of transactions that began later); only those are looked up, by their full id,
// made from the current one and the 32-bit distance to it.
QString InsertedRow::written(bool afterMark) const
{
    const QString gate = afterMark ? QStringLiteral("pg_catalog.current_setting('%1', true) IS DISTINCT FROM 'yes' AND ")
                                         .arg(kMark)
                                   : QString();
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

QString InsertedRow::findAfterMarked() const
{
    // The gate is one test for the whole statement: with the row given back, nothing is read.
    return GuardedChange::of(written(true),
                             QStringLiteral("CASE WHEN pg_catalog.current_setting('%1', true) OPERATOR(pg_catalog.=) 'yes'"
                                            " THEN 1 ELSE 0 END")
                                 .arg(kMark));
}

} // namespace engine
