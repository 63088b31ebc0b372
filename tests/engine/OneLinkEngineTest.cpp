// The engine on one link: a role that may hold one connection opens the database with the
// first link only, and its results live beside the writes of that link. A result keeps its
// rows and its place through posts, deletions and transactions committed or rolled back;
// one opened inside a transaction that is rolled back goes with it; closing a result inside
// a transaction closes it once the transaction has ended; a row the server cannot compute
// fails the opening and leaves the link working.
#include "EngineFixture.h"
#include "tests/support/TestCluster.h"
#include "engine/EngineError.h"
#include "engine/Status.h"

#include <QtTest/QTest>

#include <tuple>

using namespace engine;

namespace {

const QString kRole = QStringLiteral("engine_solo");

QList<int> ids(const QVector<Record>& records)
{
    QList<int> list;
    for (const Record& record : records)
        list << record.values.value(0).toInt();
    return list;
}

} // namespace

class OneLinkEngineTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    std::unique_ptr<Connection> connection;

    // The results the server keeps for the session.
    qint64 serverCursors()
    {
        return connection->execute(QStringLiteral("SELECT FROM pg_catalog.pg_cursors WHERE name LIKE 'pgteszt%'")).value_or(-1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(pg.execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN PASSWORD %2 CONNECTION LIMIT 1 IN ROLE %3")
                                 .arg(kRole, TestCluster::literal(pg.password()), pg.user())));
    }

    void cleanupTestCase()
    {
        connection.reset();
        pg.execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(kRole));
    }

    void init()
    {
        connection.reset();
        QVERIFY(pg.resetTable());
        connection = EngineFixture::open(pg, kRole);
        QCOMPARE(pg.psql(QStringLiteral("\\pset tuples_only on\n\\pset format unaligned\n"
                                        "SELECT count(*) FROM pg_stat_activity WHERE usename = %1;")
                             .arg(TestCluster::literal(kRole)),
                         true)
                     .trimmed(),
                 QStringLiteral("1"));
    }

    // A scrollable live result read in steps, with every kind of write of the same link in
    // between: it goes on where it was and can go back.
    void resultOutlivesWrites_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("post of a read row") << "modify";
        QTest::newRow("deletion of a read row") << "remove";
        QTest::newRow("new row") << "insert";
        QTest::newRow("statement committed") << "UPDATE teszt SET temp_hi = 0 WHERE ssz = 6";
        QTest::newRow("transaction rolled back") << "BEGIN; UPDATE teszt SET temp_hi = 0; ROLLBACK";
        QTest::newRow("transaction committed") << "BEGIN; DELETE FROM teszt WHERE ssz = 6; COMMIT";
        QTest::newRow("failed statement") << "SELECT 1 / 0";
    }

    void resultOutlivesWrites()
    {
        QFETCH(QString, between);
        CursorOptions options;
        options.live = true;
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT ssz, city, temp_lo FROM teszt ORDER BY ssz"), {}, options);
        QVERIFY(cursor->writable());
        const QVector<Record> first = cursor->fetch(2);
        QCOMPARE(ids(first), (QList<int>{1, 2}));
        if (between == u"modify") {
            std::ignore = cursor->modify(first.at(0), {1, QStringLiteral("Budapest"), 42});
        } else if (between == u"remove") {
            QVERIFY(cursor->remove(first.at(1)));
        } else if (between == u"insert") {
            std::ignore = cursor->insert({QVariant(), QStringLiteral("Eger"), 6});
        } else {
            const QStringList steps = between.split(QStringLiteral("; "));
            for (const QString& step : steps) {
                if (step == u"BEGIN")
                    connection->beginTransaction();
                else if (step == u"COMMIT")
                    connection->commit();
                else if (step == u"ROLLBACK")
                    connection->rollback();
                else if (step.startsWith(u"SELECT 1 / 0"))
                    QVERIFY_THROWS_EXCEPTION(EngineError, connection->execute(step));
                else
                    connection->execute(step);
            }
        }
        // The rows as they were when the result was opened, from where the reading stopped.
        QCOMPARE(ids(cursor->fetch(10)), (QList<int>{3, 4, 5, 6}));
        QCOMPARE(ids(cursor->fetchAt(0, 1)), QList<int>{1});
        QCOMPARE(cursor->rowCount(), 6);
        QVERIFY(!connection->inTransaction());
    }

    // An update window's update on one link: its result, shown whole, lets go of its held
    // cursor; the change reads the select again; the result opened from those rows holds no
    // cursor on the server, and the link goes on.
    void changeReadsItsWindowAgain()
    {
        const QString select = QStringLiteral("SELECT ssz, temp_lo FROM teszt WHERE city = $1");
        CursorOptions options;
        options.forwardOnly = true;
        options.firstScreen = 50;
        std::unique_ptr<Cursor> shown = connection->openCursor(select, {QStringLiteral("Pozsony")}, options);
        QCOMPARE(shown->fetch(50).size(), 1);
        QVERIFY(shown->holdRows());
        QCOMPARE(serverCursors(), 0);
        QCOMPARE(connection->executeOne(QStringLiteral("UPDATE teszt SET temp_lo = -100 WHERE city = 'Pozsony'"), {},
                                        ReadAgain{select, {QStringLiteral("Pozsony")}, 50}),
                 1);
        shown.reset();
        options.readAgain = true;
        const std::unique_ptr<Cursor> again = connection->openCursor(select, {QStringLiteral("Pozsony")}, options);
        const QVector<Record> rows = again->fetch(50);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).values.value(1), QVariant(-100));
        QVERIFY(again->atEnd());
        QCOMPARE(serverCursors(), 0);
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT count(*) FROM teszt WHERE temp_lo = -100")),
                 QVariant(qlonglong(1)));
    }

    // A result opened inside the program's transaction ends with it when it is rolled back,
    // and lives on when it is committed; a result opened before lives on either way.
    void resultInsideTransaction_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("rolled back") << false;
        QTest::newRow("committed") << true;
    }

    void resultInsideTransaction()
    {
        QFETCH(bool, commit);
        const std::unique_ptr<Cursor> before = connection->openCursor(QStringLiteral("SELECT ssz FROM teszt ORDER BY ssz"), {});
        connection->beginTransaction();
        connection->execute(QStringLiteral("DELETE FROM teszt WHERE ssz = 1"));
        const std::unique_ptr<Cursor> inside = connection->openCursor(QStringLiteral("SELECT ssz FROM teszt ORDER BY ssz"), {});
        QCOMPARE(ids(inside->fetch(1)), QList<int>{2});   // the transaction's own change
        if (commit)
            connection->commit();
        else
            connection->rollback();
        if (commit) {
            QCOMPARE(ids(inside->fetch(10)), (QList<int>{3, 4, 5, 6}));
        } else {
            try {
                std::ignore = inside->fetch(10);
                QFAIL("a result of a rolled-back transaction read rows");
            } catch (const EngineError& error) {
                QCOMPARE(error.code(), status::ResultClosed);
            }
        }
        QCOMPARE(ids(before->fetch(10)), (QList<int>{1, 2, 3, 4, 5, 6}));
    }

    // Results closed inside a transaction are closed on the server once it has ended, and a
    // failed statement inside it is not made worse by the closing.
    void closeInsideTransaction()
    {
        std::unique_ptr<Cursor> first = connection->openCursor(QStringLiteral("SELECT ssz FROM teszt"), {});
        std::unique_ptr<Cursor> second = connection->openCursor(QStringLiteral("SELECT city FROM teszt"), {});
        QCOMPARE(serverCursors(), 2);
        connection->beginTransaction();
        connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = 7 WHERE ssz = 1"));
        first.reset();
        QVERIFY(connection->inTransaction());
        connection->commit();
        QCOMPARE(serverCursors(), 1);
        QCOMPARE(pg.value(QStringLiteral("SELECT temp_lo FROM teszt WHERE ssz = 1")), QStringLiteral("7"));
        second.reset();
        QCOMPARE(serverCursors(), 0);
    }

    // A forward-only result counts its rows beside it, outside any transaction.
    void forwardOnlyCount()
    {
        CursorOptions options;
        options.forwardOnly = true;
        const std::unique_ptr<Cursor> cursor = connection->openCursor(QStringLiteral("SELECT ssz FROM teszt"), {}, options);
        QCOMPARE(cursor->fetch(2).size(), 2);
        QCOMPARE(cursor->rowCount(), 6);
        QCOMPARE(cursor->fetch(10).size(), 4);
    }

    // The whole result is computed when it is opened: a row that cannot be computed fails
    // the opening, with the server's text, and the link reads on.
    void rowErrorAtOpening()
    {
        try {
            std::ignore = connection->openCursor(QStringLiteral("SELECT 10 / (x - 40) FROM generate_series(1, 50) x"), {});
            QFAIL("the result opened");
        } catch (const EngineError& error) {
            QCOMPARE(error.message(), QStringLiteral("division by zero"));
            QVERIFY(!error.connectionLost());
        }
        QCOMPARE(EngineFixture::rows(*connection, QStringLiteral("SELECT ssz FROM teszt")).size(), 6);
        QVERIFY(!connection->inTransaction());
    }
};

QTEST_GUILESS_MAIN(OneLinkEngineTest)
#include "OneLinkEngineTest.moc"
