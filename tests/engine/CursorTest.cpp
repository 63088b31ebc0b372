// Results read on demand: column kinds and sizes, rows fetched only when asked for,
// positions, forward-only results, and what a new cursor sees of the main link's changes.
#include "EngineFixture.h"
#include "tests/support/TestCluster.h"
#include "tests/support/TestTime.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/FieldKind.h"
#include "engine/Status.h"

#include <QRegularExpression>
#include <QtTest/QTest>

using namespace engine;

// QTest::addColumn and QFETCH carry the values of a data row through the meta-type system. The
// declaration lets reportsKindAndSize keep a FieldKind in its data table.
Q_DECLARE_METATYPE(engine::FieldKind)

namespace {

// engine_big holds the ids 1 to bigRows without gaps, so the row at zero-based position p has the
// id p + 1. The expected ranges below count on this: position 99 must give id 100.
constexpr int bigRows = 200000;

QList<int> ids(const QVector<Record>& records)
{
    return EngineFixture::ids(records);
}

QList<int> range(int first, int count)
{
    return EngineFixture::range(first, count);
}

} // namespace

// Statements and cursors go through the connection under test, while pg looks at the same server
// from a session of its own. What pg sees is therefore committed, and pg can also tell whether one
// of the connection's links still sits in a transaction.
class CursorTest : public EngineServerTest {
    Q_OBJECT

private:
    // The cursors open on the reading link, as the link itself sees them.
    // The results' cursors (not the unnamed portal the FETCH reading this list runs in).
    QStringList openCursors()
    {
        // pg_cursors lists the cursors of the session that asks, so the query has to go through
        // the connection and not through pg. It is read through a cursor itself. The NOT LIKE
        // leaves that one out by its statement text, with the underscore escaped so that it stands
        // for itself and not for any character.
        QStringList list;
        const auto rows = EngineFixture::rows(
            *connection, QStringLiteral("SELECT name, is_holdable, is_scrollable FROM pg_cursors"
                                        " WHERE statement NOT LIKE '%pg\\_cursors%' AND name <> '' ORDER BY name"));
        for (const auto& row : rows) {
            // An entry reads, for example, "pgteszt_c1 holdable=no scrollable=yes". The tests
            // match this text, so its wording and order must change together with them.
            list << QStringLiteral("%1 holdable=%2 scrollable=%3")
                        .arg(row[0].toString(), row[1].toBool() ? "yes" : "no", row[2].toBool() ? "yes" : "no");
        }
        return list;
    }

    QStringList readingTransactions()
    {
        // pg_stat_activity shows the sessions of the whole server, so this can be asked from
        // outside without disturbing the links. A link that holds a transaction open between
        // statements shows as "idle in transaction". An empty list means that neither a statement
        // nor a transaction is under way.
        return pg.rows(QStringLiteral("SELECT state FROM pg_stat_activity WHERE usename = 'vorn'"
                                      " AND application_name = 'pgteszt' AND state <> 'idle'"));
    }

private slots:
    void initTestCase()
    {
        EngineServerTest::initTestCase();
        // A failed QVERIFY returns only from the function it stands in, here the base class's
        // slot. Without this check the set-up would go on with a cluster or a connection that is
        // not there.
        if (QTest::currentTestFailed())
            return;
        // The table is made through pg and committed before any test reads it. Its size makes a
        // result read in full at open differ plainly from one read on demand, and ANALYZE gives
        // the planner real row counts.
        QVERIFY(pg.exec(QStringLiteral(
            "DROP TABLE IF EXISTS engine_big;"
            "CREATE TABLE engine_big (id integer PRIMARY KEY, v integer NOT NULL);"
            "INSERT INTO engine_big SELECT g, g % 7 FROM generate_series(1, %1) g;"
            "ANALYZE engine_big;").arg(bigRows)));
    }
    // Qt Test calls this before every test function and before every row of a data-driven one, so
    // changes made to teszt by one case do not reach the next.
    void init() { QVERIFY(pg.resetTable()); }
    void cleanup()
    {
        // No cursor is left behind: the reading transaction has ended.
        QCOMPARE(readingTransactions(), QStringList{});
    }
    void cleanupTestCase()
    {
        // The connection is closed first. A reading transaction still open would keep its lock on
        // engine_big, and the DROP after it would wait for that lock.
        EngineServerTest::cleanupTestCase();
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE IF EXISTS engine_big; DROP TABLE IF EXISTS engine_kinds")));
    }

    void reportsKindAndSize_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<FieldKind>("kind");
        // Size is the declared length for String and FixedChar and the number of decimals for BCD.
        // The other kinds report 0.
        QTest::addColumn<int>("size");
        QTest::newRow("int2") << "int2" << FieldKind::SmallInt << 0;
        QTest::newRow("int4") << "int4" << FieldKind::Integer << 0;
        QTest::newRow("int8") << "int8" << FieldKind::LargeInt << 0;
        QTest::newRow("varchar(20)") << "varchar(20)" << FieldKind::String << 20;
        QTest::newRow("varchar(30)") << "varchar(30)" << FieldKind::String << 30;
        QTest::newRow("char(20)") << "char(20)" << FieldKind::FixedChar << 20;
        QTest::newRow("text") << "text" << FieldKind::Memo << 0;
        // Without a length there is nothing to report as a size, so this varchar is expected to be
        // a Memo like text, not a String of size 0.
        QTest::newRow("varchar without length") << "varchar" << FieldKind::Memo << 0;
        QTest::newRow("date") << "date" << FieldKind::Date << 0;
        QTest::newRow("timestamp") << "timestamp" << FieldKind::DateTime << 0;
        QTest::newRow("timestamptz") << "timestamptz" << FieldKind::DateTime << 0;
        QTest::newRow("time") << "time" << FieldKind::Time << 0;
        QTest::newRow("bool") << "bool" << FieldKind::Boolean << 0;
        QTest::newRow("float8") << "float8" << FieldKind::Float << 0;
        // Of the precision 10 and the scale 2, the size is the scale.
        QTest::newRow("numeric(10,2)") << "numeric(10,2)" << FieldKind::BCD << 2;
        QTest::newRow("bytea") << "bytea" << FieldKind::Bytes << 0;
        QTest::newRow("json") << "json" << FieldKind::Unknown << 0;
    }
    void reportsKindAndSize()
    {
        QFETCH(QString, type);
        QFETCH(FieldKind, kind);
        QFETCH(int, size);
        // The tested column stands second in the table but first in the select below, so a
        // position in the table cannot be mistaken for a position in the result. Its name has a
        // space, which must come back unchanged.
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE IF EXISTS engine_kinds;"
                                       "CREATE TABLE engine_kinds (id int, \"the value\" %1)").arg(type)));
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT \"the value\", id FROM engine_kinds"), {});
        QCOMPARE(cursor->columns().size(), 2);
        const Column& column = cursor->columns().at(0);
        QCOMPARE(column.name, QStringLiteral("the value"));
        // The names are compared instead of the enum values so that a failure prints which kind
        // came back.
        QCOMPARE(fieldKindName(column.kind), fieldKindName(kind));
        QCOMPARE(column.size, size);
        // tableColumn counts from 1 in the table's own order: "the value" is column 2 there,
        // although it is column 0 of the result.
        QCOMPARE(column.tableColumn, 2);
        QCOMPARE(QString::number(column.tableOid), pg.value(QStringLiteral("SELECT 'engine_kinds'::regclass::oid")));
        QCOMPARE(cursor->columns().at(1).kind, FieldKind::Integer);
    }

    void columnsOfTheDemoTable()
    {
        const std::unique_ptr<Cursor> cursor = connection->openCursor(
            QStringLiteral("SELECT ssz, temp_hi, temp_lo, city, datum, temp_lo + 1 AS plus FROM teszt"), {});
        QStringList seen;
        for (const Column& column : cursor->columns())
            seen << QStringLiteral("%1 %2 %3").arg(column.name, fieldKindName(column.kind)).arg(column.size);
        QCOMPARE(seen, QStringList({"ssz Integer 0", "temp_hi Integer 0", "temp_lo Integer 0",
                                    "city String 20", "datum Date 0", "plus Integer 0"}));
        // A computed column comes from no table, which the server reports as oid 0, even though
        // the expression is built on temp_lo.
        QCOMPARE(cursor->columns().last().tableOid, 0u);
    }

    void requiredMeansNotNullWithoutDefault()
    {
        QVERIFY(pg.exec(QStringLiteral(
            "DROP TABLE IF EXISTS engine_kinds;"
            "CREATE TABLE engine_kinds (a int NOT NULL, b int NOT NULL DEFAULT 1, c int,"
            " d int GENERATED ALWAYS AS IDENTITY, e int GENERATED ALWAYS AS (a * 2) STORED)")));
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT a, b, c, d, e, a + 0 AS f FROM engine_kinds"), {});
        QList<bool> required;
        for (const Column& column : cursor->columns())
            required << column.required;
        // Only a must be supplied by the program. b has a default, c accepts null, the server
        // fills d and e itself, and f is an expression that belongs to no table column, although
        // it is computed from a NOT NULL one.
        QCOMPARE(required, QList<bool>({true, false, false, false, false, false}));
    }

    void opensWithoutReadingTheRows()
    {
        // The last row cannot be computed: a result read in full at open would fail there.
        const std::unique_ptr<Cursor> cursor = connection->openCursor(
            QStringLiteral("SELECT id, 100 / (%1 - id) AS q FROM engine_big").arg(bigRows), {});
        // The divisor is bigRows - id, which becomes 0 only at id 200000. Reading 50 rows stays
        // far from it, so opening and this fetch must both succeed.
        const QVector<Record> first = cursor->fetch(50);
        QCOMPARE(ids(first), range(1, 50));
        QVERIFY(!cursor->atEnd());
        // A plain cursor of the reading transaction, not one the server has materialised.
        const QStringList cursors = openCursors();
        QCOMPARE(cursors.size(), 1);
        QVERIFY2(cursors.at(0).contains(QRegularExpression(QStringLiteral("^pgteszt_c\\d+ holdable=no scrollable=yes$"))),
                 qPrintable(cursors.at(0)));

        // Another result of the same reading transaction, part read.
        const std::unique_ptr<Cursor> other =
            connection->openCursor(QStringLiteral("SELECT id FROM engine_big ORDER BY id"), {});
        QCOMPARE(ids(other->fetch(3)), range(1, 3));

        // Rows come as they are asked for, up to the one that fails.
        QCOMPARE(ids(cursor->fetchAt(bigRows - 10, 5)), range(bigRows - 9, 5));
        // The fetch before this stopped after id 199995. Asking for 100 more reaches the five rows
        // left, and the last of them divides by zero. The whole fetch throws; the four good rows
        // before the bad one are not handed out.
        try {
            (void)cursor->fetch(100);
            QFAIL("the last row was computed");
        } catch (const EngineError& error) {
            QCOMPARE(error.message(), QStringLiteral("division by zero"));
            QVERIFY(!error.connectionLost());
        }
        // That result is over; the other one reads on where it was, and the connection is fine.
        QVERIFY_THROWS_EXCEPTION(EngineError, cursor->fetch(1));
        // PostgreSQL gives up a whole transaction on an error unless a savepoint confines it. The
        // other result shares that transaction, so its reading on from id 4 shows that the failure
        // stayed with the result that caused it.
        QCOMPARE(ids(other->fetch(3)), range(4, 3));
        QCOMPARE(other->rowCount(), qint64(bigRows));
        QVERIFY(!connection->isBroken());
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT count(*) FROM engine_big")),
                 QVariant(qlonglong(bigRows)));
    }

    // Positions count from zero. fetchAt moves to a position and reads there, and the next fetch
    // goes on behind the rows it returned: fetchAt(0, 2) gives ids 1 and 2, then fetch(2) gives 3
    // and 4.
    void positionsAndCounts()
    {
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id FROM engine_big ORDER BY id"), {});
        QCOMPARE(ids(cursor->fetch(10)), range(1, 10));
        QCOMPARE(cursor->rowCount(), qint64(bigRows));
        // Counting moved nothing.
        QCOMPARE(ids(cursor->fetch(3)), range(11, 3));
        QCOMPARE(ids(cursor->fetchAt(0, 2)), range(1, 2));
        QCOMPARE(ids(cursor->fetch(2)), range(3, 2));
        // Position 199997 is id 199998, so three of the ten rows asked for exist. A short answer
        // is no error, it puts the cursor at its end.
        QCOMPARE(ids(cursor->fetchAt(bigRows - 3, 10)), range(bigRows - 2, 3));
        QVERIFY(cursor->atEnd());
        QVERIFY(cursor->fetch(10).isEmpty());
        // The end is not final for a scrollable result: going back to position 99 reads id 100 and
        // clears atEnd.
        QCOMPARE(ids(cursor->fetchAt(99, 1)), range(100, 1));
        QVERIFY(!cursor->atEnd());
        // A position behind the last row gives an empty answer instead of an exception, and it
        // counts as being at the end.
        QVERIFY(cursor->fetchAt(bigRows + 5, 1).isEmpty());
        QVERIFY(cursor->atEnd());
        QCOMPARE(cursor->rowCount(), qint64(bigRows));
    }

    void countBeforeAnyFetchAndPastTheEnd()
    {
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id FROM engine_big WHERE id <= 30 ORDER BY id"), {});
        // The result has 30 rows, so position 40 lies beyond it before anything was read. The
        // count must still be 30, not the position asked for, and reading can then start from the
        // first row.
        QVERIFY(cursor->fetchAt(40, 5).isEmpty());
        QCOMPARE(cursor->rowCount(), qint64(30));
        QCOMPARE(ids(cursor->fetchAt(0, 3)), range(1, 3));
        QCOMPARE(cursor->rowCount(), qint64(30));
        QCOMPARE(ids(cursor->fetch(2)), range(4, 2));
    }

    void forwardOnly()
    {
        CursorOptions options;
        options.forwardOnly = true;
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id FROM engine_big ORDER BY id"), {}, options);
        QVERIFY(cursor->forwardOnly());
        // The server's own view is checked as well as the option, because a forward-only result
        // should also be declared as not scrollable there.
        QVERIFY(openCursors().value(0).endsWith(QStringLiteral("holdable=no scrollable=no")));
        QCOMPARE(ids(cursor->fetch(5)), range(1, 5));
        // Counting must work without going back. The fetch that follows returns ids 6 and 7, so
        // the count used up none of the rows still to be read.
        QCOMPARE(cursor->rowCount(), qint64(bigRows));
        QCOMPARE(ids(cursor->fetch(2)), range(6, 2));
        // Seven rows have been read, so position 7 is the next row, id 8. Naming the current
        // position does not count as a move back.
        QCOMPARE(ids(cursor->fetchAt(7, 2)), range(8, 2));   // where it stands: fine
        QCOMPARE(ids(cursor->fetchAt(100, 1)), range(101, 1));  // forward: fine
        try {
            (void)cursor->fetchAt(0, 1);
            QFAIL("a forward-only result went back");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::NotScrollable);
        }
        // The refused move left the position alone. The last row read was id 101, so the next is
        // 102, and the result remains usable after the error.
        QCOMPARE(ids(cursor->fetch(1)), range(102, 1));
    }

    void parametersTrailingSemicolonAndLines()
    {
        // The text is kept as a program might hold it: CR LF line ends, a space before a comma,
        // and a semicolon with a line end behind it. All of this must pass unchanged in meaning
        // together with a bound parameter.
        const std::unique_ptr<Cursor> cursor = connection->openCursor(
            QStringLiteral("SELECT ssz, temp_hi , temp_lo, city \r\nFROM teszt\r\nWHERE city = $1;\r\n"),
            {QStringLiteral("Pozsony")});
        const QVector<Record> rows = cursor->fetch(10);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).values.at(3), QVariant(QStringLiteral("Pozsony")));
        QCOMPARE(rows.at(0).values.at(1), QVariant(9));
        // Ten rows were asked for and one came, so the end is known without another fetch.
        QVERIFY(cursor->atEnd());
        // A Record has room for a ctid beside its values. For a cursor opened with the default
        // options it stays empty.
        QVERIFY(rows.at(0).ctid.isEmpty());
    }

    void newCursorSeesTheMainLinksChanges()
    {
        // This cursor keeps the reading transaction open for the whole test, so the changes below
        // are made and read back while it lasts.
        const std::unique_ptr<Cursor> open =
            connection->openCursor(QStringLiteral("SELECT city, temp_lo FROM teszt ORDER BY ssz"), {});
        QCOMPARE(open->fetch(1).size(), 1);

        QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = $1 WHERE city = $2"), {42, "Pozsony"}),
                 std::optional<qint64>(1));
        // Committed at once, while the cursor is still open...
        QCOMPARE(pg.value(QStringLiteral("SELECT temp_lo FROM teszt WHERE city = 'Pozsony'")), QStringLiteral("42"));
        // ...and a cursor opened now sees it.
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT temp_lo FROM teszt WHERE city = 'Pozsony'")),
                 QVariant(42));
        // Exactly one link is in a transaction: the reading one, held by the first cursor. The
        // update on the main link left none behind. Since the later select read the new value
        // while this transaction was open, it cannot be tied to a snapshot from its start.
        QCOMPARE(readingTransactions(), QStringList{"idle in transaction"});
    }

    void failedOpenLeavesOpenCursorsAlone()
    {
        const std::unique_ptr<Cursor> open =
            connection->openCursor(QStringLiteral("SELECT id FROM engine_big ORDER BY id"), {});
        QCOMPARE(ids(open->fetch(2)), range(1, 2));
        try {
            (void)connection->openCursor(QStringLiteral("SELECT nothing FROM teszt"), {});
            QFAIL("a bad select opened");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::StatementFailed);
            QCOMPARE(error.message(), QStringLiteral("column \"nothing\" does not exist"));
        }
        // The failed open came between two reads of this result. It goes on with ids 3 and 4, so
        // neither its position nor its transaction was lost.
        QCOMPARE(ids(open->fetch(2)), range(3, 2));
        open->close();
        // A closed cursor is still a valid object, but reading from it throws instead of returning
        // no rows, which could be taken for the end of the result.
        QVERIFY(!open->isOpen());
        QVERIFY_THROWS_EXCEPTION(EngineError, open->fetch(1));

        // The first cursor failing leaves nothing open either.
        QVERIFY_THROWS_EXCEPTION(EngineError, connection->openCursor(QStringLiteral("SELEC 1"), {}));
        // The comparison does not wait: the reading transaction is expected to be gone by the time
        // the failed open has thrown.
        QCOMPARE(readingTransactions(), QStringList{});
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT 1")), QVariant(1));
    }

    void statementWaitingForAnOpenResultFailsInsteadOfHanging()
    {
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE IF EXISTS engine_lock; CREATE TABLE engine_lock (a int)")));
        // An open result keeps a lock on its table until the reading transaction ends, even if
        // nothing has been fetched. DROP TABLE needs the table to itself. The thread that could
        // close the result would be stuck in execute, a circle the server cannot see because one
        // half of it lies in the program.
        std::unique_ptr<Cursor> open = connection->openCursor(QStringLiteral("SELECT a FROM engine_lock"), {});
        // Dropping the table waits for the reading link, which waits for the statement.
        try {
            connection->execute(QStringLiteral("DROP TABLE engine_lock"));
            QFAIL("the table was dropped under an open result");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::StatementFailed);
            QVERIFY2(error.message().contains(QStringLiteral("close the result")), qPrintable(error.message()));
        }
        QVERIFY(!connection->isBroken());
        // The refused DROP did the open result no harm. It still reads, and the table is simply
        // empty.
        QVERIFY(open->fetch(1).isEmpty());
        // Destroying the last cursor ends the reading transaction and so gives up the lock. The
        // DROP below must come after this. It succeeds then, and as a statement without a row
        // count it returns nullopt.
        open.reset();
        QCOMPARE(connection->execute(QStringLiteral("DROP TABLE engine_lock")), std::nullopt);

        // The other way round: a transaction of the main link holds the table.
        QVERIFY(pg.exec(QStringLiteral("CREATE TABLE engine_lock (a int)")));
        // The lock is held until the explicit transaction ends, so opening a result on the table
        // would wait for something only this same thread can end. It must throw instead.
        connection->beginTransaction();
        connection->execute(QStringLiteral("LOCK TABLE engine_lock IN ACCESS EXCLUSIVE MODE"));
        QVERIFY_THROWS_EXCEPTION(EngineError, connection->openCursor(QStringLiteral("SELECT a FROM engine_lock"), {}));
        // The rollback releases the lock, and the same select now opens. The table is still there
        // because pg created it outside this transaction.
        connection->rollback();
        QCOMPARE(EngineFixture::rows(*connection, QStringLiteral("SELECT a FROM engine_lock")).size(), 0);
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE engine_lock")));
    }

    // A result read whole with its first screen lets go of the server's cursor when asked:
    // its reading transaction ends, and its rows still read, from the program's memory.
    void aShortResultLetsGoOfTheServer_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("forwardOnly");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("firstScreen");
        // held is what holdRows must return: true when the whole result came with the first
        // screen. 5 rows fit in a screen of 50, 60 rows do not. With no first screen, or with a
        // live result, the server's cursor has to stay.
        QTest::addColumn<bool>("held");
        const QString teszt = QStringLiteral("SELECT ssz FROM teszt WHERE ssz <= 5");
        QTest::newRow("forward-only") << teszt << true << false << 50 << true;
        QTest::newRow("scrollable") << teszt << false << false << 50 << true;
        QTest::newRow("planned") << teszt + " ORDER BY ssz" << false << false << 50 << true;
        QTest::newRow("longer than the first screen") << "SELECT id FROM engine_big WHERE id <= 60" << false << false << 50
                                                      << false;
        QTest::newRow("no first screen read") << teszt << false << false << 0 << false;
        QTest::newRow("live") << teszt << false << true << 50 << false;
    }
    void aShortResultLetsGoOfTheServer()
    {
        QFETCH(QString, sql);
        QFETCH(bool, forwardOnly);
        QFETCH(bool, live);
        QFETCH(int, firstScreen);
        QFETCH(bool, held);
        CursorOptions options;
        options.forwardOnly = forwardOnly;
        options.live = live;
        options.firstScreen = firstScreen;
        std::unique_ptr<Cursor> cursor = connection->openCursor(sql, {}, options);
        // The two tables give results of 60 and 5 rows, and both start at id 1, so the ranges
        // below serve every case.
        const int rows = sql.contains(QLatin1String("engine_big")) ? 60 : 5;
        // Two rows are taken before the release, so what follows also checks that the position
        // survives it.
        QCOMPARE(ids(cursor->fetch(2)), range(1, 2));
        QCOMPARE(cursor->holdRows(), held);
        // A statement on the main link goes at once, the close on its way beside it.
        QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = 9 WHERE city = 'Pozsony'")),
                 std::optional<qint64>(1));
        // The close is sent without waiting for its answer, so the end of the transaction is
        // polled for. When the rows were not held the transaction must still be open, as the
        // remaining rows come from the server.
        if (held)
            QTRY_COMPARE_WITH_TIMEOUT(readingTransactions(), QStringList{}, TestTime::limit(5000));
        else
            QCOMPARE(readingTransactions(), QStringList{"idle in transaction"});
        // Reading goes on at id 3: 3 rows are left of 5, or 58 of 60. The result has to look the
        // same whether these come from memory or from the server.
        QCOMPARE(ids(cursor->fetch(100)), range(3, rows - 2));
        QVERIFY(cursor->atEnd());
        QCOMPARE(cursor->rowCount(), qint64(rows));
        // Position 1 gives ids 2 to 4, so held rows can still be scrolled back through. A
        // forward-only result would refuse the move, held or not.
        if (!forwardOnly)
            QCOMPARE(ids(cursor->fetchAt(1, 3)), range(2, 3));
        cursor.reset();
        QTRY_COMPARE_WITH_TIMEOUT(readingTransactions(), QStringList{}, TestTime::limit(5000));
    }

    void lastCloseEndsTheReadingTransaction()
    {
        std::unique_ptr<Cursor> a = connection->openCursor(QStringLiteral("SELECT 1"), {});
        std::unique_ptr<Cursor> b = connection->openCursor(QStringLiteral("SELECT 2"), {});
        // Both cursors share one reading transaction, so closing the first must not end it while
        // the second is still open.
        a.reset();
        QCOMPARE(readingTransactions(), QStringList{"idle in transaction"});
        QCOMPARE(b->fetch(1).value(0).values, QVector<QVariant>{2});
        b.reset();
        // The close and its commit are on their way, unawaited: the server ends the
        // transaction as soon as they reach it.
        QTRY_COMPARE_WITH_TIMEOUT(readingTransactions(), QStringList{}, TestTime::limit(5000));
        // The table can be dropped and made again: no lock is left behind.
        QVERIFY(pg.resetTable());

        // A result opened right behind the last close reads its own rows, in a transaction
        // of its own; so does a statement on the main link.
        std::unique_ptr<Cursor> c = connection->openCursor(QStringLiteral("SELECT 3"), {});
        c.reset();
        // The close of the cursor before may still be unanswered when this one opens. Its answers
        // must not be taken for rows of the new result, which has to bring exactly its own two.
        std::unique_ptr<Cursor> d = connection->openCursor(QStringLiteral("SELECT 4 UNION ALL SELECT 5"), {});
        QCOMPARE(d->fetch(5).size(), 2);
        QCOMPARE(readingTransactions(), QStringList{"idle in transaction"});
        d.reset();
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT 6")), QVariant(6));
        QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = 7 WHERE city = 'Pozsony'")),
                 std::optional<qint64>(1));
        QTRY_COMPARE_WITH_TIMEOUT(readingTransactions(), QStringList{}, TestTime::limit(5000));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CursorTest)
#include "CursorTest.moc"
