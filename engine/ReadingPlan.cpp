/*
 * Decides from the text alone whether a select is plain enough to be read in pieces, and builds
 * the rewritten statements for it. The text is cut into tokens that carry their bracket depth;
 * of() then refuses unsuitable words while collecting function names, parses the FROM relation,
 * and splits the sort keys. Its results are cut from the original text by token positions, so the
 * caller's spelling and quoting survive. What the text cannot show is left to the server's
 * catalogs, which serverCheck() queries with the relation and the function names.
 */
#include "ReadingPlan.h"

#include "SqlLexer.h"

#include <QVector>

namespace engine {

namespace {

// One piece of code: a word, a quoted identifier, a string, a number or one other
// character. Comments are skipped; nothing inside a string or a comment counts.
struct Token {
    enum Kind { Word, Quoted, Other };
    Kind kind = Other;
    qsizetype pos = 0;
    qsizetype end = 0;
    int depth = 0;   // brackets around it
};

QVector<Token> tokenize(const QString& sql)
{
    QVector<Token> tokens;
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const qsizetype skipped = SqlLexer::skipNonCode(sql, i);
        if (skipped > i) {
            const bool comment = sql.mid(i, 2) == QLatin1String("--") || sql.mid(i, 2) == QLatin1String("/*");
            if (sql.at(i) == u'"')
                tokens.append({Token::Quoted, i, skipped, depth});
            else if (!comment)
                tokens.append({Token::Other, i, skipped, depth});   // a string: a value, never a word
            i = skipped;
            continue;
        }
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (SqlLexer::isIdentStart(c) || c.isDigit()) {
            qsizetype end = i;
            // A number takes its dots along, so 1.5 is one token, while the dot in s.t stays a
            // token of its own, which the relation parser relies on.
            while (end < n && (SqlLexer::isIdentPart(sql.at(end)) || (c.isDigit() && sql.at(end) == u'.')))
                ++end;
            tokens.append({c.isDigit() ? Token::Other : Token::Word, i, end, depth});
            i = end;
            continue;
        }
        // The depth drops before a closing bracket is stored and rises after an opening one is, so
        // both brackets carry the depth of the code around them: in `f(a)` only `a` is one deeper.
        if (c == u')' || c == u']')
            --depth;
        tokens.append({Token::Other, i, i + 1, depth});
        if (c == u'(' || c == u'[')
            ++depth;
        ++i;
    }
    return tokens;
}

class Reader {
public:
    explicit Reader(const QString& sql) : m_sql(sql), m_tokens(tokenize(sql)) {}

    qsizetype size() const { return m_tokens.size(); }
    const Token& at(qsizetype i) const { return m_tokens.at(i); }
    QStringView text(qsizetype i) const
    {
        const Token& t = m_tokens.at(i);
        return QStringView(m_sql).mid(t.pos, t.end - t.pos);
    }
    bool word(qsizetype i, const char* keyword) const
    {
        return i >= 0 && i < size() && at(i).kind == Token::Word
               && text(i).compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    }
    bool wordAmong(qsizetype i, std::initializer_list<const char*> keywords) const
    {
        for (const char* keyword : keywords) {
            if (word(i, keyword))
                return true;
        }
        return false;
    }
    bool is(qsizetype i, QChar c) const
    {
        return i >= 0 && i < size() && at(i).kind == Token::Other && at(i).end == at(i).pos + 1
               && m_sql.at(at(i).pos) == c;
    }
    bool isName(qsizetype i) const
    {
        return i < size() && (at(i).kind == Token::Quoted || at(i).kind == Token::Word);
    }
    // A name as the server spells it: unquoted folded to lower case, quoted as it is.
    QString serverName(qsizetype i) const
    {
        const QStringView t = text(i);
        if (at(i).kind == Token::Quoted)
            return t.mid(1, t.size() - 2).toString().replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return t.toString().toLower();
    }

private:
    // A reference, not a copy: the statement must outlive the Reader, since text() returns views
    // into it.
    const QString& m_sql;
    QVector<Token> m_tokens;
};

// Clause keywords that may end the FROM relation's alias.
const std::initializer_list<const char*> kAfterRelation = {"WHERE", "ORDER"};

} // namespace

std::optional<ReadingPlan> ReadingPlan::of(const QString& sql)
{
    const Reader r(sql);
    if (r.size() < 4 || !r.word(0, "SELECT") || r.at(0).depth != 0)
        return std::nullopt;
    if (r.wordAmong(1, {"DISTINCT"}))
        return std::nullopt;

    ReadingPlan plan;
    qsizetype from = -1;
    qsizetype order = -1;
    for (qsizetype i = 0; i < r.size(); ++i) {
        // Anything that bounds, samples or numbers rows by their order, wherever it is.
        if (r.wordAmong(i, {"LIMIT", "OFFSET", "FETCH", "OVER", "TABLESAMPLE"}))
            return std::nullopt;
        // Keywords before a bracket, such as IN (, are collected too; they matter only if the
        // server has a function of that name. For s.f( just f is kept. This comes before the depth
        // test so that calls inside brackets and subqueries count as well.
        if (r.isName(i) && r.is(i + 1, u'(')) {
            const QString name = r.serverName(i);
            if (!plan.functions.contains(name))
                plan.functions << name;
        }
        // From here on only the outer statement matters: a GROUP BY inside a subquery does not
        // refuse the plan.
        if (r.at(i).depth != 0)
            continue;
        if (r.is(i, u';')
            || r.wordAmong(i, {"GROUP", "HAVING", "WINDOW", "UNION", "INTERSECT", "EXCEPT", "INTO", "FOR", "WITH"}))
            return std::nullopt;
        // Brackets keep other uses of the word out: the FROM in extract(year FROM d) has depth 1.
        if (from < 0 && r.word(i, "FROM"))
            from = i;
        if (order < 0 && r.word(i, "ORDER") && r.word(i + 1, "BY"))
            order = i;
    }
    // A missing ORDER BY leaves order at -1, which is below any FROM position, so this refuses it
    // too.
    if (from < 0 || order < from)
        return std::nullopt;

    // FROM [ONLY] [schema.]name [[AS] alias], then WHERE or ORDER BY.
    qsizetype i = from + 1;
    if (r.word(i, "ONLY"))
        ++i;
    const qsizetype nameStart = i;
    qsizetype qualifier = -1;
    for (int part = 0; part < 3; ++part) {
        if (!r.isName(i) || r.wordAmong(i, kAfterRelation))
            return std::nullopt;
        // Moves on with each part, so for s.t it ends on t, the name by which the row's system
        // columns can be reached.
        qualifier = i++;
        if (!r.is(i, u'.'))
            break;
        ++i;
    }
    plan.relation = sql.mid(r.at(nameStart).pos, r.at(qualifier).end - r.at(nameStart).pos);
    if (r.word(i, "AS"))
        ++i;
    if (r.isName(i) && !r.wordAmong(i, kAfterRelation)) {
        if (r.wordAmong(i, {"JOIN", "NATURAL", "CROSS", "INNER", "LEFT", "RIGHT", "FULL", "LATERAL", "ON", "USING"}))
            return std::nullopt;
        // An alias hides the table's own name, so the tie-breaking key must use it: FROM s.t AS x
        // needs x.ctid.
        qualifier = i++;
    } else if (r.word(i - 1, "AS")) {
        return std::nullopt;
    }
    // Also turns away a comma list, a function call or a column list after the name, as none of
    // them continues with WHERE or ORDER.
    if (!r.wordAmong(i, kAfterRelation))
        return std::nullopt;
    const QString q = r.text(qualifier).toString();

    // The keys: split at the commas of the top level; each "expr [ASC|DESC] [NULLS FIRST|LAST]".
    QStringList keys;
    QStringList flipped;
    qsizetype keyStart = order + 2;
    // Runs one step past the last token, so the end of the statement closes the last key as a
    // comma would. An empty key, as after a trailing comma, is refused below.
    for (qsizetype k = keyStart; k <= r.size(); ++k) {
        if (k < r.size() && !(r.is(k, u',') && r.at(k).depth == 0))
            continue;
        qsizetype last = k - 1;
        if (last < keyStart)
            return std::nullopt;
        // USING names a sort operator, and swapping ASC and DESC cannot reverse that.
        for (qsizetype t = keyStart; t <= last; ++t) {
            if (r.at(t).depth == 0 && r.word(t, "USING"))
                return std::nullopt;
        }
        const qsizetype keyEnd = r.at(last).end;
        bool nullsFirst = false;
        bool nullsGiven = false;
        // The suffixes are peeled off from the right, NULLS first and then the direction, and at
        // least one token must remain as the expression. keyEnd was taken before that, so the
        // forward key keeps its suffixes.
        if (last - 1 > keyStart && r.word(last - 1, "NULLS") && r.wordAmong(last, {"FIRST", "LAST"})) {
            nullsGiven = true;
            nullsFirst = r.word(last, "FIRST");
            last -= 2;
        }
        bool descending = false;
        if (last > keyStart && r.wordAmong(last, {"ASC", "DESC"})) {
            descending = r.word(last, "DESC");
            --last;
        }
        if (!nullsGiven)
            nullsFirst = descending;   // the server's default: nulls sort as the largest
        const qsizetype exprStart = r.at(keyStart).pos;
        const QString expression = sql.mid(exprStart, r.at(last).end - exprStart);
        keys << sql.mid(exprStart, keyEnd - exprStart);
        // The nulls' place is always written out: `a` becomes `a DESC NULLS FIRST`, and `a DESC`
        // becomes `a ASC NULLS LAST`. All values go into one arg() call, so a %2 inside the
        // expression is not taken for a place marker.
        flipped << QStringLiteral("%1 %2 NULLS %3")
                       .arg(expression, descending ? QStringLiteral("ASC") : QStringLiteral("DESC"),
                            nullsFirst ? QStringLiteral("LAST") : QStringLiteral("FIRST"));
        keyStart = k + 1;
    }
    if (keys.isEmpty())
        return std::nullopt;

    QString head = sql.left(r.at(order).pos);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    // The line break after the head ends a `--` comment that may stand last in it; without it the
    // ORDER BY would become part of the comment. tableoid comes before ctid because a ctid is
    // unique only within one partition.
    plan.forward = QStringLiteral("%1\nORDER BY %2, %3.tableoid, %3.ctid").arg(head, keys.join(QStringLiteral(", ")), q);
    plan.reversed = QStringLiteral("%1\nORDER BY %2, %3.tableoid DESC, %3.ctid DESC")
                        .arg(head, flipped.join(QStringLiteral(", ")), q);
    // The line break before the bracket is needed for the same reason.
    plan.counting = QStringLiteral("SELECT pg_catalog.count(*) FROM (%1\n) AS pgteszt_count").arg(head);
    return plan;
}

QString ReadingPlan::serverCheck()
{
    // An unknown relation makes to_regclass return null, so the subquery finds no row and COALESCE
    // turns that into false. Functions are matched by bare name in every schema, so a single
    // volatile overload is enough to refuse the plan.
    return QStringLiteral(
        "SELECT COALESCE((SELECT c.relkind IN ('r', 'p') FROM pg_catalog.pg_class c"
        " WHERE c.oid = pg_catalog.to_regclass($1::pg_catalog.text)), false)"
        " AND NOT EXISTS (SELECT FROM pg_catalog.pg_proc p WHERE p.proname::pg_catalog.text = ANY ($2::pg_catalog.text[])"
        " AND (p.provolatile = 'v' OR p.proretset OR p.prokind IN ('a', 'w')))");
}

// Both operators written with OPERATOR() have the same precedence and group from the left, so this
// reads (1 / check) = 1: true gives 1 / 1 = 1, false gives 1 / 0.
QString ReadingPlan::serverGate()
{
    // The check's answer is a subquery's, which the planner cannot fold into a constant:
    // the division runs, and fails, only when the check says no.
    return QStringLiteral("SELECT 1 OPERATOR(pg_catalog./) (%1)::pg_catalog.int4 OPERATOR(pg_catalog.=) 1")
        .arg(serverCheck());
}

QString ReadingPlan::functionArray() const
{
    QStringList quoted;
    for (QString name : functions) {
        // Backslashes go first; otherwise those added before the quotes would be doubled. The name
        // a"b ends up as "a\"b", and an empty list gives {}.
        name.replace(u'\\', QStringLiteral("\\\\"));
        name.replace(u'"', QStringLiteral("\\\""));
        quoted << u'"' + name + u'"';
    }
    return u'{' + quoted.join(u',') + u'}';
}

} // namespace engine
