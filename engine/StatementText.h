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
    // The one relation such a select reads, as written ("[schema.]name", quotes kept), or
    // nullopt where withRowIdentity gives nullopt.
    static std::optional<QString> soleRelation(const QString& sql);
    // Such a select read ahead of its result, its first `rows` rows in its own order:
    // "SELECT * FROM (<sql>) AS pgteszt_again LIMIT <rows>". nullopt where soleRelation gives
    // nullopt or the select locks its rows (FOR UPDATE, FOR SHARE...), which reading it
    // elsewhere than in its result's own transaction would change.
    static std::optional<QString> withRowLimit(const QString& sql, int rows);

    // For a change that must change exactly one row: the statement with ` RETURNING 1` at its
    // end, so it can stand in a WITH clause that counts its rows. nullopt when it is not a
    // single INSERT, UPDATE or DELETE without a RETURNING of its own. `standardStrings`: the
    // server's standard_conforming_strings, which decides where a literal ends.
    static std::optional<QString> withReturningOne(const QString& sql, bool standardStrings);

    // A name as a quoted identifier ("a""b"), whatever it contains.
    static QString quoteIdent(const QString& name);
};

} // namespace engine
