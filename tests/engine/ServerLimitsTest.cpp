// The administrator's time limits against the engine, set for the role. A session may stay
// idle in a transaction for `idle_in_transaction_session_timeout`: the reading transaction
// ends before that while nobody reads, and each kind of result then reads on from where it
// was, on the same connection. A statement the server stops at `statement_timeout` is
// reported with the limit as the server shows it.
#include "EngineFixture.h"
#include "tests/support/TestCluster.h"
#include "tests/support/TestTime.h"
#include "engine/EngineError.h"

#include <QScopeGuard>
#include <QtTest/QTest>

using namespace engine;

namespace {

QList<int> numbers(const QVector<Record>& records)
{
    return EngineFixture::ids(records);
}

QList<int> range(int first, int count)
{
    return EngineFixture::range(first, count);
}

} // namespace

class ServerLimitsTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;

    bool limit(const QString& setting, const QString& value)
    {
        return pg.execAdmin(QStringLiteral("ALTER ROLE %1 SET %2 = %3").arg(pg.user(), setting, TestCluster::literal(value)));
    }
    void unlimit(const QString& setting) { pg.execAdmin(QStringLiteral("ALTER ROLE %1 RESET %2").arg(pg.user(), setting)); }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE IF EXISTS limit_rows; "
                                       "CREATE TABLE limit_rows AS SELECT n FROM generate_series(1, 300) n")));
    }

    void cleanupTestCase() { pg.exec(QStringLiteral("DROP TABLE IF EXISTS limit_rows")); }

    // A result read, then idle past the limit, then read on: `before` and `after` are
    // "fetch N" (on from where it is) or "at FIRST N" (by position); "count" asks the rows.
    void restedResultReadsOn_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("forwardOnly");
        QTest::addColumn<int>("firstScreen");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QList<int>>("expected");
        const QString plain = QStringLiteral("SELECT n FROM limit_rows");
        const QString ordered = QStringLiteral("SELECT n FROM limit_rows ORDER BY n");
        QTest::newRow("scrollable: on") << ordered << false << false << 0 << "fetch 50" << range(51, 50);
        QTest::newRow("scrollable: by position") << ordered << false << false << 0 << "at 200 10" << range(201, 10);
        QTest::newRow("scrollable: back") << ordered << false << false << 0 << "at 0 5" << range(1, 5);
        QTest::newRow("forward-only: on") << ordered << false << true << 0 << "fetch 50" << range(51, 50);
        QTest::newRow("forward-only: ahead") << ordered << false << true << 0 << "at 120 3" << range(121, 3);
        QTest::newRow("planned: beyond the first screen") << ordered << false << false << 50 << "at 100 10" << range(101, 10);
        QTest::newRow("planned: the first screen") << ordered << false << false << 50 << "at 10 5" << range(11, 5);
        QTest::newRow("planned: the count") << ordered << false << false << 50 << "count" << QList<int>{300};
        QTest::newRow("live: on") << plain << true << false << 0 << "fetch 50" << range(51, 50);
    }

    void restedResultReadsOn()
    {
        QFETCH(QString, select);
        QFETCH(bool, live);
        QFETCH(bool, forwardOnly);
        QFETCH(int, firstScreen);
        QFETCH(QString, after);
        QFETCH(QList<int>, expected);
        QVERIFY(limit(QStringLiteral("idle_in_transaction_session_timeout"), QStringLiteral("1s")));
        const auto reset = qScopeGuard([&] { unlimit(QStringLiteral("idle_in_transaction_session_timeout")); });
        const std::unique_ptr<Connection> connection = EngineFixture::open(pg);
        CursorOptions options;
        options.live = live;
        options.forwardOnly = forwardOnly;
        options.firstScreen = firstScreen;
        const std::unique_ptr<Cursor> cursor = connection->openCursor(select, {}, options);
        QCOMPARE(cursor->writable(), live);
        QCOMPARE(numbers(cursor->fetch(50)), range(1, 50));
        QVERIFY(!cursor->rested());

        QTest::qWait(TestTime::limit(2500));   // idle past the limit
        QVERIFY(cursor->rested());
        const QStringList step = after.split(u' ');
        QList<int> seen;
        if (step[0] == u"fetch")
            seen = numbers(cursor->fetch(step[1].toInt()));
        else if (step[0] == u"at")
            seen = numbers(cursor->fetchAt(step[1].toInt(), step[2].toInt()));
        else
            seen = {int(cursor->rowCount())};
        QCOMPARE(seen, expected);
        QVERIFY(!cursor->rested());
        QCOMPARE(cursor->writable(), live);
        QVERIFY(!connection->isBroken());
        // And on again, in the transaction begun for it.
        if (!forwardOnly)
            QCOMPARE(numbers(cursor->fetchAt(290, 20)), range(291, 10));
    }

    // The words for a statement the server stopped: the limit as the server shows it.
    void statementLimitIsNamed_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("milliseconds") << "250ms" << "250ms";
        QTest::newRow("not whole seconds") << "1500ms" << "1500ms";
        QTest::newRow("seconds") << "1000" << "1s";
    }

    void statementLimitIsNamed()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QVERIFY(limit(QStringLiteral("statement_timeout"), value));
        const auto reset = qScopeGuard([&] { unlimit(QStringLiteral("statement_timeout")); });
        const std::unique_ptr<Connection> connection = EngineFixture::open(pg);
        QString message;
        QString sqlState;
        try {
            connection->execute(QStringLiteral("SELECT pg_catalog.pg_sleep(5)"));
        } catch (const EngineError& error) {
            message = error.message();
            sqlState = error.sqlState();
        }
        QCOMPARE(sqlState, QStringLiteral("57014"));
        QCOMPARE(message, QStringLiteral("The statement took longer than the server allows one statement and was stopped, "
                                         "nothing of it kept (statement_timeout = %1): canceling statement due to statement timeout")
                              .arg(shown));
        QVERIFY(!connection->isBroken());
    }
};

QTEST_GUILESS_MAIN(ServerLimitsTest)
#include "ServerLimitsTest.moc"
