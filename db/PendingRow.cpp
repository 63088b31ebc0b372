/*
 * Keeps two copies of a row's values, so that comparing them shows whether anything was changed.
 */
#include "PendingRow.h"

void PendingRow::begin(const QVector<QVariant>& values)
{
    m_read = values;
    m_typed = values;
}

void PendingRow::clear()
{
    m_read.clear();
    m_typed.clear();
}

bool PendingRow::sameValue(const QVariant& a, const QVariant& b)
{
    // Nulls are settled before ==, which could tell nulls of different types apart.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

bool PendingRow::sameValues(const QVector<QVariant>& a, const QVector<QVariant>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i]))
            return false;
    return true;
}
