// Which selects may be read by a bounded first screen, a reversed end and a count, and the
// statements the engine makes of them.
#include "engine/ReadingPlan.h"

#include <QtTest/QTest>

using engine::ReadingPlan;

// ReadingPlan::of either returns a plan or nothing. One table pins the statements of the plans it
// makes, the other the selects it must refuse, and the last test the function names a plan
// carries.
class ReadingPlanTest : public QObject {
    Q_OBJECT

private slots:
    // Both key lists end in tableoid and ctid, which tell apart rows with equal keys. Without them
    // the reversed order need not be the exact mirror of the forward one.
    void readsOrderedPlainSelects_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("forwardKeys");
        QTest::addColumn<QString>("reversedKeys");
        QTest::addColumn<QString>("relation");
        // PostgreSQL sorts nulls last when ascending, so the mirror of a bare key is DESC NULLS
        // FIRST.
        QTest::newRow("list window")
            << "SELECT * FROM teszt ORDER BY datum" << "datum, teszt.tableoid, teszt.ctid"
            << "datum DESC NULLS FIRST, teszt.tableoid DESC, teszt.ctid DESC" << "teszt";
        // Direction and nulls turn separately: "a desc" has nulls first and becomes ASC NULLS
        // LAST, while "b nulls first" is ascending and becomes DESC NULLS LAST.
        QTest::newRow("descending, nulls first given")
            << "select a from t where b > 1 order by a desc, b nulls first"
            << "a desc, b nulls first, t.tableoid, t.ctid"
            << "a ASC NULLS LAST, b DESC NULLS LAST, t.tableoid DESC, t.ctid DESC" << "t";
        QTest::newRow("descending: nulls come first unless told")
            << "SELECT a FROM t ORDER BY a DESC" << "a DESC, t.tableoid, t.ctid"
            << "a ASC NULLS LAST, t.tableoid DESC, t.ctid DESC" << "t";
        QTest::newRow("ascending with nulls first")
            << "SELECT a FROM t ORDER BY a ASC NULLS FIRST" << "a ASC NULLS FIRST, t.tableoid, t.ctid"
            << "a DESC NULLS LAST, t.tableoid DESC, t.ctid DESC" << "t";
        // Commas inside parentheses or strings do not split keys. The added columns use the alias,
        // since it hides the table's name within the query; the relation keeps schema and quotes
        // but loses ONLY.
        QTest::newRow("expression with commas, collation, schema and alias")
            << "SELECT x.a FROM ONLY s.\"T\" AS x ORDER BY coalesce(x.a, 'b,c') COLLATE \"C\", 2 DESC"
            << "coalesce(x.a, 'b,c') COLLATE \"C\", 2 DESC, x.tableoid, x.ctid"
            << "coalesce(x.a, 'b,c') COLLATE \"C\" DESC NULLS FIRST, 2 ASC NULLS LAST, x.tableoid DESC, x.ctid DESC"
            << "s.\"T\"";
        // The order by in the comment must not be taken for the real one, and it stays in the head
        // of the statement.
        QTest::newRow("alias without AS, parameter, comment")
            << "SELECT a FROM t u WHERE a = $1 /* order by b */ ORDER BY a" << "a, u.tableoid, u.ctid"
            << "a DESC NULLS FIRST, u.tableoid DESC, u.ctid DESC" << "t";
        QTest::newRow("key ending in a string")
            << "SELECT a FROM t ORDER BY a || 'z', b" << "a || 'z', b, t.tableoid, t.ctid"
            << "a || 'z' DESC NULLS FIRST, b DESC NULLS FIRST, t.tableoid DESC, t.ctid DESC" << "t";
        // GROUP BY inside the parentheses and LIMIT inside the string leave the outer select
        // plain.
        QTest::newRow("keywords in a subquery and strings do not count")
            << "SELECT a, 'LIMIT 1' FROM t WHERE a IN (SELECT b FROM u GROUP BY b) ORDER BY a"
            << "a, t.tableoid, t.ctid" << "a DESC NULLS FIRST, t.tableoid DESC, t.ctid DESC" << "t";
    }
    void readsOrderedPlainSelects()
    {
        QFETCH(QString, sql);
        QFETCH(QString, forwardKeys);
        QFETCH(QString, reversedKeys);
        QFETCH(QString, relation);
        const std::optional<ReadingPlan> plan = ReadingPlan::of(sql);
        QVERIFY(plan);
        // Cuts at the last ORDER BY in the text, whatever its case. A new row must therefore have
        // no later one, not even in a comment or string.
        const QString head = sql.left(sql.lastIndexOf(QLatin1String("ORDER BY"), -1, Qt::CaseInsensitive)).trimmed();
        QCOMPARE(plan->forward, head + "\nORDER BY " + forwardKeys);
        QCOMPARE(plan->reversed, head + "\nORDER BY " + reversedKeys);
        // The order is left out, as it cannot alter a count. The newline before the parenthesis
        // keeps a line comment at the end of the head from swallowing it.
        QCOMPARE(plan->counting, "SELECT pg_catalog.count(*) FROM (" + head + "\n) AS pgteszt_count");
        QCOMPARE(plan->relation, relation);
    }

    void leavesOthersToTheCursor_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("no order") << "SELECT * FROM teszt";
        // Under a reversed order the same LIMIT would pick other rows: the last ten of the table
        // instead of the first ten.
        QTest::newRow("own limit") << "SELECT * FROM teszt ORDER BY datum LIMIT 10";
        QTest::newRow("offset") << "SELECT * FROM teszt ORDER BY datum OFFSET 10";
        QTest::newRow("fetch first") << "SELECT * FROM teszt ORDER BY datum FETCH FIRST 5 ROWS ONLY";
        // A LIMIT is refused even inside a subquery, unlike the GROUP BY of the accepted table.
        QTest::newRow("limit in a subquery") << "SELECT * FROM t WHERE a = (SELECT a FROM u LIMIT 1) ORDER BY a";
        QTest::newRow("for update") << "SELECT * FROM teszt ORDER BY datum FOR UPDATE";
        QTest::newRow("window function") << "SELECT row_number() OVER (ORDER BY a) FROM t ORDER BY a";
        // In this row and the next two, a result row need not stand for one table row, so there is
        // no ctid to order by.
        QTest::newRow("distinct") << "SELECT DISTINCT a FROM t ORDER BY a";
        QTest::newRow("group by") << "SELECT a, count(*) FROM t GROUP BY a ORDER BY a";
        QTest::newRow("union") << "SELECT a FROM t UNION SELECT a FROM u ORDER BY a";
        QTest::newRow("join") << "SELECT a FROM t JOIN u ON t.k = u.k ORDER BY a";
        QTest::newRow("comma join") << "SELECT a FROM t, u ORDER BY a";
        // A function's rows have no ctid to break ties with.
        QTest::newRow("function in FROM") << "SELECT g FROM generate_series(1, 9) g ORDER BY g";
        QTest::newRow("subquery in FROM") << "SELECT a FROM (SELECT a FROM t) s ORDER BY a";
        QTest::newRow("with") << "WITH s AS (SELECT 1) SELECT * FROM t ORDER BY a";
        // USING names an operator instead of ASC or DESC, so there is no direction word to turn.
        QTest::newRow("sort operator") << "SELECT a FROM t ORDER BY a USING >";
        QTest::newRow("sample") << "SELECT a FROM t TABLESAMPLE SYSTEM (1) ORDER BY a";
        QTest::newRow("into") << "SELECT a INTO x FROM t ORDER BY a";
        QTest::newRow("two statements") << "SELECT a FROM t ORDER BY a; SELECT 1";
        QTest::newRow("empty key") << "SELECT a FROM t ORDER BY a,";
        QTest::newRow("no FROM") << "SELECT 1 ORDER BY 1";
    }
    void leavesOthersToTheCursor()
    {
        QFETCH(QString, sql);
        QVERIFY(!ReadingPlan::of(sql));
    }

    // The server checks these names for volatile, set-returning, aggregate and window
    // functions; every call must be among them.
    void namesEveryFunctionCalled()
    {
        // Covers a plain call, one with a schema, a quoted name holding a quote, and one in mixed
        // case.
        const std::optional<ReadingPlan> plan = ReadingPlan::of(
            "SELECT upper(city), pg_catalog.random() FROM t WHERE \"Odd\"\"F\"(a) AND b IN (1) ORDER BY Lower(city)");
        QVERIFY(plan);
        for (const char* name : {"upper", "random", "Odd\"F", "lower"})
            QVERIFY2(plan->functions.contains(QLatin1String(name)), name);
        // Names stand in order of appearance, without schema; unquoted ones are lowercased. IN is
        // listed because a parenthesis follows it. Inside the array literal the quote in Odd"F is
        // escaped with a backslash.
        QCOMPARE(plan->functionArray(), QStringLiteral("{\"upper\",\"random\",\"Odd\\\"F\",\"in\",\"lower\"}"));
    }
};

// No application object is made: the plans are worked out from text alone, without a server.
QTEST_APPLESS_MAIN(ReadingPlanTest)
#include "ReadingPlanTest.moc"
