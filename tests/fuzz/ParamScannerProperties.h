#pragma once

// What every scan of the `:name` marker scanner must hold, whatever the text: distinct
// names that are names, each used as its $n, no more markers than colons, and a text
// without any colon left exactly as it was. Checked by the fuzz target and by
// ParamScannerTest's random statements.

#include "engine/ParamScanner.h"
#include "engine/SqlLexer.h"

#include <QString>

// What is wrong with `result`, the scan of `sql`, or an empty string.
inline QString paramScanFault(const QString& sql, const engine::ParamScanner::Result& result)
{
    if (!sql.contains(u':') && result.text != sql)
        return QStringLiteral("a text without a colon changed");
    if (result.names.size() > sql.count(u':'))
        return QStringLiteral("more markers than colons");
    for (qsizetype i = 0; i < result.names.size(); ++i) {
        const QString& name = result.names.at(i);
        if (name.isEmpty() || !engine::SqlLexer::isIdentStart(name.front()))
            return QStringLiteral("marker %1 is no name: '%2'").arg(i + 1).arg(name);
        for (qsizetype k = 0; k < i; ++k)
            if (result.names.at(k).compare(name, Qt::CaseInsensitive) == 0)
                return QStringLiteral("the name %1 is numbered twice").arg(name);
        if (!result.text.contains(u'$' + QString::number(i + 1)))
            return QStringLiteral("$%1 is not in the text").arg(i + 1);
    }
    return {};
}
