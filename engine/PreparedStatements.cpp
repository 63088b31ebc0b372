#include "PreparedStatements.h"

#include <QRandomGenerator>

namespace engine {

namespace {
// Statements are few (one per kind of change and set of changed columns); past this many,
// something unusual is going on and they simply run unprepared.
constexpr qsizetype kMaxPrepared = 200;
const QLatin1StringView kPlanChanged{"0A000"};   // cached plan must not change result type
const QLatin1StringView kNotPrepared{"26000"};   // prepared statement does not exist
const QLatin1StringView kPreparedTwice{"42P05"}; // prepared statement already exists
}

QByteArray PreparedStatements::nameOf(const QString& sql, const QByteArray& types) const
{
    return m_names.value(std::pair(types, sql));
}

QByteArray PreparedStatements::newName(const QString& sql, const QByteArray& types)
{
    Q_UNUSED(sql);
    Q_UNUSED(types);
    if (m_unnamedOnly || m_names.size() >= kMaxPrepared)
        return {};
    // Names of this login's own: behind a pooler the server session may be one another client
    // (or an earlier login) prepared statements on, under names that must never be taken for
    // these.
    if (m_prefix.isEmpty())
        m_prefix = "pgteszt_" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + '_';
    return m_prefix + QByteArray::number(++m_number);
}

void PreparedStatements::prepared(const QString& sql, const QByteArray& types, const QByteArray& name)
{
    m_names.insert(std::pair(types, sql), name);
}

bool PreparedStatements::forgetStale(const QString& sql, const QByteArray& types, const QString& sqlState)
{
    if (sqlState != kPlanChanged && sqlState != kNotPrepared && sqlState != kPreparedTwice)
        return false;
    const bool known = m_names.remove(std::pair(types, sql)) > 0;
    if (sqlState == kPlanChanged)
        return known;
    // Not the program's doing: the link's server session is not the one it prepared on.
    m_unnamedOnly = true;
    m_names.clear();
    return true;
}

} // namespace engine
