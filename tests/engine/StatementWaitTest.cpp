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
#include "engine/Status.h"
#include "engine/WaitObserver.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/types.h>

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

    // The report tells what the other session does now, not what it did when the wait began,
    // also when the question is asked on the reading link inside its long transaction (which
    // keeps the first view of the sessions it took).
    void reportTellsThePresent()
    {
        const auto connection = EngineFixture::open(pg);
        const auto open = connection->openCursor(QStringLiteral("SELECT * FROM teszt"), {});
        QCOMPARE(open->fetch(1).size(), 1);   // the reading link sits in its transaction
        OtherSession other(pg);
        QVERIFY(other.hold(QStringLiteral("BEGIN; SELECT * FROM teszt WHERE ssz = 1 FOR UPDATE;")));

        class Watching : public Observer {
        public:
            explicit Watching(OtherSession& other) : Observer(-1), m_other(other) {}
            bool stillWaiting(std::chrono::milliseconds elapsed, const engine::WaitReport* report) override
            {
                Observer::stillWaiting(elapsed, report);
                const QString now = lastReport.holderQuery;
                if (!sentSecond && now.contains(QStringLiteral("FOR UPDATE"))) {
                    m_other.send(QStringLiteral("SELECT 'present' AS pgteszt_second;"));
                    sentSecond = true;
                }
                return now.contains(QStringLiteral("pgteszt_second")) || elapsed.count() > TestTime::limit(10000);
            }
            bool sentSecond = false;

        private:
            OtherSession& m_other;
        } observer(other);

        const QString message =
            failure([&] { connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = -77 WHERE ssz = 1")); });
        QCOMPARE(message, QStringLiteral("canceling statement due to user request"));
        QVERIFY(observer.sentSecond);
        QVERIFY2(observer.lastReport.holderQuery.contains(QStringLiteral("pgteszt_second")),
                 qPrintable(observer.lastReport.holderQuery));
        // The question's savepoints left the reading transaction as it was.
        QCOMPARE(open->fetch(1).size(), 1);
    }

    // A write sent whole (its sync included) waits for a lock; the user cancels, but the
    // cancel cannot reach the server (its postmaster does not answer). Whether the write is
    // stored is unknown then, and the engine says so, instead of a lost link that invites a
    // second post: here the server does store it, once the lock is free.
    void unansweredCancelAfterAWrite()
    {
        const auto connection = EngineFixture::open(pg);
        const auto watcher = EngineFixture::open(pg);   // reads on while no new login is possible
        engine::CursorOptions live;
        live.live = true;
        const auto cursor = connection->openCursor(QStringLiteral("SELECT city, temp_lo FROM teszt"), {}, live);
        QVERIFY(cursor->writable());
        OtherSession other(pg);
        QVERIFY(other.hold(QStringLiteral("BEGIN; LOCK TABLE teszt IN SHARE MODE;")));

        QFile pidFile(pg.dataDir() + QStringLiteral("/postmaster.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
        QVERIFY(postmaster > 0);
        struct Stopped {
            pid_t pid;
            bool stopped = false;
            void stop() { stopped = ::kill(pid, SIGSTOP) == 0; }
            ~Stopped()
            {
                if (stopped)
                    ::kill(pid, SIGCONT);
            }
        } server{postmaster};

        class CancelUnheard : public Observer {
        public:
            CancelUnheard(Stopped& server) : Observer(-1), m_server(server) {}
            bool stillWaiting(std::chrono::milliseconds elapsed, const engine::WaitReport* report) override
            {
                Observer::stillWaiting(elapsed, report);
                if (elapsed.count() < 600)
                    return false;
                if (!m_server.stopped)
                    m_server.stop();
                return true;
            }

        private:
            Stopped& m_server;
        } observer(server);

        int code = 0;
        try {
            std::ignore = cursor->insert({QStringLiteral("Unheard"), 1});
        } catch (const engine::EngineError& e) {
            code = e.code();
        }
        QVERIFY(server.stopped);
        QCOMPARE(code, engine::status::OutcomeUnknown);
        QVERIFY(connection->isBroken());

        // The lock goes; the server stores the write it was sent.
        other.end();
        const QString count = QStringLiteral("SELECT count(*) FROM teszt WHERE city = 'Unheard'");
        QTRY_COMPARE_WITH_TIMEOUT(EngineFixture::value(*watcher, count), QVariant(qint64(1)), TestTime::limit(10000));
        ::kill(postmaster, SIGCONT);
        server.stopped = false;
        QCOMPARE(pg.value(count), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(StatementWaitTest)
#include "StatementWaitTest.moc"
