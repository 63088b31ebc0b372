/*
 * Copies a statement from left to right into a new text, swapping each `:name` marker for its `$n`
 * and collecting the names. SqlLexer::skipNonCode is asked first at every position, so strings,
 * comments and quoted identifiers are copied whole before a colon or a word is looked at. Whatever
 * matches no case is copied one character at a time.
 */
#include "ParamScanner.h"

#include "SqlLexer.h"

namespace engine {

ParamScanner::Result ParamScanner::scan(const QString& sql, bool standardStrings)
{
    Result result;
    result.text.reserve(sql.size());

    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = SqlLexer::skipNonCode(sql, i, standardStrings);
        if (skipped > i) {
            result.text += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        const QChar c = sql.at(i);
        if (c == u':') {
            if (i + 1 < n && sql.at(i + 1) == u':') {
                // A cast: both colons and the type name after them stay as written.
                result.text += QStringLiteral("::");
                i += 2;
                continue;
            }
            // A colon with no letter or underscore after it, as in the slice `[1:2]`, falls
            // through and is copied as it stands.
            if (i + 1 < n && SqlLexer::isIdentStart(sql.at(i + 1))) {
                qsizetype end = i + 2;
                while (end < n && SqlLexer::isIdentPart(sql.at(end)) && sql.at(end) != u'$')
                    ++end;
                const QString name = sql.mid(i + 1, end - i - 1);
                qsizetype index = -1;
                // The first spelling is the one kept: `:Id + :x + :ID` becomes `$1 + $2 + $1` with
                // the names Id and x.
                for (qsizetype k = 0; k < result.names.size(); ++k) {
                    if (result.names.at(k).compare(name, Qt::CaseInsensitive) == 0) {
                        index = k;
                        break;
                    }
                }
                if (index < 0) {
                    result.names.append(name);
                    index = result.names.size() - 1;
                }
                result.text += u'$' + QString::number(index + 1);
                i = end;
                continue;
            }
        }
        if (SqlLexer::isIdentPart(c)) {
            // A whole word at once, so "a$b$" stays an identifier and never opens a
            // dollar quote.
            qsizetype end = i + 1;
            while (end < n && SqlLexer::isIdentPart(sql.at(end)))
                ++end;
            result.text += QStringView(sql).mid(i, end - i);
            i = end;
            continue;
        }
        result.text += c;
        ++i;
    }
    return result;
}

} // namespace engine
