#pragma once

#include <QString>

namespace engine {

// The few lexical rules of PostgreSQL's SQL the engine needs to read a statement
// without misreading quoted text or comments as code.
class SqlLexer {
public:
    // If a quoted string ('...', E'...'), a quoted identifier ("..."), a dollar-quoted
    // string ($tag$...$tag$) or a comment (-- ..., /* ... */, nested) starts at `pos`,
    // the position just after it (the end of the text when it is not closed);
    // otherwise `pos`. `pos` must not be inside a word. Without `standardStrings` (a server
    // with standard_conforming_strings off), a backslash escapes in '...' too.
    static qsizetype skipNonCode(const QString& sql, qsizetype pos, bool standardStrings = true);
    // Like skipNonCode, but for blanks too: the first position at or after `pos` that
    // holds code.
    static qsizetype skipBlanksAndComments(const QString& sql, qsizetype pos);

    static bool isIdentStart(QChar c) { return c.isLetter() || c == u'_' || c.unicode() >= 0x80; }
    static bool isIdentPart(QChar c) { return isIdentStart(c) || c.isDigit() || c == u'$'; }
};

} // namespace engine
