// Statements on the main link: affected-row counts, values bound as data, the server's
// own error texts, and explicit transactions.
#include "EngineFixture.h"
#include "tests/support/EngineTrace.h"
#include "tests/support/TestCluster.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/Status.h"
#include "engine/StatementText.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QtTest/QTest>

using namespace engine;

// Statements run on the connection under test, and their effect is read through pg, a separate
// session. A change that was not committed therefore does not show in the checks, which is what
// the transaction tests build on.
class ExecuteTest : public EngineServerTest {
    Q_OBJECT

private:
    // Gives the table as text, one line for each row with the fields parted by '|', in the order
    // of ssz. Comparing two such texts shows whether anything in these four columns changed, not
    // just the row a test aimed at.
    QString table() { return pg.rows(QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz")).join(u'\n'); }

private slots:
    void initTestCase()
    {
        EngineServerTest::initTestCase();
        // The base slot's QVERIFY leaves only the base slot when it fails, so the result has to be
        // asked for here before the table is touched.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(pg.resetTable());
    }
    // This runs before every data row too, so each statement below meets the same six rows,
    // whatever the one before it changed or deleted.
    void init() { QVERIFY(pg.resetTable()); }
    void cleanupTestCase()
    {
        EngineServerTest::cleanupTestCase();
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE IF EXISTS engine_ddl")));
    }

    void countsAffectedRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        // The optional count is folded into one number for the table. 0 and -1 must stay apart: an
        // UPDATE that matches nothing has a count of 0, while a SET or a CREATE TABLE has none at
        // all.
        QTest::addColumn<qint64>("count");  // -1: no count
        QTest::newRow("update none") << "UPDATE teszt SET temp_lo = 0 WHERE city = $1" << QVariantList{"Nowhere"} << 0LL;
        QTest::newRow("update one") << "UPDATE teszt SET temp_lo = 0 WHERE city = $1" << QVariantList{"Pozsony"} << 1LL;
        QTest::newRow("update all, with CR LF and ;")
            << "UPDATE teszt\r\nSET temp_lo = -100,\r\n  temp_hi = 100;\r\n" << QVariantList{} << 6LL;
        QTest::newRow("delete two") << "DELETE FROM teszt WHERE datum = $1" << QVariantList{QDate(2024, 3, 4)} << 2LL;
        QTest::newRow("insert one") << "INSERT INTO teszt (temp_lo, temp_hi) VALUES ($1, $2)" << QVariantList{1, 2} << 1LL;
        // The count is that of the rows inserted, which here equals the rows the inner select
        // finds: four of the six have a temp_lo above 0.
        QTest::newRow("insert from select")
            << "INSERT INTO teszt (city) SELECT city FROM teszt WHERE temp_lo > $1" << QVariantList{0} << 4LL;
        // This row and the next belong together: the DROP finds the table that the CREATE left
        // behind, so their order matters and the second cannot run alone.
        QTest::newRow("create table") << "CREATE TABLE engine_ddl (a int)" << QVariantList{} << -1LL;
        QTest::newRow("drop table") << "DROP TABLE engine_ddl" << QVariantList{} << -1LL;
        QTest::newRow("set") << "SET search_path TO public" << QVariantList{} << -1LL;
        // An empty text is accepted as a statement that does nothing. It gives no count and no
        // error.
        QTest::newRow("empty statement") << "" << QVariantList{} << -1LL;
    }
    void countsAffectedRows()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QFETCH(qint64, count);
        const std::optional<qint64> affected = connection->execute(sql, params);
        QCOMPARE(affected.value_or(-1), count);
        // A statement outside an explicit transaction must leave none open, also when it is one
        // that changes the schema or a setting.
        QVERIFY(!connection->inTransaction());
    }

    // A change that must change exactly one row keeps it exactly when it did: in one request
    // for a plain change, step by step where a rule or a RETURNING of its own keeps it out of
    // a WITH clause, and in a savepoint inside the program's transaction.
    void changesExactlyOne_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<bool>("withRule");
        // count is the number of rows the change met, reported even when it was undone.
        // changedRows is what is left of it afterwards. With two rows met, the count is 2 and no
        // row keeps temp_lo = -1.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("changedRows");   // rows with temp_lo = -1 afterwards
        const QString one = QStringLiteral("UPDATE teszt SET temp_lo = -1 WHERE city = $1");
        QTest::newRow("one row: kept") << one << QVariantList{"Pozsony"} << false << false << 1LL << 1;
        QTest::newRow("no row") << one << QVariantList{"Nowhere"} << false << false << 0LL << 0;
        QTest::newRow("two rows: undone")
            << "UPDATE teszt SET temp_lo = -1 WHERE datum = $1" << QVariantList{QDate(2024, 3, 4)} << false << false
            << 2LL << 0;
        QTest::newRow("its own RETURNING, two rows: undone")
            << "UPDATE teszt SET temp_lo = -1 WHERE datum = $1 RETURNING ssz;" << QVariantList{QDate(2024, 3, 4)}
            << false << false << 2LL << 0;
        // The word stands in a string here, so it must not be taken for a RETURNING clause. The
        // row's city really becomes 'RETURNING', and one changed row means that it is kept.
        QTest::newRow("a 'RETURNING' in a literal") << "UPDATE teszt SET temp_lo = -1, city = 'RETURNING' WHERE city = $1"
                                                    << QVariantList{"Pozsony"} << false << false << 1LL << 1;
        QTest::newRow("table with a rule, one row") << one << QVariantList{"Pozsony"} << false << true << 1LL << 1;
        // Without a WHERE the change meets all six rows, so it must be undone, together with what
        // the rule wrote.
        QTest::newRow("table with a rule, all rows: undone")
            << "UPDATE teszt SET temp_lo = -1" << QVariantList{} << false << true << 6LL << 0;
        QTest::newRow("in a transaction, one row") << one << QVariantList{"Pozsony"} << true << false << 1LL << 1;
        QTest::newRow("in a transaction, two rows: undone, the transaction goes on")
            << "UPDATE teszt SET temp_lo = -1 WHERE datum = $1" << QVariantList{QDate(2024, 3, 4)} << true << false
            << 2LL << 0;
    }
    void changesExactlyOne()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QFETCH(bool, inTransaction);
        QFETCH(bool, withRule);
        QFETCH(qint64, count);
        QFETCH(int, changedRows);
        if (withRule) {
            // With the rule, every UPDATE of teszt is rewritten to write to engine_log as well.
            // The log then shows whether the rule's own work was kept or undone along with the
            // change.
            QVERIFY(pg.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS engine_log (n int);"
                                           "CREATE OR REPLACE RULE engine_logged AS ON UPDATE TO teszt"
                                           " DO ALSO INSERT INTO engine_log VALUES (1)")));
        }
        // A failed QCOMPARE returns from the middle of the function. The guard drops the rule on
        // that way out too, since a rule left on teszt would change how the following rows are
        // run.
        auto dropRule = qScopeGuard([&] {
            if (withRule)
                pg.exec(QStringLiteral("DROP RULE IF EXISTS engine_logged ON teszt; DROP TABLE IF EXISTS engine_log"));
        });
        if (inTransaction)
            connection->beginTransaction();
        QCOMPARE(connection->executeOne(sql, params), count);
        if (inTransaction) {
            // Undoing the change must not end the program's own transaction or leave it failed.
            // The commit that follows would throw for a failed one, as transactions() shows.
            QVERIFY(connection->inTransaction());
            connection->commit();
        }
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE temp_lo = -1")), QString::number(changedRows));
        // The log holds one row when the change stood and none when it was undone, so the rule's
        // insert shares the fate of the update.
        if (withRule)
            QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM engine_log")), QString::number(changedRows ? 1 : 0));
    }

    // A select read in the change's request opens from those rows when it is the next result
    // of the same statement and parameters, right after, and all of it; otherwise it opens
    // the usual way. Either way it shows the table as the change left it.
    void readsAgainWithTheChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QVariantList>("selectParams");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("between");   // "events", "main", "other", "transaction", "unasked" or ""
        QTest::addColumn<qint64>("count");
        // held says whether the result should open from the rows read with the change. The
        // contents must be right in both cases, so this column tells the two ways apart where the
        // rows alone could not.
        QTest::addColumn<bool>("held");
        // 22012 is the server's code for a division by zero. Pozsony starts with temp_lo 1, so 1 /
        // (temp_lo + 1) works before the change. The change sets temp_lo to -1, the divisor
        // becomes 0, and the select fails only from then on.
        QTest::addColumn<QString>("openFails");   // the SQLSTATE opening the select gives, if it fails
        const QString one = QStringLiteral("UPDATE teszt SET temp_lo = -1 WHERE city = 'Pozsony'");
        const QString city = QStringLiteral("SELECT city, temp_lo FROM teszt WHERE city = $1;\r\n");
        const QString ordered = QStringLiteral("SELECT city, temp_lo FROM teszt ORDER BY temp_lo NULLS FIRST, ssz DESC");
        QTest::newRow("one row, right after") << one << city << QVariantList{"Pozsony"} << 50 << "" << 1LL << true << "";
        QTest::newRow("ordered, every row") << one << ordered << QVariantList{} << 50 << "" << 1LL << true << "";
        // Six rows do not fit in a screen of 5, so what was read with the change is not the whole
        // result and cannot stand in for it.
        QTest::newRow("longer than the screen") << one << ordered << QVariantList{} << 5 << "" << 1LL << false << "";
        // The change meets six rows instead of one and is undone. Rows read along with it would
        // show a table that does not exist, so the select has to be read afresh.
        QTest::newRow("refused change") << "UPDATE teszt SET temp_lo = -1" << ordered << QVariantList{} << 50 << "" << 6LL
                                        << false << "";
        QTest::newRow("not asked for") << one << city << QVariantList{"Pozsony"} << 50 << "unasked" << 1LL << false << "";
        // A result for another city is opened in between. The rows kept for Pozsony must not be
        // shown for it, and afterwards they no longer belong to the next result.
        QTest::newRow("other parameters opened") << one << city << QVariantList{"Pozsony"} << 50 << "other" << 1LL << false << "";
        QTest::newRow("the event loop ran") << one << city << QVariantList{"Pozsony"} << 50 << "events" << 1LL << false << "";
        QTest::newRow("a statement on the main link") << one << city << QVariantList{"Pozsony"} << 50 << "main" << 1LL
                                                      << false << "";
        QTest::newRow("in the program's transaction") << one << city << QVariantList{"Pozsony"} << 50 << "transaction"
                                                      << 1LL << false << "";
        // 0A000 is the code for a feature that is not supported. The change itself still counts
        // one row and stands; the error belongs to opening the select.
        QTest::newRow("a select that locks rows")
            << one << "SELECT city, temp_lo FROM teszt WHERE city = $1 FOR UPDATE" << QVariantList{"Pozsony"} << 50 << ""
            << 1LL << false << "0A000";
        // The read fails on the changed row: the change runs alone and stands; the select
        // opened says what is wrong with it. (So does a select that locks rows, which a
        // result cannot hold.)
        QTest::newRow("the select fails") << one << "SELECT city, 1 / (temp_lo + 1) FROM teszt WHERE city = $1"
                                          << QVariantList{"Pozsony"} << 50 << "" << 1LL << false << "22012";
    }
    void readsAgainWithTheChange()
    {
        QFETCH(QString, change);
        QFETCH(QString, select);
        QFETCH(QVariantList, selectParams);
        QFETCH(int, screen);
        QFETCH(QString, between);
        QFETCH(qint64, count);
        QFETCH(bool, held);
        QFETCH(QString, openFails);
        // The results opened from rows read with the change, by the engine's trace.
        const EngineTrace results(QStringLiteral("read with the change before it"));
        if (between == QLatin1String("transaction"))
            connection->beginTransaction();
        QCOMPARE(connection->executeOne(change, {}, ReadAgain{select, selectParams, screen}), count);
        // What happens here lies between the change and the opening of its select. Apart from
        // "other", which follows below, these are the events after which the rows read with the
        // change may be out of date.
        if (between == QLatin1String("transaction"))
            connection->commit();
        else if (between == QLatin1String("events"))
            QCoreApplication::processEvents();
        else if (between == QLatin1String("main"))
            QVERIFY(connection->execute(QStringLiteral("SELECT 1")));
        // The cursor is closed at once, since its purpose is to be the next result opened, with a
        // parameter that does not match.
        if (between == QLatin1String("other"))
            std::unique_ptr<Cursor>(connection->openCursor(select, {"Kassa"}))->close();
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE temp_lo = -1")),
                 QString::number(count == 1 ? 1 : 0));

        // What another session reads now, beside what the result opened shows.
        QString expected;
        QVector<QVariant> params(selectParams.begin(), selectParams.end());
        // pg.rows gets bare SQL without parameters, so the select is rewritten for it: the
        // semicolon goes, and $1 becomes the quoted value, as in city = 'Pozsony'.
        QString sql = StatementText::withoutTrailingSemicolon(select);
        for (int i = 0; i < params.size(); ++i)
            sql.replace(QStringLiteral("$%1").arg(i + 1), QStringLiteral("'%1'").arg(params[i].toString()));
        const bool fails = !openFails.isEmpty();
        // The expected text is read after the change and before the cursor opens. For a select
        // that fails there is nothing to read, and asking pg for it would fail as well.
        if (!fails)
            expected = pg.rows(sql).join(u'\n');
        try {
            CursorOptions options;
            options.readAgain = between != QLatin1String("unasked");
            std::unique_ptr<Cursor> cursor = connection->openCursor(select, params, options);
            QStringList shown;
            // 1000 is more than any select here returns, so a single fetch brings the whole result
            // and atEnd must hold after it.
            for (const Record& row : cursor->fetch(1000)) {
                QStringList values;
                for (const QVariant& value : row.values)
                    values << (value.isNull() ? QString() : value.toString());
                shown << values.join(u'|');
            }
            QVERIFY(cursor->atEnd());
            // A select that was expected to fail must not reach this point with rows to show.
            QVERIFY(!fails);
            QCOMPARE(shown.join(u'\n'), expected);
        } catch (const EngineError& error) {
            QVERIFY2(fails, qPrintable(error.message()));
            QCOMPARE(error.sqlState(), openFails);
        }
        // The trace was set up before the change, so it counts the results of this data row.
        // Exactly one may have opened from the rows read along, and none where held is false.
        QCOMPARE(results.count(), held ? 1 : 0);
    }

    void updateCommitsAtOnce()
    {
        QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = $1 WHERE city = $2"), {-100, "Pozsony"}),
                 std::optional<qint64>(1));
        // Another session sees it: nothing waits for a commit.
        QCOMPARE(pg.value(QStringLiteral("SELECT temp_lo FROM teszt WHERE city = 'Pozsony'")), QStringLiteral("-100"));
    }

    void valuesArriveAsData_data()
    {
        // Each value would change or break the statement if it were pasted into its text: quotes,
        // dollar quotes, parameter markers, comments and whole statements. The accented letters
        // check the encoding on the way there and back.
        QTest::addColumn<QString>("value");
        QTest::newRow("quote and statement") << "x';DROP TABLE teszt;";
        QTest::newRow("quoted identifier") << "\" OR 1=1 --";
        QTest::newRow("dollar quote") << "$$;DELETE FROM t;$$";
        QTest::newRow("markers") << "$1 :city ?";
        QTest::newRow("backslashes") << "\\'\\\\";
        QTest::newRow("commit and more") << "');COMMIT;BEGIN;--";
        QTest::newRow("accents") << "Győző ő ű";
    }
    void valuesArriveAsData()
    {
        QFETCH(QString, value);
        const QString before = table();
        QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET city = $1 WHERE city = $2"), {value, "Pozsony"}),
                 std::optional<qint64>(1));
        // Exactly that one value changed, stored as given.
        QCOMPARE(pg.value(QStringLiteral("SELECT city FROM teszt WHERE temp_lo = 1 AND temp_hi = 9")), value);
        // QString::replace changes the string it is called on, so a copy is made and the text
        // taken before the change stays as it was.
        QString expected = before;
        // The separator is part of the search text, so just a city field that ends in this name is
        // replaced, and the rest of the table has to match as it was.
        QCOMPARE(table(), expected.replace(QStringLiteral("Pozsony|"), value + u'|'));
        // And it reads back the same through a cursor's parameter.
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT count(*) FROM teszt WHERE city = $1"), {value}),
                 QVariant(qlonglong(1)));
    }

    void serverErrorsCarryTheServerText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sqlState");
        QTest::newRow("syntax") << "UPDATE teszt SET = 1" << "syntax error at or near \"=\"" << "42601";
        QTest::newRow("missing table") << "DELETE FROM nowhere" << "relation \"nowhere\" does not exist" << "42P01";
        // The server refuses the text as a whole while preparing it, so the UPDATE in front does
        // not run either. The comparison of the table after the error relies on that.
        QTest::newRow("two statements")
            << "UPDATE teszt SET temp_lo = 0; DROP TABLE teszt"
            << "cannot insert multiple commands into a prepared statement" << "42601";
        QTest::newRow("bad value") << "UPDATE teszt SET datum = 'tomorrow-ish'"
                                   << "invalid input syntax for type date: \"tomorrow-ish\"" << "22007";
    }
    void serverErrorsCarryTheServerText()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        QFETCH(QString, sqlState);
        const QString before = table();
        try {
            connection->execute(sql);
            QFAIL("the statement ran");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::StatementFailed);
            QCOMPARE(error.message(), message);
            QCOMPARE(error.sqlState(), sqlState);
            // An error in a statement is told apart from a lost connection, so a caller need not
            // reconnect after it.
            QVERIFY(!error.connectionLost());
        }
        QCOMPARE(table(), before);
        // The connection goes on.
        QVERIFY(!connection->isBroken());
        // All six rows are updated to their own values: the count shows that the main link still
        // works, and the data stays the same.
        QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = temp_lo")), std::optional<qint64>(6));
    }

    void valueThatCannotBeSent()
    {
        try {
            // A QString can hold a NUL character, but a PostgreSQL text cannot. The engine has to
            // refuse the value with a code of its own, InvalidValue, instead of the one used for
            // failed statements.
            connection->execute(QStringLiteral("UPDATE teszt SET city = $1"), {QString(QStringLiteral("a")) + QChar(0)});
            QFAIL("a NUL went to the server");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::InvalidValue);
        }
        // Text handed on as a C string would end at the NUL and be stored as 'a' in all six rows.
        // No such row may exist.
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE city = 'a'")), QStringLiteral("0"));
    }

    void transactions()
    {
        const QString before = table();
        connection->beginTransaction();
        QVERIFY(connection->inTransaction());
        QCOMPARE(connection->execute(QStringLiteral("DELETE FROM teszt")), std::optional<qint64>(6));
        connection->rollback();
        QVERIFY(!connection->inTransaction());
        QCOMPARE(table(), before);

        connection->beginTransaction();
        // Transactions do not nest. The second begin is refused, but the first stays usable: the
        // DELETE and the commit after this still take effect.
        try {
            connection->beginTransaction();
            QFAIL("a second transaction began inside the first");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::StatementFailed);
        }
        connection->execute(QStringLiteral("DELETE FROM teszt WHERE city = $1"), {"Pozsony"});
        // pg is another session and still counts six rows, although the DELETE has already run on
        // the main link.
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt")), QStringLiteral("6"));  // not yet
        connection->commit();
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt")), QStringLiteral("5"));

        // A commit after a failed statement is no success.
        connection->beginTransaction();
        connection->execute(QStringLiteral("DELETE FROM teszt"));
        // The DELETE before this succeeded, but a failed statement spoils the whole transaction,
        // so its work is lost as well.
        QVERIFY_THROWS_EXCEPTION(EngineError, connection->execute(QStringLiteral("SELEC 1")));
        try {
            // PostgreSQL answers a COMMIT of a failed transaction by rolling back, and it reports
            // no error for that. commit() must therefore notice the difference and throw, or the
            // program would believe that its changes were stored.
            connection->commit();
            QFAIL("the commit of a failed transaction reported success");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::StatementFailed);
            QVERIFY(error.message().contains(QStringLiteral("rolled back")));
        }
        // Although commit() threw, the transaction is over and the caller has nothing left to roll
        // back. The five rows from the earlier commit are still there.
        QVERIFY(!connection->inTransaction());
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt")), QStringLiteral("5"));
    }
};

// A QCoreApplication is enough for these tests, and readsAgainWithTheChange needs one for its call
// to processEvents.
QTEST_GUILESS_MAIN(ExecuteTest)
#include "ExecuteTest.moc"
