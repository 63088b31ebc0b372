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

bool isAnyOf(QStringView word, std::initializer_list<const char*> keywords)
{
    for (const char* keyword : keywords) {
        if (is(word, keyword))
            return true;
    }
    return false;
}

// A name or quoted identifier at `pos`: the position after it, or `pos` when there is none.
qsizetype skipName(const QString& sql, qsizetype pos)
{
    if (pos < sql.size() && sql.at(pos) == u'"')
        return SqlLexer::skipNonCode(sql, pos);
    if (pos < sql.size() && SqlLexer::isIdentStart(sql.at(pos)))
        return pos + wordAt(sql, pos).size();
    return pos;
}

// The relation, as written, when the FROM clause starting at `pos` names exactly one and
// nothing else: "[ONLY] [schema.]name [*] [[AS] alias]", then the end or the next clause. A
// join, a comma, LATERAL, a subquery or a function in FROM, TABLESAMPLE, column aliases:
// nullopt.
std::optional<QString> relationAt(const QString& sql, qsizetype pos)
{
    static const std::initializer_list<const char*> clauseEnders = {
        "WHERE", "GROUP", "HAVING", "WINDOW", "ORDER", "LIMIT", "OFFSET", "FETCH", "FOR"};
    static const std::initializer_list<const char*> notNames = {
        "ONLY", "LATERAL", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "ON", "USING",
        "TABLESAMPLE", "UNION", "INTERSECT", "EXCEPT", "AS", "SELECT", "ROWS", "WITH"};
    qsizetype i = SqlLexer::skipBlanksAndComments(sql, pos);
    if (is(wordAt(sql, i), "ONLY"))
        i = SqlLexer::skipBlanksAndComments(sql, i + 4);
    const qsizetype nameStart = i;
    qsizetype nameEnd = i;
    for (int part = 0;; ++part) {
        const QStringView word = wordAt(sql, i);
        if (part >= 3 || isAnyOf(word, notNames) || isAnyOf(word, clauseEnders))
            return std::nullopt;
        const qsizetype end = skipName(sql, i);
        if (end == i)
            return std::nullopt;
        nameEnd = end;
        i = SqlLexer::skipBlanksAndComments(sql, end);
        if (i >= sql.size() || sql.at(i) != u'.')
            break;
        i = SqlLexer::skipBlanksAndComments(sql, i + 1);
    }
    if (i < sql.size() && sql.at(i) == u'*')
        i = SqlLexer::skipBlanksAndComments(sql, i + 1);
    // An alias.
    const bool as = is(wordAt(sql, i), "AS");
    if (as)
        i = SqlLexer::skipBlanksAndComments(sql, i + 2);
    const QStringView alias = wordAt(sql, i);
    if (as || !isAnyOf(alias, clauseEnders)) {
        if (!alias.isEmpty() && isAnyOf(alias, notNames))
            return std::nullopt;
        const qsizetype end = skipName(sql, i);
        if (as && end == i)
            return std::nullopt;
        i = SqlLexer::skipBlanksAndComments(sql, end);
    }
    // Then the end of the statement or the next clause.
    if (i < sql.size() && sql.at(i) != u';' && !isAnyOf(wordAt(sql, i), clauseEnders))
        return std::nullopt;
    return sql.mid(nameStart, nameEnd - nameStart);
}

// Walks the code of `sql` from `pos` on, literals and comments skipped, and gives the
// position of the first word outside any parentheses or brackets, or ';' anywhere (as a
// one-character word), that `stop` accepts; -1 when none does.
template <class Stop>
qsizetype findInCode(const QString& sql, qsizetype pos, Stop stop, bool standardStrings = true)
{
    int depth = 0;
    for (qsizetype i = pos; i < sql.size();) {
        const qsizetype skipped = SqlLexer::skipNonCode(sql, i, standardStrings);
        if (skipped > i) {
            i = skipped;
            continue;
        }
        const QChar c = sql.at(i);
        if (SqlLexer::isIdentPart(c)) {
            const QStringView word = wordAt(sql, i);
            if (depth == 0 && stop(word))
                return i;
            i += word.size();
            continue;
        }
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            --depth;
        else if (c == u';' && stop(QStringView(sql).mid(i, 1)))
            return i;
        ++i;
    }
    return -1;
}

// Where the FROM of a plain SELECT stands (the keyword's position), when its select list
// ends there: no DISTINCT, INTO, set operation or further statement before it; -1 otherwise.
qsizetype plainSelectFrom(const QString& sql)
{
    qsizetype i = SqlLexer::skipBlanksAndComments(sql, 0);
    if (!is(wordAt(sql, i), "SELECT"))
        return -1;
    i += 6;
    const qsizetype afterSelect = SqlLexer::skipBlanksAndComments(sql, i);
    if (is(wordAt(sql, afterSelect), "DISTINCT"))
        return -1;

    // The first keyword at the top level that ends the select list must be FROM.
    static const std::initializer_list<const char*> listEnders = {
        "INTO", "UNION", "INTERSECT", "EXCEPT", "WHERE", "GROUP", "HAVING", "WINDOW", "ORDER", "LIMIT",
        "OFFSET", "FETCH", "FOR"};
    const qsizetype at = findInCode(sql, i, [](QStringView word) {
        return is(word, "FROM") || word == u";" || isAnyOf(word, listEnders);
    });
    return at >= 0 && is(wordAt(sql, at), "FROM") ? at : -1;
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
    const qsizetype from = plainSelectFrom(sql);
    if (from < 0 || !relationAt(sql, from + 4))
        return std::nullopt;
    QString rewritten = sql;
    rewritten.insert(from, QStringLiteral(", ctid AS pgteszt_ctid, tableoid AS pgteszt_tableoid, xmin AS pgteszt_xmin "));
    return rewritten;
}

std::optional<QString> StatementText::soleRelation(const QString& sql)
{
    const qsizetype from = plainSelectFrom(sql);
    return from < 0 ? std::nullopt : relationAt(sql, from + 4);
}

std::optional<QString> StatementText::withRowLimit(const QString& sql, int rows)
{
    const QString statement = withoutTrailingSemicolon(sql);
    const qsizetype from = plainSelectFrom(statement);
    // Locking rows, or more than one statement: not read ahead.
    if (from < 0 || !relationAt(statement, from + 4)
        || findInCode(statement, from, [](QStringView word) { return is(word, "FOR") || word == u";"; }) >= 0)
        return std::nullopt;
    // A subquery with an ORDER BY is planned on its own, so the rows come in its order. (One
    // arg() call: a "%2" in the statement's literals stays as it is.)
    return QStringLiteral("SELECT * FROM (\n%1\n) AS pgteszt_again LIMIT %2").arg(statement, QString::number(rows));
}

std::optional<QString> StatementText::withReturningOne(const QString& sql, bool standardStrings)
{
    const QString statement = withoutTrailingSemicolon(sql);
    const qsizetype start = SqlLexer::skipBlanksAndComments(statement, 0);
    if (!isAnyOf(wordAt(statement, start), {"INSERT", "UPDATE", "DELETE"}))
        return std::nullopt;
    // A RETURNING of its own, or more than one statement: no.
    const auto returningOrMore = [](QStringView word) { return is(word, "RETURNING") || word == u";"; };
    if (findInCode(statement, start, returningOrMore, standardStrings) >= 0)
        return std::nullopt;
    return statement + QStringLiteral(" RETURNING 1");
}

QString StatementText::quoteIdent(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace engine
