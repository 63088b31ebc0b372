// Live results: which selects give a writable result, and that each change touches
// exactly the row that was read, or none when someone else changed it first.
#include "EngineFixture.h"
#include "tests/support/TestCluster.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/Status.h"

#include <QtTest/QTest>

#include <tuple>

using namespace engine;

namespace {

// Runs live cursors against a PostgreSQL server and checks each step twice: by what the cursor
// returns and by what the table then holds, read separately through pg. A test opens a cursor,
// fetches records and hands one of them back to modify, remove or reread, which find the row by
// the identity carried in the record, not by its visible values. A successful modify or insert
// returns a new record, and later calls have to use that one because the old identity has expired.
// Statements sent through pg between the fetch and the change play the part of another user. The
// tests share the table teszt, which is reset before each run.
CursorOptions live()
{
    CursorOptions options;
    options.live = true;
    return options;
}

// Reads the first column of each record, so the select has to list city first. The order of the
// records is kept, which lets callers check sorting as well as content.
QStringList cities(const QVector<Record>& records)
{
    QStringList list;
    for (const Record& record : records)
        list << record.values.value(0).toString();
    return list;
}

} // namespace

// Qt Test runs the private slots as tests, so the helpers stay in the plain private section above
// them. pg and connection are inherited from the base class.
class LiveTest : public EngineServerTest {
    Q_OBJECT

private:
    // The condition is pasted into the SQL as it stands, so it must be a complete expression; the
    // default "true" lists the whole table. Sorting by ssz keeps the expected lists stable,
    // because an UPDATE moves a row physically but leaves its ssz alone. Columns are joined by "|"
    // and NULL shows as nothing, as in "Pozsony|1|9|".
    QStringList table(const QString& where = QStringLiteral("true"))
    {
        return pg.rows(QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt WHERE %1"
                                      " ORDER BY ssz").arg(where));
    }

    // engine_parts: rows 1 and 11, one in each of its two partitions.
    bool createPartitions()
    {
        // The upper bound of a range is exclusive: 1 goes to the low partition, while 11 and
        // anything from 10 to 19 go to the high one. Dropping the parent drops its partitions too,
        // so this can be called again by another test and starts with fresh tables.
        return pg.exec(QStringLiteral(
            "DROP TABLE IF EXISTS engine_parts;"
            "CREATE TABLE engine_parts (k int, v text) PARTITION BY RANGE (k);"
            "CREATE TABLE engine_parts_low PARTITION OF engine_parts FOR VALUES FROM (0) TO (10);"
            "CREATE TABLE engine_parts_high PARTITION OF engine_parts FOR VALUES FROM (10) TO (20);"
            "INSERT INTO engine_parts VALUES (1, 'a'), (11, 'a')"));
    }

    std::unique_ptr<Cursor> openLive(const QString& sql)
    {
        return connection->openCursor(sql, {}, live());
    }

private slots:
    // Qt Test calls this before each test function and before each data row, so a change made by
    // one case does not reach the next. It covers teszt; the engine_ tables are recreated by the
    // tests that use them.
    void init() { QVERIFY(pg.resetTable()); }
    void cleanupTestCase()
    {
        // Qt Test looks this slot up by name and finds the one in the derived class, so the base
        // class's cleanup has to be called explicitly. The drops below still need a working pg
        // after it.
        EngineServerTest::cleanupTestCase();
        // Inside a quoted identifier a doubled quote stands for one, so the odd table is named Odd
        // "T"; x, with the semicolon as part of the name.
        QVERIFY(pg.exec(QStringLiteral("DROP VIEW IF EXISTS engine_view; DROP TABLE IF EXISTS engine_odd;"
                                       "DROP TABLE IF EXISTS \"Odd \"\"T\"\"; x\"; DROP TABLE IF EXISTS engine_parts")));
    }

    void writableOnlyForPlainColumnsOfOneTable_data()
    {
        // Each row below must give its values in the order of these two columns: the select, then
        // whether a live cursor on it may be written to.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("writable");
        QTest::newRow("the record window's select")
            << "SELECT city, temp_lo, temp_hi, datum FROM teszt" << true;
        // Position 1 has to go on meaning city, the first column of the select, whatever is added
        // to fetch the row identity.
        QTest::newRow("star, condition, order by position")
            << "select * from teszt where temp_lo > -100 order by 1" << true;
        // What counts is the table column behind each result column, not its name. The aliases
        // still have to appear as the column names of the live result.
        QTest::newRow("renamed columns") << "SELECT city AS varos, datum AS nap FROM teszt t" << true;
        // Both sides are teszt and are matched on the same ssz, so the values do belong to one
        // row; the result is read-only all the same.
        QTest::newRow("join") << "SELECT a.city, b.temp_lo FROM teszt a JOIN teszt b ON a.ssz = b.ssz" << false;
        QTest::newRow("expression") << "SELECT city, temp_lo + 1 FROM teszt" << false;
        // With city listed twice, one change could carry two different values for the same column.
        QTest::newRow("same column twice") << "SELECT city, city FROM teszt" << false;
        QTest::newRow("distinct") << "SELECT DISTINCT city FROM teszt" << false;
        QTest::newRow("group by") << "SELECT city, count(*) FROM teszt GROUP BY city" << false;
        QTest::newRow("aggregate") << "SELECT max(city) FROM teszt" << false;
        QTest::newRow("union") << "SELECT city FROM teszt UNION SELECT city FROM teszt" << false;
        QTest::newRow("with") << "WITH x AS (SELECT * FROM teszt) SELECT city FROM x" << false;
        // The view is created in the test body, before the cursors are opened.
        QTest::newRow("view") << "SELECT city FROM engine_view" << false;
        QTest::newRow("subselect in FROM") << "SELECT city FROM (SELECT city FROM teszt) s" << false;
        // Every column from teszt and one ctid the server accepts, yet a row's identity
        // belongs to another row than its values.
        QTest::newRow("lateral subquery of the same table")
            << "SELECT s.city, s.temp_lo FROM teszt, LATERAL (SELECT city, temp_lo FROM teszt b"
               " WHERE b.ssz = teszt.ssz % 6 + 1) s" << false;
        // Without a join condition each row is paired with each city, so most pairs combine the
        // identity of one row with the value of another.
        QTest::newRow("table beside a subquery of itself")
            << "SELECT s.city FROM teszt, (SELECT city FROM teszt) s" << false;
        // For ssz 1 to 6 the condition pairs 1 with 2, 2 with 3 and finally 6 with 1, so no row of
        // teszt meets its own city.
        QTest::newRow("self-join through a subquery")
            << "SELECT s.city FROM teszt JOIN (SELECT ssz, city FROM teszt) s ON s.ssz = teszt.ssz % 6 + 1" << false;
        QTest::newRow("no table") << "SELECT 'x' AS city" << false;
    }
    void writableOnlyForPlainColumnsOfOneTable()
    {
        QFETCH(QString, sql);
        QFETCH(bool, writable);
        QVERIFY(pg.exec(QStringLiteral("CREATE OR REPLACE VIEW engine_view AS SELECT * FROM teszt")));
        // The same select without the live request is the reference for columns and rows, and it
        // must stay read-only even where the live one is writable.
        const std::unique_ptr<Cursor> plain = connection->openCursor(sql, {});
        const std::unique_ptr<Cursor> cursor = openLive(sql);
        QCOMPARE(cursor->writable(), writable);
        QVERIFY(!plain->writable());
        // Same columns and rows as without the request; the row identity stays hidden.
        QCOMPARE(cursor->columns().size(), plain->columns().size());
        for (qsizetype i = 0; i < plain->columns().size(); ++i)
            QCOMPARE(cursor->columns().at(i).name, plain->columns().at(i).name);
        // 100 is more than any of these selects returns: the largest, the unconditional pairing of
        // six rows with six, gives 36. Both results are therefore compared whole.
        const QVector<Record> liveRows = cursor->fetch(100);
        const QVector<Record> plainRows = plain->fetch(100);
        QCOMPARE(liveRows.size(), plainRows.size());
        // Rows are compared by position, so both cursors have to deliver them in the same order. A
        // record carries a ctid exactly when its result is writable.
        for (qsizetype i = 0; i < liveRows.size(); ++i) {
            QCOMPARE(liveRows.at(i).values, plainRows.at(i).values);
            QCOMPARE(liveRows.at(i).ctid.isEmpty(), !writable);
        }
        if (!writable) {
            try {
                // The values passed are the ones just read, so the refusal comes from the result
                // being read-only and not from a bad value.
                std::ignore = cursor->modify(liveRows.value(0), liveRows.value(0).values);
                QFAIL("a read-only result took a change");
            } catch (const EngineError& error) {
                QCOMPARE(error.code(), status::NotWritable);
            }
        }
    }

    void orderByPositionKeepsItsColumn()
    {
        // Sorts by temp_lo, then by city. If a hidden identity column were put in front, position
        // 2 would mean city and Budapest would come first instead of Győr.
        const std::unique_ptr<Cursor> cursor = openLive(QStringLiteral("SELECT city, temp_lo FROM teszt ORDER BY 2, 1"));
        QVERIFY(cursor->writable());
        QCOMPARE(cities(cursor->fetch(10)),
                 QStringList({"Győr", "Debrecen", "Pozsony", "Budapest", "Szeged", "Pécs"}));
    }

    void modifyAndDeleteTouchOneOfTwoIdenticalRows()
    {
        QVERIFY(pg.exec(QStringLiteral("INSERT INTO teszt (city, temp_lo, temp_hi, datum) VALUES"
                                       " ('Twin', 1, 1, '2024-01-01'), ('Twin', 1, 1, '2024-01-01')")));
        const std::unique_ptr<Cursor> cursor =
            openLive(QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt WHERE city = 'Twin'"));
        QVERIFY(cursor->writable());
        const QVector<Record> rows = cursor->fetch(10);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).values, rows.at(1).values);
        // The two rows agree in every selected column, so the ctid is all that tells them apart.
        QVERIFY(rows.at(0).ctid != rows.at(1).ctid);

        QVector<QVariant> values = rows.at(0).values;
        values[1] = 99;
        const Record stored = cursor->modify(rows.at(0), values);
        QCOMPARE(stored.values, values);
        // PostgreSQL stores an update as a new row version in another place, so the record that
        // was read no longer points at the row.
        QVERIFY(stored.ctid != rows.at(0).ctid);
        QCOMPARE(table(QStringLiteral("city = 'Twin'")),
                 QStringList({"Twin|99|1|2024-01-01", "Twin|1|1|2024-01-01"}));

        QVERIFY(cursor->remove(rows.at(1)));
        QCOMPARE(table(QStringLiteral("city = 'Twin'")), QStringList({"Twin|99|1|2024-01-01"}));

        // The row as first read is gone (it was changed since): deleting it again is done,
        // and takes the changed row with it neither.
        QVERIFY(!cursor->remove(rows.at(0)));
        QCOMPARE(table(QStringLiteral("city = 'Twin'")), QStringList({"Twin|99|1|2024-01-01"}));
        // Six rows from the reset plus two twins, less the one deleted, make 7.
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt")), QStringLiteral("7"));

        // The stored row is the one to go on with.
        values[2] = 5;
        std::ignore = cursor->modify(stored, values);
        QCOMPARE(table(QStringLiteral("city = 'Twin'")), QStringList({"Twin|99|5|2024-01-01"}));
    }

    void rowChangedByAnotherUserIsNotOverwritten()
    {
        const std::unique_ptr<Cursor> cursor =
            openLive(QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt WHERE city = 'Pozsony'"));
        const Record row = cursor->fetch(1).value(0);
        QCOMPARE(row.values.value(0), QVariant(QStringLiteral("Pozsony")));
        // The other user changes temp_hi while the edit below changes temp_lo. Edits of different
        // columns conflict too, because the whole row version is compared.
        QVERIFY(pg.exec(QStringLiteral("UPDATE teszt SET temp_hi = 50 WHERE city = 'Pozsony'")));

        QVector<QVariant> values = row.values;
        values[1] = -7;
        try {
            std::ignore = cursor->modify(row, values);
            QFAIL("a row changed by someone else was overwritten");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::RecordChanged);
            QCOMPARE(error.message(), QStringLiteral("The record was changed or deleted by another user since it was read"));
        }
        // temp_hi is the other user's 50 and temp_lo is still 1, not -7: the refused edit left no
        // part of itself behind.
        QCOMPARE(table(QStringLiteral("city = 'Pozsony'")), QStringList({"Pozsony|1|50|2024-03-03"}));
        // reread looks for the version that was read and does not follow the row to its newer one,
        // so it comes back empty here.
        QVERIFY(!cursor->reread(row));
    }

    void sameValuesWithAnotherIdentityAreAnotherRow()
    {
        // Deleted and inserted again with equal values: not the row that was read.
        const std::unique_ptr<Cursor> cursor =
            openLive(QStringLiteral("SELECT city, temp_lo FROM teszt WHERE city = 'Pozsony'"));
        const Record row = cursor->fetch(1).value(0);
        // The new row matches the old one in both selected columns, city and temp_lo, so a
        // comparison of values alone would take it for the row that was read.
        QVERIFY(pg.exec(QStringLiteral("DELETE FROM teszt WHERE city = 'Pozsony';"
                                       "INSERT INTO teszt (city, temp_lo, temp_hi) VALUES ('Pozsony', 1, 9)")));
        QVERIFY_THROWS_EXCEPTION(EngineError, cursor->modify(row, {QStringLiteral("Pozsony"), 2}));
        QCOMPARE(table(QStringLiteral("city = 'Pozsony'")), QStringList({"Pozsony|1|9|"}));
    }

    void rereadGivesTheRowAsStored()
    {
        // The columns are listed in a different order from the table's, so reread has to return
        // them as the select does: 15 first, then the city.
        const std::unique_ptr<Cursor> cursor =
            openLive(QStringLiteral("SELECT temp_hi, city FROM teszt WHERE city = 'Szeged'"));
        const Record row = cursor->fetch(1).value(0);
        const std::optional<Record> again = cursor->reread(row);
        QVERIFY(again);
        QCOMPARE(again->values, QVector<QVariant>({15, QStringLiteral("Szeged")}));
        QCOMPARE(again->ctid, row.ctid);
        QVERIFY(pg.exec(QStringLiteral("DELETE FROM teszt WHERE city = 'Szeged'")));
        QVERIFY(!cursor->reread(row));
    }

    // A change looks at the rows around it again in the round trip of its commit.
    void aChangeTellsWhichRowsAroundItAreStillAsRead_data()
    {
        QTest::addColumn<QString>("change");   // of Pécs
        QTest::newRow("edit") << "edit";
        QTest::newRow("insert") << "insert";
        QTest::newRow("delete") << "delete";
    }
    void aChangeTellsWhichRowsAroundItAreStillAsRead()
    {
        QFETCH(QString, change);
        const std::unique_ptr<Cursor> cursor = openLive(QStringLiteral("SELECT city, temp_lo FROM teszt ORDER BY ssz"));
        const QVector<Record> rows = cursor->fetch(10);
        // Fixes the positions used below: index 2 is Pécs, the row each case changes or leaves
        // alone.
        QCOMPARE(cities(rows), QStringList({"Budapest", "Győr", "Pécs", "Szeged", "Pozsony", "Debrecen"}));
        QVERIFY(pg.exec(QStringLiteral("UPDATE teszt SET temp_lo = 40 WHERE city = 'Szeged';"
                                       "DELETE FROM teszt WHERE city = 'Győr';"
                                       "UPDATE teszt SET temp_lo = temp_lo WHERE city = 'Debrecen'")));
        Cursor::Around around;
        around.rows = rows;
        // Takes out Pécs and leaves Budapest, Győr, Szeged, Pozsony and Debrecen. stillStored
        // answers in that same order: Győr was deleted, Szeged changed and Debrecen rewritten, so
        // only Budapest and Pozsony give true.
        around.rows.remove(2);
        if (change == u"edit")
            QCOMPARE(cursor->modify(rows.at(2), {QStringLiteral("Pécs"), 7}, &around).values.value(1), QVariant(7));
        else if (change == u"insert")
            QCOMPARE(cursor->insert({QStringLiteral("Eger"), 7}, &around).values.value(0), QVariant(QStringLiteral("Eger")));
        else
            QVERIFY(cursor->remove(rows.at(2), &around));
        // A change to the same values is another version too.
        QCOMPARE(around.stillStored, QVector<bool>({true, false, false, true, false}));
    }

    void aFailedChangeTellsNothingOfTheRowsAround()
    {
        const std::unique_ptr<Cursor> cursor = openLive(QStringLiteral("SELECT city, temp_lo FROM teszt ORDER BY ssz"));
        const QVector<Record> rows = cursor->fetch(10);
        // Only the row about to be edited is changed. The two neighbours stay as read, so an empty
        // stillStored can come only from the failed change.
        QVERIFY(pg.exec(QStringLiteral("UPDATE teszt SET temp_lo = 40 WHERE city = 'Pécs'")));
        Cursor::Around around;
        around.rows = {rows.at(0), rows.at(1)};
        QVERIFY_THROWS_EXCEPTION(EngineError, std::ignore = cursor->modify(rows.at(2), {QStringLiteral("Pécs"), 7}, &around));
        QVERIFY(around.stillStored.isEmpty());
    }

    void theRowsAroundAreToldApartAcrossPartitions()
    {
        // Both rows are the first of their partition: the same ctid in two tables.
        QVERIFY(createPartitions());
        // Gives the low partition a second row. Sorted by k the result is 1, 2, 11, so the row
        // changed below is neither of the two neighbours.
        QVERIFY(pg.exec(QStringLiteral("INSERT INTO engine_parts VALUES (2, 'b')")));
        const std::unique_ptr<Cursor> cursor = openLive(QStringLiteral("SELECT k, v FROM engine_parts ORDER BY k"));
        const QVector<Record> rows = cursor->fetch(10);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).ctid, rows.at(2).ctid);
        // Row 11 is gone, but row 1 still has the same ctid in the other partition. A look by ctid
        // alone would find row 1 and report 11 as still stored.
        QVERIFY(pg.exec(QStringLiteral("DELETE FROM engine_parts WHERE k = 11")));
        Cursor::Around around;
        around.rows = {rows.at(0), rows.at(2)};
        QCOMPARE(cursor->modify(rows.at(1), {2, QStringLiteral("c")}, &around).values.value(1), QVariant(QStringLiteral("c")));
        QCOMPARE(around.stillStored, QVector<bool>({true, false}));
    }

    void insertStoresEveryColumnOfTheResult()
    {
        const std::unique_ptr<Cursor> cursor =
            openLive(QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt"));
        // The empty QVariant for temp_hi is stored as NULL and comes back empty.
        const Record stored = cursor->insert({QStringLiteral("Eger"), 2, QVariant(), QDate(2024, 3, 5)});
        QCOMPARE(stored.values, QVector<QVariant>({QStringLiteral("Eger"), 2, QVariant(), QDate(2024, 3, 5)}));
        QVERIFY(!stored.ctid.isEmpty());
        // ssz is left to the server.
        QCOMPARE(pg.rows(QStringLiteral("SELECT ssz IS NOT NULL, city, temp_lo, temp_hi, datum FROM teszt WHERE city = 'Eger'")),
                 QStringList({"t|Eger|2||2024-03-05"}));
        // And the new row can be changed and deleted at once.
        std::ignore = cursor->modify(stored, {QStringLiteral("Eger"), 3, 4, QDate(2024, 3, 5)});
        QCOMPARE(table(QStringLiteral("city = 'Eger'")), QStringList({"Eger|3|4|2024-03-05"}));
    }

    void insertLeavesEmptyColumnsWithADefaultToTheServer()
    {
        // Each column but note refuses an explicit NULL in its own way: id and twice are GENERATED
        // ALWAYS, for which the server takes nothing but DEFAULT, and n is NOT NULL.
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE IF EXISTS engine_odd;"
                                       "CREATE TABLE engine_odd (id int GENERATED ALWAYS AS IDENTITY,"
                                       " n int NOT NULL DEFAULT 7, note text, twice int GENERATED ALWAYS AS (n * 2) STORED)")));
        const std::unique_ptr<Cursor> cursor = openLive(QStringLiteral("SELECT id, n, note, twice FROM engine_odd"));
        QVERIFY(cursor->writable());
        // Three empty values are filled in by the server: id becomes 1, n its default 7, and twice
        // 7 * 2 = 14. The returned record shows them without another fetch.
        const Record stored = cursor->insert({QVariant(), QVariant(), QStringLiteral("x"), QVariant()});
        QCOMPARE(stored.values, QVector<QVariant>({1, 7, QStringLiteral("x"), 14}));
        // id and twice are passed back as read and must not count as changes, since the server
        // refuses new values for them. n goes from 7 to 8, so twice comes back as 16 although 14
        // was passed: the record holds what was stored, not what was sent.
        const Record changed = cursor->modify(stored, {1, 8, QStringLiteral("y"), 14});
        QCOMPARE(changed.values, QVector<QVariant>({1, 8, QStringLiteral("y"), 16}));
    }

    void valuesFullOfSqlStayValues()
    {
        const std::unique_ptr<Cursor> cursor =
            openLive(QStringLiteral("SELECT city, temp_lo FROM teszt WHERE city = 'Pozsony'"));
        const Record row = cursor->fetch(1).value(0);
        // Pasted into a statement, the quote would end the literal and the rest would run as SQL.
        const QString value = QStringLiteral("x';DROP TABLE teszt;");
        std::ignore = cursor->modify(row, {value, 1});
        // The city itself has changed, so the row is looked up by temp_hi, which the edit leaves
        // at 9.
        QCOMPARE(pg.rows(QStringLiteral("SELECT city FROM teszt WHERE temp_hi = 9")), QStringList{value});
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt")), QStringLiteral("6"));
    }

    void oddNamesAndTypesAreWritten()
    {
        // Names that need quoting, a timestamp finer than a millisecond, a type without an
        // equality operator: the old values still identify the row.
        QVERIFY(pg.exec(QStringLiteral(
            "DROP TABLE IF EXISTS \"Odd \"\"T\"\"; x\";"
            "CREATE TABLE \"Odd \"\"T\"\"; x\" (\"a b\" int, \"c\"\"d\" timestamp, e json, f time, g float4);"
            "INSERT INTO \"Odd \"\"T\"\"; x\" VALUES (1, '2024-01-01 12:00:00.123456', '{\"k\": [1, 2]}',"
            " '10:11:12.345678', 1.1)")));
        const std::unique_ptr<Cursor> cursor = openLive(QStringLiteral("SELECT * FROM \"Odd \"\"T\"\"; x\""));
        QVERIFY(cursor->writable());
        const Record row = cursor->fetch(1).value(0);
        QVector<QVariant> values = row.values;
        // Only the integer changes. The other values make the trip through the client and must
        // come out as they were, down to the microseconds and the spacing inside the json text.
        values[0] = 2;
        const Record stored = cursor->modify(row, values);
        QCOMPARE(stored.values.value(0), QVariant(2));
        QCOMPARE(pg.rows(QStringLiteral("SELECT * FROM \"Odd \"\"T\"\"; x\"")),
                 QStringList({"2|2024-01-01 12:00:00.123456|{\"k\": [1, 2]}|10:11:12.345678|1.1"}));
        // Uses the record returned by modify, which shows that it identifies the new version even
        // with these column types.
        QVERIFY(cursor->remove(stored));
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM \"Odd \"\"T\"\"; x\"")), QStringLiteral("0"));
    }

    void partitionedTable()
    {
        QVERIFY(createPartitions());
        const std::unique_ptr<Cursor> cursor = openLive(QStringLiteral("SELECT k, v FROM engine_parts ORDER BY k"));
        QVERIFY(cursor->writable());
        const QVector<Record> rows = cursor->fetch(10);
        QCOMPARE(rows.size(), 2);
        // 11 becomes 12, which is still in the range 10 to 20, so this row stays in its partition.
        std::ignore = cursor->modify(rows.at(1), {12, QStringLiteral("b")});
        // Into the other partition: the row moves.
        std::ignore = cursor->modify(rows.at(0), {15, QStringLiteral("c")});
        // tableoid::regclass prints the partition that holds each row. 15 lies outside the low
        // range of 0 to 10, so the row read as 1 is now listed under engine_parts_high.
        QCOMPARE(pg.rows(QStringLiteral("SELECT tableoid::regclass, k, v FROM engine_parts ORDER BY k")),
                 QStringList({"engine_parts_high|12|b", "engine_parts_high|15|c"}));
    }
};

// Provides a main with a QCoreApplication, so no display is needed. The class is declared in a
// .cpp, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(LiveTest)
#include "LiveTest.moc"
