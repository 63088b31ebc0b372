#include "StatementText.h"

#include "SqlLexer.h"

namespace engine {

namespace {

bool isComment(const QString& sql, qsizetype pos)
{
    return pos + 1 < sql.size()
           && ((sql.at(pos) == u'-' && sql.at(pos + 1) == u'-')
               || (sql.at(pos) == u'/' && sql.at(pos + 1) == u'*'));
}

// The word starting at `pos` (letters, digits, _, $), or an empty view.
QStringView wordAt(const QString& sql, qsizetype pos)
{
    qsizetype end = pos;
    while (end < sql.size() && SqlLexer::isIdentPart(sql.at(end)))
        ++end;
    return QStringView(sql).mid(pos, end - pos);
}

bool is(QStringView word, const char* keyword)
{
    return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

} // namespace

QString StatementText::withoutTrailingSemicolon(const QString& sql)
{
    qsizetype codeEnd = 0;  // just after the last character of code that is not ';'
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const qsizetype skipped = SqlLexer::skipNonCode(sql, i);
        if (skipped > i) {
            if (!isComment(sql, i))
                codeEnd = skipped;
            i = skipped;
            continue;
        }
        const QChar c = sql.at(i);
        if (SqlLexer::isIdentPart(c)) {
            i += wordAt(sql, i).size();
            codeEnd = i;
            continue;
        }
        ++i;
        if (!c.isSpace() && c != u';')
            codeEnd = i;
    }
    return sql.left(codeEnd);
}

std::optional<QString> StatementText::withRowIdentity(const QString& sql)
{
    qsizetype i = SqlLexer::skipBlanksAndComments(sql, 0);
    if (!is(wordAt(sql, i), "SELECT"))
        return std::nullopt;
    i += 6;
    const qsizetype afterSelect = SqlLexer::skipBlanksAndComments(sql, i);
    if (is(wordAt(sql, afterSelect), "DISTINCT"))
        return std::nullopt;

    // The first keyword at the top level that ends the select list must be FROM.
    static const char* const listEnders[] = {"INTO", "UNION", "INTERSECT", "EXCEPT", "WHERE",
                                             "GROUP", "HAVING", "WINDOW", "ORDER", "LIMIT",
                                             "OFFSET", "FETCH", "FOR"};
    int depth = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const qsizetype skipped = SqlLexer::skipNonCode(sql, i);
        if (skipped > i) {
            i = skipped;
            continue;
        }
        const QChar c = sql.at(i);
        if (SqlLexer::isIdentPart(c)) {
            const QStringView word = wordAt(sql, i);
            if (depth == 0) {
                if (is(word, "FROM")) {
                    QString rewritten = sql;
                    rewritten.insert(i, QStringLiteral(", ctid AS pgteszt_ctid, tableoid AS pgteszt_tableoid "));
                    return rewritten;
                }
                for (const char* ender : listEnders) {
                    if (is(word, ender))
                        return std::nullopt;
                }
            }
            i += word.size();
            continue;
        }
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            --depth;
        else if (c == u';')
            return std::nullopt;
        ++i;
    }
    return std::nullopt;
}

QString StatementText::quoteIdent(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace engine
