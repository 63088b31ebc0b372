// A statement that waits, on either link: the installed observer hears of it and can cancel
// it (the statement then fails with the server's text and the connection stays usable), and
// a wait that leads through other sessions back to the connection's own other link is ended
// by the engine itself, with a message naming the other session's statement.

#include "EngineFixture.h"
#include "tests/support/OtherSession.h"
#include "tests/support/TestTime.h"
#include "engine/Cursor.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/WaitObserver.h"

#include <QTest>

#include <tuple>

namespace {

// Asks for the cancel once the wait has lasted `cancelAfterMs`; records what it heard.
class Observer : public engine::WaitObserver {
public:
    explicit Observer(int cancelAfterMs) : m_cancelAfterMs(cancelAfterMs) { install(this); }
    ~Observer() override { install(nullptr); }

    void waitStarted() override { ++started; }
    bool stillWaiting(std::chrono::milliseconds elapsed, const engine::WaitReport* report) override
    {
        if (report)
            lastReport = *report;
        return m_cancelAfterMs >= 0 && elapsed.count() >= m_cancelAfterMs;
    }
    void waitFinished() noexcept override { ++finished; }

    int started = 0;
    int finished = 0;
    engine::WaitReport lastReport;

private:
    int m_cancelAfterMs;
};

// Runs `step` and returns the engine's error message ("" when it succeeded).
template <class F>
QString failure(F step)
{
    try {
        step();
    } catch (const engine::EngineError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class StatementWaitTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;

private slots:
    void initTestCase() { QVERIFY2(pg.isValid(), qPrintable(pg.error())); }
    void init() { QVERIFY(pg.resetTable()); }

    // Cancel from the observer, on each link: the server's text, the other session's process
    // in the report, the connection usable afterwards.
    void cancel_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("main link: an update") << false;
        QTest::newRow("reading link: a select") << true;
    }

    void cancel()
    {
        QFETCH(bool, reading);
        const auto connection = EngineFixture::open(pg);
        OtherSession other(pg);
        const int pid = other.pid();
        QVERIFY(pid > 0);
        QVERIFY(other.hold(QStringLiteral("BEGIN; LOCK TABLE teszt IN ACCESS EXCLUSIVE MODE;")));
        Observer observer(1500);
        const QString message = failure([&] {
            if (reading)
                std::ignore = connection->openCursor(QStringLiteral("SELECT * FROM teszt"), {});
            else
                connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = -77"));
        });
        QCOMPARE(message, QStringLiteral("canceling statement due to user request"));
        QCOMPARE(observer.started, 1);
        QCOMPARE(observer.finished, 1);
        QVERIFY(observer.lastReport.lockWait);
        QCOMPARE(observer.lastReport.holderPid, pid);
        QVERIFY2(observer.lastReport.holderQuery.contains(QStringLiteral("LOCK TABLE teszt")),
                 qPrintable(observer.lastReport.holderQuery));
        other.end();
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT count(*) FROM teszt WHERE temp_lo = -77")),
                 QVariant(qint64(0)));
        QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = -77 WHERE ssz = 1")), 1);
    }

    // Reading an open result is a statement like any other: a slow FETCH or MOVE (here a row
    // that takes the server a while) shows the wait and can be cancelled; the link reads on.
    void slowReadCanBeCancelled_data()
    {
        QTest::addColumn<bool>("jump");
        QTest::newRow("FETCH") << false;
        QTest::newRow("MOVE, then FETCH") << true;
    }

    void slowReadCanBeCancelled()
    {
        QFETCH(bool, jump);
        const auto connection = EngineFixture::open(pg);
        const auto cursor =
            connection->openCursor(QStringLiteral("SELECT pg_sleep(0.4) AS s, * FROM teszt ORDER BY ssz"), {});
        Observer observer(300);
        const QString message = failure([&] {
            const QVector<engine::Record> rows = jump ? cursor->fetchAt(4, 2) : cursor->fetch(6);
            Q_UNUSED(rows);
        });
        QCOMPARE(message, QStringLiteral("canceling statement due to user request"));
        QCOMPARE(observer.started, 1);
        QCOMPARE(observer.finished, 1);
        QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = -77 WHERE ssz = 1")), 1);
    }

    // The main link writes while a cursor is open and another session's DDL waits for that
    // cursor; the reading link opens a cursor while the main link's transaction holds a lock
    // that another session waits for. Neither wait could end: the engine ends it.
    void ownLinkAtTheEnd_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("main link waits for the reading link") << false;
        QTest::newRow("reading link waits for the main link's transaction") << true;
    }

    void ownLinkAtTheEnd()
    {
        QFETCH(bool, reading);
        const auto connection = EngineFixture::open(pg);
        Observer observer(-1);   // never cancels itself
        OtherSession other(pg);
        const int pid = other.pid();
        QVERIFY(pid > 0);
        std::unique_ptr<engine::Cursor> open;
        if (reading) {
            connection->beginTransaction();
            QCOMPARE(connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = 5 WHERE ssz = 1")), 1);
        } else {
            open = connection->openCursor(QStringLiteral("SELECT * FROM teszt"), {});
            QCOMPARE(open->fetch(1).size(), 1);
        }
        other.send(QStringLiteral("ALTER TABLE teszt ADD COLUMN note text;"));
        QVERIFY(other.waitsForLock());
        const QString message = failure([&] {
            if (reading)
                std::ignore = connection->openCursor(QStringLiteral("SELECT * FROM teszt"), {});
            else
                connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = -77"));
        });
        QVERIFY2(message.contains(QStringLiteral("process %1").arg(pid))
                     && message.contains(QStringLiteral("ALTER TABLE teszt ADD COLUMN note text")),
                 qPrintable(message));
        // What the program held is as it was: the cursor reads on, the transaction commits.
        if (reading) {
            connection->commit();
        } else {
            QCOMPARE(open->fetch(1).size(), 1);
            open.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!other.isWaiting(), TestTime::limit(20000));
        other.end();
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE temp_lo = -77")), QStringLiteral("0"));
        if (reading)
            QCOMPARE(pg.value(QStringLiteral("SELECT temp_lo FROM teszt WHERE ssz = 1")), QStringLiteral("5"));
    }
};

QTEST_GUILESS_MAIN(StatementWaitTest)
#include "StatementWaitTest.moc"
