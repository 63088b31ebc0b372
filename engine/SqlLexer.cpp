/*
 * Steps over the parts of SQL text that are not code, keeping no state between calls.
 * skipNonCode() looks at one or two characters to tell which kind of literal, quoted identifier or
 * comment starts at the position, then runs to its end. skipBlanksAndComments() alternates between
 * blanks and that function until it meets code.
 */
#include "SqlLexer.h"

namespace engine {

namespace {

// A quoted run ending at an undoubled `quote`; with `backslashEscapes`, a backslash
// takes the next character as it is.
qsizetype skipQuoted(const QString& sql, qsizetype pos, QChar quote, bool backslashEscapes)
{
    const qsizetype n = sql.size();
    qsizetype i = pos + 1;
    while (i < n) {
        const QChar c = sql.at(i);
        if (backslashEscapes && c == u'\\') {
            // May step past the end after a final backslash; the loop then stops and the text's
            // length is returned.
            i += 2;
            continue;
        }
        if (c == quote) {
            // In 'a''b' the quotes at 2 and 3 are one character of the text, and the result is 6,
            // after the last quote.
            if (i + 1 < n && sql.at(i + 1) == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

} // namespace

qsizetype SqlLexer::skipNonCode(const QString& sql, qsizetype pos, bool standardStrings)
{
    const qsizetype n = sql.size();
    if (pos >= n)
        return pos;
    const QChar c = sql.at(pos);
    const QChar next = pos + 1 < n ? sql.at(pos + 1) : QChar();

    if (c == u'\'')
        return skipQuoted(sql, pos, u'\'', !standardStrings);
    // The run starts at the quote, one past the letter. Backslashes escape here whatever
    // standardStrings says.
    if ((c == u'E' || c == u'e') && next == u'\'')
        return skipQuoted(sql, pos + 1, u'\'', true);
    if (c == u'"')
        return skipQuoted(sql, pos, u'"', false);
    if (c == u'-' && next == u'-') {
        qsizetype i = pos + 2;
        // The line break itself is not skipped.
        while (i < n && sql.at(i) != u'\n' && sql.at(i) != u'\r')
            ++i;
        return i;
    }
    if (c == u'/' && next == u'*') {
        int depth = 1;
        qsizetype i = pos + 2;
        while (i < n && depth > 0) {
            if (sql.at(i) == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
                ++depth;
                i += 2;
            } else if (sql.at(i) == u'*' && i + 1 < n && sql.at(i + 1) == u'/') {
                --depth;
                i += 2;
            } else {
                ++i;
            }
        }
        return i;
    }
    if (c == u'$') {
        // $$ or $tag$ with a tag that does not start with a digit ($1 is a parameter).
        qsizetype i = pos + 1;
        if (i < n && isIdentStart(sql.at(i))) {
            // isIdentPart() accepts '$', which has to end the tag here.
            while (i < n && isIdentPart(sql.at(i)) && sql.at(i) != u'$')
                ++i;
        }
        if (i >= n || sql.at(i) != u'$')
            return pos;
        // The delimiter includes both dollar signs: for $a$x$a$ it is $a$, found again at 4, and
        // the result is 7.
        const QStringView delimiter = QStringView(sql).mid(pos, i - pos + 1);
        const qsizetype close = sql.indexOf(delimiter, i + 1);
        return close < 0 ? n : close + delimiter.size();
    }
    return pos;
}

qsizetype SqlLexer::skipBlanksAndComments(const QString& sql, qsizetype pos)
{
    const qsizetype n = sql.size();
    while (pos < n) {
        const QChar c = sql.at(pos);
        if (c.isSpace()) {
            ++pos;
            continue;
        }
        // Tested before calling skipNonCode(), which would also step over quoted text, and that
        // counts as code here.
        const bool comment = (c == u'-' || c == u'/') && pos + 1 < n
                             && sql.at(pos + 1) == (c == u'-' ? u'-' : u'*');
        if (!comment)
            break;
        pos = SqlLexer::skipNonCode(sql, pos);
    }
    return pos;
}

} // namespace engine
