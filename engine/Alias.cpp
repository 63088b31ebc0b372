/*
 * Looks up an alias's parameters by scanning them in file order, ignoring case; the first match
 * wins, and a null result means absent.
 */
#include "Alias.h"

namespace engine {

QString Alias::value(const QString& key) const
{
    for (const auto& [k, v] : params) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v.isNull() ? QStringLiteral("") : v;  // present but empty is not absent
    }
    return {};
}

bool Alias::has(const QString& key) const
{
    for (const auto& param : params) {
        if (param.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace engine
