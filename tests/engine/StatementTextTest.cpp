// The engine's own rewrites of a statement: the trailing semicolon, and the row identity
// a live request adds to a select.
#include "engine/StatementText.h"

#include <QtTest/QTest>

using engine::StatementText;

// Passes SQL text to the static functions of StatementText and compares what comes back character
// by character, with no server or connection involved. Except for the quoting check, each test is
// a pair: the slot ending in _data fills a table, and the slot of the same name runs once for each
// row of it. Functions that may decline return an optional, which the tests flatten to an empty
// string, so an empty expectation means a refusal. The cases come in two kinds: text that must
// survive unchanged around an edit, and statements that must be turned down.
class StatementTextTest : public QObject {
    Q_OBJECT

private slots:
    void dropsTrailingSemicolon_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "SELECT 1" << "SELECT 1";
        QTest::newRow("semicolon and CR LF") << "SELECT a\r\nFROM t;\r\n" << "SELECT a\r\nFROM t";
        // The cut has to repeat: blanks, a semicolon, a blank, the other semicolon and one more
        // blank all go before "SELECT 1" is left.
        QTest::newRow("several, blanks between") << "SELECT 1 ; ;  " << "SELECT 1";
        // The comment goes along with the semicolon before it; a look at the last character alone
        // would find no semicolon here.
        QTest::newRow("comment after it") << "SELECT 1; -- done" << "SELECT 1";
        QTest::newRow("semicolon in a literal stays") << "SELECT ';'" << "SELECT ';'";
        QTest::newRow("semicolon in an identifier stays") << "SELECT 1 AS \"a;\"" << "SELECT 1 AS \"a;\"";
        // Only the tail is cut, so the result can still hold two statements.
        QTest::newRow("inner semicolon stays") << "SELECT 1; SELECT 2;" << "SELECT 1; SELECT 2";
        QTest::newRow("dollar quote") << "SELECT $$;$$;" << "SELECT $$;$$";
    }
    void dropsTrailingSemicolon()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(StatementText::withoutTrailingSemicolon(sql), expected);
    }

    void addsRowIdentityToPlainSelects_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");  // empty: no rewrite
        // The leading comma and the closing blank let this text go in directly before FROM:
        // "SELECT city, datum " becomes "SELECT city, datum , ctid AS … pgteszt_xmin FROM teszt".
        // The three are PostgreSQL system columns: the row version's place, its table and the
        // transaction that inserted it.
        const QString id = QStringLiteral(", ctid AS pgteszt_ctid, tableoid AS pgteszt_tableoid, xmin AS pgteszt_xmin ");
        QTest::newRow("plain") << "SELECT city, datum FROM teszt" << "SELECT city, datum " + id + "FROM teszt";
        // The insertion point is the start of the word "from", after the line break, and
        // everything around it keeps its case, comments and CR LF.
        QTest::newRow("lines, comments, lower case")
            << "-- list\r\n/* x */ select city\r\nfrom teszt\r\norder by 1"
            << "-- list\r\n/* x */ select city\r\n" + id + "from teszt\r\norder by 1";
        QTest::newRow("star") << "SELECT * FROM teszt" << "SELECT * " + id + "FROM teszt";
        // Two decoys, one in extract() and one in a scalar subquery: only a FROM outside all
        // parentheses takes the columns.
        QTest::newRow("FROM inside parentheses is not the clause")
            << "SELECT extract(year FROM datum), (SELECT 1 FROM x) FROM teszt"
            << "SELECT extract(year FROM datum), (SELECT 1 FROM x) " + id + "FROM teszt";
        QTest::newRow("FROM inside quotes is not the clause")
            << "SELECT 'from' AS \"from\" /* from */ FROM teszt"
            << "SELECT 'from' AS \"from\" /* from */ " + id + "FROM teszt";
        // The doubled quotes do not end the name, and the semicolon inside it ends nothing. The
        // last semicolon stays, since this rewrite only inserts.
        QTest::newRow("schema, quoted name, alias, clauses")
            << "SELECT * FROM ONLY public.\"Odd \"\"T\"\"; x\" AS o WHERE a = 1 ORDER BY 1;"
            << "SELECT * " + id + "FROM ONLY public.\"Odd \"\"T\"\"; x\" AS o WHERE a = 1 ORDER BY 1;";
        QTest::newRow("alias without AS, comment, FOR")
            << "SELECT a FROM t x /* c */ LIMIT 3 FOR SHARE" << "SELECT a " + id + "FROM t x /* c */ LIMIT 3 FOR SHARE";
        QTest::newRow("inheritance star") << "SELECT a FROM t * GROUP BY a" << "SELECT a " + id + "FROM t * GROUP BY a";
        // Rows of more than one relation: a row's ctid need not belong to its values.
        QTest::newRow("comma") << "SELECT a.x FROM t a, t b" << "";
        QTest::newRow("join") << "SELECT a.x FROM t a JOIN t b ON a.k = b.k" << "";
        // NATURAL stands where an alias could; read as one, it would hide the join.
        QTest::newRow("natural join without alias") << "SELECT x FROM t NATURAL JOIN u" << "";
        QTest::newRow("cross join") << "SELECT x FROM t CROSS JOIN u" << "";
        QTest::newRow("lateral") << "SELECT s.x FROM t, LATERAL (SELECT x FROM t) s" << "";
        QTest::newRow("lateral first") << "SELECT x FROM LATERAL (SELECT 1 AS x) s" << "";
        QTest::newRow("subquery") << "SELECT x FROM (SELECT x FROM t) s" << "";
        QTest::newRow("parenthesised table") << "SELECT x FROM (t)" << "";
        QTest::newRow("function") << "SELECT x FROM generate_series(1, 3) x" << "";
        QTest::newRow("column aliases") << "SELECT a FROM t x(a, b)" << "";
        QTest::newRow("tablesample") << "SELECT a FROM t TABLESAMPLE SYSTEM (50)" << "";
        // Columns added to the first arm alone would leave the two arms with different column
        // counts, which the server rejects.
        QTest::newRow("union after FROM") << "SELECT a FROM t UNION SELECT a FROM u" << "";
        QTest::newRow("nothing after FROM") << "SELECT a FROM" << "";
        // With ctid and tableoid in the list no two rows would be equal, so DISTINCT would stop
        // removing duplicates.
        QTest::newRow("distinct") << "SELECT DISTINCT city FROM teszt" << "";
        QTest::newRow("with") << "WITH x AS (SELECT 1) SELECT * FROM x" << "";
        QTest::newRow("values") << "VALUES (1)" << "";
        QTest::newRow("no FROM") << "SELECT 1" << "";
        QTest::newRow("union before FROM") << "SELECT 1 UNION SELECT a FROM t" << "";
        QTest::newRow("into") << "SELECT a INTO b FROM t" << "";
        QTest::newRow("word starting with select") << "SELECTED FROM t" << "";
        QTest::newRow("update") << "UPDATE teszt SET a = 1" << "";
    }
    void addsRowIdentityToPlainSelects()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        const std::optional<QString> rewritten = StatementText::withRowIdentity(sql);
        // A refusal becomes a null QString, which compares equal to the "" in the table.
        QCOMPARE(rewritten.value_or(QString()), expected);
        // A select whose rows carry their identity reads one relation, which is named.
        QCOMPARE(StatementText::soleRelation(sql).has_value(), !expected.isEmpty());
    }

    void namesTheSoleRelation_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("relation");
        QTest::newRow("plain") << "SELECT city, datum FROM teszt" << "teszt";
        QTest::newRow("lines, comments, clause") << "select city\r\nfrom /* t */ teszt\r\norder by 1" << "teszt";
        // The name comes back as it is written, quotes and doubled quotes included, without ONLY
        // or the alias.
        QTest::newRow("ONLY, schema, quoted name, alias")
            << "SELECT * FROM ONLY public.\"Odd \"\"T\"\"; x\" AS o WHERE a = 1" << "public.\"Odd \"\"T\"\"; x\"";
        QTest::newRow("blanks around the dot") << "SELECT * FROM s . t" << "s . t";
        QTest::newRow("inheritance star, alias") << "SELECT a FROM t * x" << "t";
        QTest::newRow("alias without AS") << "SELECT a FROM t x LIMIT 3" << "t";
    }
    void namesTheSoleRelation()
    {
        QFETCH(QString, sql);
        QFETCH(QString, relation);
        QCOMPARE(StatementText::soleRelation(sql).value_or(QString()), relation);
    }

    // A select read ahead of its result, bounded: only one that reads a relation and
    // locks nothing, its text kept whole.
    void boundsASelectReadAhead_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");   // "": not read ahead
        // The line breaks around %1 keep a line comment at the end of the select from swallowing
        // the closing parenthesis. The 51 must match the limit passed in the test slot.
        const QString wrapped = QStringLiteral("SELECT * FROM (\n%1\n) AS pgteszt_again LIMIT 51");
        QTest::newRow("plain, CR LF and ;") << "SELECT city\r\nFROM teszt\r\nWHERE city = $1;\r\n"
                                           << wrapped.arg("SELECT city\r\nFROM teszt\r\nWHERE city = $1");
        QTest::newRow("ordered") << "SELECT * FROM teszt ORDER BY 1 DESC" << wrapped.arg("SELECT * FROM teszt ORDER BY 1 DESC");
        // Guards the user's text against placeholder substitution: with chained arg() calls, the
        // second would replace the %2 inside the literal.
        QTest::newRow("a %2 in a literal") << "SELECT a FROM t WHERE b = '%2'" << wrapped.arg("SELECT a FROM t WHERE b = '%2'");
        QTest::newRow("'for' in a literal and a subquery")
            << "SELECT a FROM t WHERE b IN (SELECT b FROM u FOR SHARE) AND c = 'for'"
            << wrapped.arg("SELECT a FROM t WHERE b IN (SELECT b FROM u FOR SHARE) AND c = 'for'");
        // Reading ahead would take the row locks too, so a locking clause is refused here, though
        // the row identity rewrite accepts one.
        QTest::newRow("for update") << "SELECT a FROM t WHERE b = 1 FOR UPDATE" << "";
        QTest::newRow("for share, lower case") << "select a from t for share of t" << "";
        QTest::newRow("join") << "SELECT a FROM t JOIN u USING (b)" << "";
        // A WITH can change data, as this DELETE does, so running it ahead would not be a mere
        // read.
        QTest::newRow("with") << "WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x" << "";
        QTest::newRow("into") << "SELECT a INTO b FROM t" << "";
        QTest::newRow("two statements") << "SELECT a FROM t; DELETE FROM t" << "";
    }
    void boundsASelectReadAhead()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(StatementText::withRowLimit(sql, 51).value_or(QString()), expected);
    }

    void quotesIdentifiers()
    {
        QCOMPARE(StatementText::quoteIdent(QStringLiteral("city")), QStringLiteral("\"city\""));
        // The quote after the a is doubled, so it no longer closes the identifier and the whole
        // input stays one name.
        QCOMPARE(StatementText::quoteIdent(QStringLiteral("a\"; DROP TABLE teszt; --")),
                 QStringLiteral("\"a\"\"; DROP TABLE teszt; --\""));
    }
};

QTEST_GUILESS_MAIN(StatementTextTest)
#include "StatementTextTest.moc"
