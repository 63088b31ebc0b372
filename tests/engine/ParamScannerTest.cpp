// Parameter markers: :name becomes $n outside quoted text, quoted identifiers, comments
// and casts; the same name is the same parameter.
#include "engine/ParamScanner.h"
#include "tests/fuzz/ParamScannerProperties.h"

#include <QRandomGenerator>
#include <QtTest/QTest>

using engine::ParamScanner;

// The table pins exact output for chosen statements; the random test checks only general
// properties, but over far more input. A new lexical rule belongs in the table, with a :no where a
// marker must stay and a :yes behind it to show that the scan came out again.
class ParamScannerTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the statement, the text expected back and the parameter names, where the name
    // at index 0 belongs to $1.
    void replacesMarkers_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("standardStrings");   // the server's standard_conforming_strings

        QTest::newRow("none") << "SELECT * FROM teszt" << "SELECT * FROM teszt" << QStringList{} << true;
        QTest::newRow("one, with CR LF")
            << "SELECT ssz FROM teszt\r\nWHERE city = :s_city\r\n"
            << "SELECT ssz FROM teszt\r\nWHERE city = $1\r\n" << QStringList{"s_city"} << true;
        // Numbers follow the markers, not the columns: :b comes first and gets $1, though a column
        // named b does not occur. Names keep their case, as OLD_ssz shows.
        QTest::newRow("numbered in order of first appearance")
            << "UPDATE t SET a=:b, c=:a WHERE d=:OLD_ssz"
            << "UPDATE t SET a=$1, c=$2 WHERE d=$3" << QStringList{"b", "a", "OLD_ssz"} << true;
        // Four markers give two names. :X finds the entry made by :x and reuses $1, and the list
        // keeps the first spelling.
        QTest::newRow("repeated name, any case, is one parameter")
            << "SELECT :x, :X, :y, :x" << "SELECT $1, $1, $2, $1" << QStringList{"x", "y"} << true;
        QTest::newRow("string literal") << "SELECT ':no', :yes" << "SELECT ':no', $1" << QStringList{"yes"} << true;
        QTest::newRow("doubled quote inside literal")
            << "SELECT 'it''s :no', :yes" << "SELECT 'it''s :no', $1" << QStringList{"yes"} << true;
        // The SQL holds a single backslash before the quote. The E prefix makes it an escape even
        // with standard strings on; if the literal ended there, :no would be replaced and :yes
        // swallowed.
        QTest::newRow("escape string with backslash quote")
            << "SELECT E'a\\' :no', :yes" << "SELECT E'a\\' :no', $1" << QStringList{"yes"} << true;
        // Here the quote after the backslash does end the literal; otherwise :yes would count as
        // quoted text.
        QTest::newRow("backslash in a standard string ends nothing")
            << "SELECT 'a\\', :yes" << "SELECT 'a\\', $1" << QStringList{"yes"} << true;
        QTest::newRow("quoted identifier")
            << "SELECT \":no\", \"a\"\":no\" FROM t WHERE x = :yes"
            << "SELECT \":no\", \"a\"\":no\" FROM t WHERE x = $1" << QStringList{"yes"} << true;
        QTest::newRow("line comment") << "SELECT 1 -- :no\n, :yes" << "SELECT 1 -- :no\n, $1" << QStringList{"yes"} << true;
        // PostgreSQL nests block comments, so after the first closing mark one level is still open
        // and the third :no stays.
        QTest::newRow("block comment, nested")
            << "SELECT /* :no /* :no */ :no */ :yes" << "SELECT /* :no /* :no */ :no */ $1" << QStringList{"yes"} << true;
        // The two colons are taken together, so neither date nor text becomes a parameter.
        QTest::newRow("cast") << "SELECT :v::date, x::text" << "SELECT $1::date, x::text" << QStringList{"v"} << true;
        QTest::newRow("cast right after a marker's name")
            << "SELECT :v::int4" << "SELECT $1::int4" << QStringList{"v"} << true;
        // Only the same tag closes the quote: the $$ inside $tag$ is content.
        QTest::newRow("dollar quoting")
            << "SELECT $$ :no $$, $tag$ :no $$ :no $tag$, :yes"
            << "SELECT $$ :no $$, $tag$ :no $$ :no $tag$, $1" << QStringList{"yes"} << true;
        QTest::newRow("positional parameter is no dollar quote")
            << "SELECT $1, :yes" << "SELECT $1, $1" << QStringList{"yes"} << true;
        // PostgreSQL allows a dollar within an identifier. Were $b$ read as an opening tag, the
        // quote would run to the one after c and hide :yes.
        QTest::newRow("dollar inside an identifier opens no quote")
            << "SELECT a$b$, :yes, c$b$" << "SELECT a$b$, $1, c$b$" << QStringList{"yes"} << true;
        QTest::newRow("name with digits and underscore")
            << "SELECT :_a1_b2" << "SELECT $1" << QStringList{"_a1_b2"} << true;
        // Array slices depend on this: [1:2] must reach the server unchanged.
        QTest::newRow("colon before a digit or blank is no marker")
            << "SELECT a[1:2], ': x' , : y" << "SELECT a[1:2], ': x' , : y" << QStringList{} << true;
        // An open literal is no error for the scan: the text comes back whole, with the markers
        // before it replaced.
        QTest::newRow("unterminated literal swallows the rest")
            << "SELECT :a, 'open :no" << "SELECT $1, 'open :no" << QStringList{"a"} << true;
        QTest::newRow("unterminated comment") << "SELECT :a /* :no" << "SELECT $1 /* :no" << QStringList{"a"} << true;
        // If names stopped at ASCII letters, the parameter would be "v" and the rest would stay
        // behind $1.
        QTest::newRow("non-ASCII name") << "SELECT :város" << "SELECT $1" << QStringList{"város"} << true;
        QTest::newRow("empty") << "" << "" << QStringList{} << true;
        QTest::newRow("lone colon at the end") << "SELECT 1:" << "SELECT 1:" << QStringList{} << true;
        // A server with standard_conforming_strings off reads a backslash in '...' as an escape.
        QTest::newRow("escaped quote, strings not standard")
            << "SELECT 'a\\' :no', :yes" << "SELECT 'a\\' :no', $1" << QStringList{"yes"} << false;
        // The first backslash escapes the second, so the quote after them closes the literal and
        // :yes is a marker.
        QTest::newRow("escaped backslash ends the literal, strings not standard")
            << "SELECT 'a\\\\', :yes" << "SELECT 'a\\\\', $1" << QStringList{"yes"} << false;
        QTest::newRow("doubled quote, strings not standard")
            << "SELECT 'it''s :no', :yes" << "SELECT 'it''s :no', $1" << QStringList{"yes"} << false;
        // A backslash is an ordinary character in a quoted identifier under either setting; as an
        // escape it would hide the closing quote and :yes.
        QTest::newRow("quoted identifier keeps its rules, strings not standard")
            << "SELECT \"a\\\", :yes" << "SELECT \"a\\\", $1" << QStringList{"yes"} << false;
    }
    void replacesMarkers()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(bool, standardStrings);
        const ParamScanner::Result result = ParamScanner::scan(sql, standardStrings);
        QCOMPARE(result.text, text);
        QCOMPARE(result.names, names);
    }

    void survivesAnyInput()
    {
        // Statement text comes from stored descriptions: whatever it holds, the scan ends
        // and holds together, as the fuzz target checks it.
        QRandomGenerator random(4711);
        // Made of the characters that open, close or escape quotes, comments, casts and tags, so
        // even short strings reach the odd states. The fixed seed repeats the same strings in
        // every run, so a failure can be reproduced.
        const QString alphabet = QStringLiteral(":'\"$-/*\\ \r\nabE_1;()");
        for (int round = 0; round < 20000; ++round) {
            QString sql;
            // Lengths run from 0 to 39, so the empty statement is tried too.
            const int length = int(random.bounded(40));
            for (int i = 0; i < length; ++i)
                sql += alphabet.at(random.bounded(alphabet.size()));
            // Each string is scanned under both settings, 40000 scans in all.
            for (const bool standardStrings : {true, false}) {
                // An empty answer means no fault; otherwise the message shows the statement
                // together with the fault.
                const QString fault = paramScanFault(sql, ParamScanner::scan(sql, standardStrings));
                QVERIFY2(fault.isEmpty(), qPrintable(sql + QStringLiteral(": ") + fault));
            }
        }
    }
};

QTEST_GUILESS_MAIN(ParamScannerTest)
#include "ParamScannerTest.moc"
