#pragma once

#include <QString>
#include <QStringList>

namespace engine {

// Finds the data-access layer's `:name` parameter markers in a statement and turns them
// into server parameters `$1`, `$2`... Quoted strings ('...', E'...', $tag$...$tag$), quoted
// identifiers ("..."), comments (-- and /* */) and `::` casts hold no markers. A name is a
// letter or underscore followed by letters, digits or underscores. Every occurrence of the
// same name (compared without regard to case) becomes the same `$n`.
class ParamScanner {
public:
    struct Result {
        QString text;       // the statement with $n in place of each marker
        QStringList names;  // distinct marker names in order of first appearance; names[i] is $(i+1)
    };
    // `standardStrings`: the server's standard_conforming_strings; off, a backslash
    // escapes the next character in '...' as in E'...'.
    static Result scan(const QString& sql, bool standardStrings = true);
};

} // namespace engine
