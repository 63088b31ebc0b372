#pragma once

#include <QString>
#include <optional>

namespace engine {

// Rewrites of statement text the engine makes before it sends a statement.
class StatementText {
public:
    // The statement without trailing blanks, semicolons and comments, so it can stand
    // inside DECLARE ... FOR.
    static QString withoutTrailingSemicolon(const QString& sql);

    // For a live request: the select with `, ctid AS pgteszt_ctid, tableoid AS
    // pgteszt_tableoid, xmin AS pgteszt_xmin` added at the end of its select list, so each
    // row carries its physical identity and version. nullopt when the statement is no plain
    // SELECT whose FROM names exactly one relation (WITH, VALUES, SELECT DISTINCT, a join,
    // LATERAL, a subquery in FROM...): its rows need not be rows of one table, so such a
    // result stays read-only. Adding the columns at the end keeps ORDER BY 1 and the like
    // pointing at the same columns.
    static std::optional<QString> withRowIdentity(const QString& sql);

    // A name as a quoted identifier ("a""b"), whatever it contains.
    static QString quoteIdent(const QString& name);
};

} // namespace engine
