/*
 * Remembers table descriptions by oid, and answers about plans by key, so that repeated questions
 * need no request. A caller asks known() first, sends lookup() with lookupParams() for the oids
 * reported missing, and passes the answer to remember(), which stores it for the next known().
 */
#include "TableCatalog.h"

#include <QStringList>

namespace engine {

// Appends to `missing` without clearing it; an unknown oid listed twice in `oids` is added twice.
QHash<unsigned, TableInfo> TableCatalog::known(const QList<unsigned>& oids, QList<unsigned>& missing) const
{
    QHash<unsigned, TableInfo> found;
    for (unsigned oid : oids) {
        const auto table = m_tables.constFind(oid);
        if (table == m_tables.cend())
            missing.append(oid);
        else
            found.insert(oid, *table);
    }
    return found;
}

// nullopt means no answer is stored, which differs from a stored false.
std::optional<bool> TableCatalog::planAllowed(const QString& key) const
{
    const auto known = m_plans.constFind(key);
    return known == m_plans.cend() ? std::nullopt : std::optional<bool>(*known);
}

namespace {
// remember() reads these columns by position, so the order here and the indexes there must change
// together. The LEFT JOIN keeps a relation that has no columns: it gives one row with a null
// attnum.
QString lookupWhere(const QString& where)
{
    return QStringLiteral(
        "SELECT c.oid, c.relkind,"
        " pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname),"
        " a.attnum, a.attname, a.attnotnull,"
        " a.atthasdef OR a.attidentity <> '' OR a.attgenerated <> '', a.attgenerated <> '',"
        " c.relhasrules, c.relhassubclass"
        " FROM pg_catalog.pg_class c"
        " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
        " LEFT JOIN pg_catalog.pg_attribute a"
        "   ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
        " WHERE ") + where;
}
}

QString TableCatalog::lookup()
{
    return lookupWhere(QStringLiteral("c.oid = ANY ($1::pg_catalog.oid[])"));
}

QString TableCatalog::lookupByName()
{
    // to_regclass gives null for a name it cannot find, so the answer then has no rows instead of
    // an error.
    return lookupWhere(QStringLiteral("c.oid = pg_catalog.to_regclass($1::pg_catalog.text)"));
}

BoundParams TableCatalog::lookupParams(const QList<unsigned>& oids)
{
    QStringList list;
    for (unsigned oid : oids)
        list << QString::number(oid);
    BoundParams params;
    // An array literal such as {16384,16385}; an empty list gives {}, which matches no table.
    params.append(QStringLiteral("{%1}").arg(list.join(u',')));
    return params;
}

QHash<unsigned, TableInfo> TableCatalog::remember(const PGresult* answer)
{
    QHash<unsigned, TableInfo> found;
    const int rows = PQntuples(answer);
    for (int row = 0; row < rows; ++row) {
        auto text = [&](int column) { return QString::fromUtf8(PQgetvalue(answer, row, column)); };
        auto flag = [&](int column) { return PQgetvalue(answer, row, column)[0] == 't'; };
        // There is one row per column, so the first row of a table creates its entry and later
        // rows add to it. The table's own values repeat in each row.
        TableInfo& table = found[text(0).toUInt()];
        table.relkind = PQgetvalue(answer, row, 1)[0];
        table.qualifiedName = text(2);
        table.hasRules = flag(8);
        table.hasChildren = flag(9);
        if (PQgetisnull(answer, row, 3))
            continue;
        TableInfo::Attribute& attribute = table.attributes[text(3).toInt()];
        attribute.name = text(4);
        attribute.notNull = flag(5);
        attribute.hasDefault = flag(6);
        attribute.generated = flag(7);
    }
    // Stored only once complete, replacing the whole earlier entry, so columns since dropped do
    // not linger. An oid the answer lacks is not stored and stays missing.
    for (auto table = found.cbegin(); table != found.cend(); ++table)
        m_tables.insert(table.key(), table.value());
    return found;
}

} // namespace engine
