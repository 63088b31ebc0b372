// Big results: a data set holds a bounded window of a scrollable cursor's rows however far
// the user goes (Last counts the rows instead of reading them; rows left behind are read
// again by position), and rows changed, inserted or deleted through it keep their place and
// values wherever the window goes.
#include "DbFixture.h"
#include "tests/support/EngineTrace.h"
#include "tests/support/OtherSession.h"
#include "db/EDBEngineError.h"
#include "engine/WaitObserver.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TUpdateSQL.h"

#include <QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>

namespace {
constexpr int kGatedTable = 3000;

// Stands in for the user at the wait box: `cancel` the first wait that shows it (one click,
// as a user gives: the undo that follows a cancelled statement is not cancelled too) or wait
// on; runs `waiting` once when the wait begins.
class WaitBox : public engine::WaitObserver {
public:
    WaitBox(bool cancel, std::function<void()> waiting) : m_cancel(cancel), m_waiting(std::move(waiting))
    {
        install(this);
    }
    ~WaitBox() override { install(nullptr); }
    void waitStarted() override
    {
        if (++started == 1 && m_waiting)
            m_waiting();
    }
    bool stillWaiting(std::chrono::milliseconds, const engine::WaitReport*) override { return m_cancel && started == 1; }
    void waitFinished() noexcept override {}
    int started = 0;

private:
    bool m_cancel;
    std::function<void()> m_waiting;
};

// Rows a data set may hold at most while the user only reads (a generous bound: the
// window is a few screens, the whole result is 200 000 rows).
constexpr int kHeldAtMost = 2000;
constexpr int kBigTable = 200000;
} // namespace

class RowWindowTest : public DbServerTest {
    Q_OBJECT

private:
    // `count` rows whose temp_lo is their number in ssz order (1, 2, ...).
    bool fill(int count)
    {
        return pg.exec(QStringLiteral("TRUNCATE teszt RESTART IDENTITY;"
                                      "INSERT INTO teszt (city, temp_lo, temp_hi, datum)"
                                      " SELECT 'City ' || g, g, g + 5, DATE '2000-01-01' + g % 5000"
                                      " FROM generate_series(1, %1) g")
                           .arg(count));
    }

    std::unique_ptr<TQuery> query(bool live, bool uniDirectional = false)
    {
        auto q = std::make_unique<TQuery>();
        q->setObjectName(QStringLiteral("Query1"));
        q->SetDatabaseName(QStringLiteral("teszt"));
        q->SetRequestLive(live);
        q->SetUniDirectional(uniDirectional);
        // Live results cannot carry an ordering the server re-applies, so the table's own
        // order (a freshly filled table's rows in ssz order) stands for both.
        q->SetSQL({live ? QStringLiteral("SELECT temp_lo, city FROM teszt")
                        : QStringLiteral("SELECT temp_lo, city FROM teszt ORDER BY ssz")});
        return q;
    }

    // The big table's rows through a function that (costly to the planner, so the screens
    // are read by the index and stop early), for a few rows in the middle only, reads
    // a table another session can lock: the first and last screens never wait, the count
    // waits as long as that session holds its lock. `lockTimeout`: the function gives up
    // waiting after that long.
    std::unique_ptr<TQuery> gatedQuery(const QString& lockTimeout = {})
    {
        if (!fill(kGatedTable)
            || !pg.exec(QStringLiteral("DROP TABLE IF EXISTS pgteszt_gate; CREATE TABLE pgteszt_gate (x integer);"
                                       "GRANT SELECT ON pgteszt_gate TO PUBLIC;"
                                       "CREATE OR REPLACE FUNCTION pgteszt_passes(n integer) RETURNS boolean"
                                       " STABLE COST 100000 LANGUAGE plpgsql %1 AS $$ BEGIN"
                                       " IF n BETWEEN 1000 AND 1010 THEN PERFORM 1 FROM pgteszt_gate; END IF;"
                                       " RETURN true; END $$")
                             .arg(lockTimeout.isEmpty() ? QString() : QStringLiteral("SET lock_timeout = '%1'").arg(lockTimeout))))
            return nullptr;
        auto q = std::make_unique<TQuery>();
        q->setObjectName(QStringLiteral("Query1"));
        q->SetDatabaseName(QStringLiteral("teszt"));
        q->SetSQL({QStringLiteral("SELECT temp_lo, city FROM teszt WHERE pgteszt_passes(temp_lo) ORDER BY ssz")});
        q->Open();
        return q;
    }
    static bool lockGate(OtherSession& other)
    {
        // hold() watches for a lock on teszt: a harmless one comes after the gate's.
        return other.hold(QStringLiteral("BEGIN; LOCK TABLE pgteszt_gate IN ACCESS EXCLUSIVE MODE;"
                                         " LOCK TABLE teszt IN ACCESS SHARE MODE;"));
    }
    static QString failureOf(const std::function<void()>& step)
    {
        try {
            step();
        } catch (const EDBEngineError& e) {
            return e.Message();
        }
        return {};
    }

    static int numberAt(TQuery* q, int row) { return q->ValueAt(row, 0).toInt(); }
    static int current(TQuery* q) { return q->FieldByName(QStringLiteral("temp_lo"))->AsInteger(); }

private slots:
    // Ctrl+End while the count cannot finish (another session locks what it needs): the last
    // rows show at once, numbered after the rows known; Up among them reads nothing; when
    // the count lands they take their places, the current row staying the same row.
    void lastRowsShowBeforeTheCount()
    {
        auto q = gatedQuery();
        QVERIFY(q);
        OtherSession other(pg);
        QVERIFY(lockGate(other));
        QSignalSpy inserted(q.get(), &TDataSet::rowsInserted);
        q->JumpToLast();
        QVERIFY(!q->RowCountKnown());
        QVERIFY(q->Eof());
        QCOMPARE(current(q.get()), kGatedTable);
        QCOMPARE(numberAt(q.get(), q->BufferedCount() - 1), kGatedTable);
        QCOMPARE(q->CurrentIndex(), q->BufferedCount() - 1);
        QVERIFY(q->BufferedCount() < 200);
        q->Prior();
        QCOMPARE(current(q.get()), kGatedTable - 1);
        q->MoveBy(-5);
        QCOMPARE(current(q.get()), kGatedTable - 6);
        QVERIFY(!q->RowCountKnown());
        // The rows known from the start are still there (Ctrl+Home before the count).
        q->First();
        QCOMPARE(current(q.get()), 1);
        q->MoveTo(q->BufferedCount() - 6);
        QCOMPARE(current(q.get()), kGatedTable - 5);
        inserted.clear();

        other.send(QStringLiteral("COMMIT;"));
        QTRY_VERIFY(q->RowCountKnown());
        QCOMPARE(q->BufferedCount(), kGatedTable);
        QCOMPARE(q->CurrentIndex(), kGatedTable - 6);
        QCOMPARE(current(q.get()), kGatedTable - 5);
        QCOMPARE(inserted.count(), 1);
        for (int row : {0, 49, 50, 1500, kGatedTable - 51, kGatedTable - 50, kGatedTable - 1})
            QCOMPARE(numberAt(q.get(), row), row + 1);
        q->MoveBy(-60);
        QCOMPARE(current(q.get()), kGatedTable - 65);
        QVERIFY2(q->HeldCount() <= kHeldAtMost, qPrintable(QString::number(q->HeldCount())));
    }

    // A result that ends within a screen of the rows held: Ctrl+End reads back over them and
    // knows the result whole at once, every row once, although its count cannot finish
    // (another session locks what only the count reads). At a hundred rows and more the
    // last screen stands after the rows held, as before, until the count lands.
    void aShortResultIsWholeAtTheEnd_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("readTo");      // the row moved to before Ctrl+End (0-based)
        QTest::addColumn<bool>("knownAtOnce");
        QTest::newRow("51 rows") << 51 << 0 << true;
        QTest::newRow("80 rows") << 80 << 0 << true;
        QTest::newRow("99 rows") << 99 << 0 << true;
        QTest::newRow("100 rows") << 100 << 0 << false;
        QTest::newRow("130 rows, a second screen read") << 130 << 60 << true;
        QTest::newRow("160 rows, a second screen read") << 160 << 60 << false;
    }
    void aShortResultIsWholeAtTheEnd()
    {
        QFETCH(int, rows);
        QFETCH(int, readTo);
        QFETCH(bool, knownAtOnce);
        QVERIFY(fill(rows));
        QVERIFY(pg.exec(QStringLiteral(
            "DROP TABLE IF EXISTS pgteszt_gate; CREATE TABLE pgteszt_gate (x integer);"
            "GRANT SELECT ON pgteszt_gate TO PUBLIC;"
            "CREATE OR REPLACE FUNCTION pgteszt_gate_for_counts(n integer) RETURNS boolean STABLE LANGUAGE plpgsql AS $$"
            " BEGIN IF pg_catalog.current_query() LIKE '%AS pgteszt_count%' THEN PERFORM 1 FROM pgteszt_gate; END IF;"
            " RETURN true; END $$")));
        TQuery q;
        q.setObjectName(QStringLiteral("Query1"));
        q.SetDatabaseName(QStringLiteral("teszt"));
        q.SetSQL({QStringLiteral("SELECT temp_lo, city FROM teszt WHERE pgteszt_gate_for_counts(temp_lo) ORDER BY ssz")});
        q.Open();
        q.MoveBy(readTo);
        QCOMPARE(current(&q), readTo + 1);
        const int held = q.BufferedCount();
        OtherSession other(pg);
        QVERIFY(lockGate(other));
        q.JumpToLast();
        QCOMPARE(q.RowCountKnown(), knownAtOnce);
        QCOMPARE(current(&q), rows);
        // Known whole: every row in its place. Otherwise a screen of the last rows after the
        // rows held, none of them repeated.
        const int shown = knownAtOnce ? rows : held + 50;
        QCOMPARE(q.BufferedCount(), shown);
        for (int row = 0; row < shown; ++row)
            QCOMPARE(numberAt(&q, row), row < held || knownAtOnce ? row + 1 : rows - (shown - row) + 1);
        // The count either was not needed or lands once the lock is gone.
        other.send(QStringLiteral("COMMIT;"));
        q.Last();
        QVERIFY(q.RowCountKnown());
        QCOMPARE(q.BufferedCount(), rows);
        q.MoveBy(-(rows - 1));
        QCOMPARE(current(&q), 1);
        q.Close();
    }

    // Up out of the last rows before the count landed waits for it (the wait box shows;
    // here the other session lets go meanwhile), then goes on from the right row.
    void upOutOfTheLastRowsWaitsForTheCount_data()
    {
        QTest::addColumn<bool>("pageUp");
        QTest::newRow("Up from the first of them") << false;
        QTest::newRow("PageUp") << true;
    }
    void upOutOfTheLastRowsWaitsForTheCount()
    {
        QFETCH(bool, pageUp);
        auto q = gatedQuery();
        QVERIFY(q);
        OtherSession other(pg);
        QVERIFY(lockGate(other));
        q->JumpToLast();
        QVERIFY(!q->RowCountKnown());
        const int last = q->BufferedCount() - 1;
        const int firstOfThem = q->BufferedCount() - 50;   // a screen of them
        QCOMPARE(current(q.get()), kGatedTable);
        WaitBox box(false, [&] { other.send(QStringLiteral("COMMIT;")); });
        if (pageUp) {
            q->MoveBy(-60);
            QCOMPARE(current(q.get()), kGatedTable - 60);
        } else {
            q->MoveTo(firstOfThem);
            QCOMPARE(q->CurrentIndex(), last - 49);
            QCOMPARE(current(q.get()), kGatedTable - 49);
            q->Prior();
            QCOMPARE(current(q.get()), kGatedTable - 50);
        }
        QVERIFY(box.started > 0);
        QVERIFY(q->RowCountKnown());
        QCOMPARE(q->BufferedCount(), kGatedTable);
        QCOMPARE(numberAt(q.get(), q->CurrentIndex()), current(q.get()));
    }

    // A count that fails, cancelled at the wait box or given up by the server while nobody
    // waits for it, says so as the same count asked for directly does; the data set stays
    // open with the rows shown and counts again when next needed.
    void aFailedCountSaysSoAndLeavesTheRows_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled at the wait box") << true;
        QTest::newRow("the server gives up while nobody waits") << false;
    }
    void aFailedCountSaysSoAndLeavesTheRows()
    {
        QFETCH(bool, cancel);
        auto q = gatedQuery(cancel ? QString() : QStringLiteral("300ms"));
        QVERIFY(q);
        OtherSession other(pg);
        QVERIFY(lockGate(other));
        QSignalSpy failed(q.get(), &TDataSet::dataSetFailed);
        q->JumpToLast();
        QVERIFY(!q->RowCountKnown());
        QString message;
        if (cancel) {
            WaitBox box(true, {});
            message = failureOf([&] { q->MoveBy(-60); });
            QVERIFY(box.started > 0);
            QCOMPARE(current(q.get()), kGatedTable);   // not moved
        } else {
            QTRY_COMPARE(failed.count(), 1);
            const std::exception_ptr failure = q->TakeFailure();
            QVERIFY(failure);
            message = failureOf([&] { std::rethrow_exception(failure); });
            QVERIFY(!q->TakeFailure());
        }
        QVERIFY(!q->RowCountKnown());
        // The same failure, the count asked for directly (and failing again).
        const QString direct = cancel ? failureOf([&] {
            WaitBox box(true, {});
            q->Last();
        }) : failureOf([&] { q->Last(); });
        QVERIFY2(!message.isEmpty(), "the count did not fail");
        QCOMPARE(message, direct);
        QCOMPARE(failed.count(), cancel ? 0 : 1);
        // Still open on the same rows; counted once the lock is gone.
        QVERIFY(q->Active());
        q->Prior();
        QCOMPARE(current(q.get()), kGatedTable - 1);
        other.send(QStringLiteral("COMMIT;"));
        q->Last();
        QVERIFY(q->RowCountKnown());
        QCOMPARE(q->BufferedCount(), kGatedTable);
        QCOMPARE(current(q.get()), kGatedTable);
        q->MoveBy(-60);
        QCOMPARE(current(q.get()), kGatedTable - 60);
    }

    // Closing a result while its count still runs (another session holds what the count
    // needs) does not wait for the count: the server is asked to cancel it. A close that
    // waited would wait for the function's lock timeout, and the count end by it.
    void closingCancelsARunningCount()
    {
        auto q = gatedQuery(QStringLiteral("60s"));
        QVERIFY(q);
        OtherSession other(pg);
        QVERIFY(lockGate(other));
        q->JumpToLast();
        QVERIFY(!q->RowCountKnown());
        {
            const EngineTrace counts(QStringLiteral("read behind"));
            q->Close();
            QCOMPARE(counts.count(), 1);
            QVERIFY2(counts.lines().constFirst().contains(QLatin1String("user request")),
                     qPrintable(counts.lines().constFirst()));
        }
        QVERIFY(!q->Active());
        // The reading link reads on: opened again, the rows are counted once the lock is gone.
        other.send(QStringLiteral("COMMIT;"));
        q->Open();
        q->Last();
        QCOMPARE(q->BufferedCount(), kGatedTable);
        QCOMPARE(current(q.get()), kGatedTable);
    }

    // Ctrl+End and Ctrl+Home on a big table: every row is known, few are held, and the rows
    // shown at either end and anywhere between are the right ones.
    void lastCountsRowsInsteadOfReadingThem()
    {
        QVERIFY(fill(kBigTable));
        auto q = query(false);
        q->Open();
        QSignalSpy inserted(q.get(), &TDataSet::rowsInserted);
        q->Last();
        QCOMPARE(q->BufferedCount(), kBigTable);
        QVERIFY(!q->CanFetchMore());
        QVERIFY(q->Eof());
        QCOMPARE(q->CurrentIndex(), kBigTable - 1);
        QCOMPARE(current(q.get()), kBigTable);
        QVERIFY2(q->HeldCount() <= kHeldAtMost, qPrintable(QString::number(q->HeldCount())));
        // The grid learns of every row at once.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(0).toInt() + inserted.at(0).at(1).toInt(), kBigTable);

        q->First();
        QVERIFY(q->Bof());
        QCOMPARE(current(q.get()), 1);
        for (int row : {0, 1, 49, 50, 51, 99999, 123456, kBigTable - 50, kBigTable - 1, 7})
            QCOMPARE(numberAt(q.get(), row), row + 1);
        QVERIFY2(q->HeldCount() <= kHeldAtMost, qPrintable(QString::number(q->HeldCount())));
        q->Prior();
        QVERIFY(q->Bof());
        q->MoveBy(150000);
        QCOMPARE(current(q.get()), 150001);
        q->MoveBy(-1000);
        QCOMPARE(current(q.get()), 149001);
        QVERIFY2(q->HeldCount() <= kHeldAtMost, qPrintable(QString::number(q->HeldCount())));
    }

    // Reading every row in turn (the user scrolling down) holds a bounded number of them,
    // whether the rows are fetched as the grid asks (FetchMore) or by moving (Next).
    void scrollingThroughHoldsABoundedWindow_data()
    {
        QTest::addColumn<bool>("byFetchMore");
        QTest::newRow("grid fetching") << true;
        QTest::newRow("moving record by record") << false;
    }
    void scrollingThroughHoldsABoundedWindow()
    {
        QFETCH(bool, byFetchMore);
        constexpr int rows = 20000;
        QVERIFY(fill(rows));
        auto q = query(false);
        q->Open();
        int mostHeld = 0;
        if (byFetchMore) {
            while (q->CanFetchMore()) {
                q->FetchMore(50);
                QCOMPARE(numberAt(q.get(), q->BufferedCount() - 1), q->BufferedCount());
                mostHeld = qMax(mostHeld, q->HeldCount());
            }
        } else {
            for (int expected = 1; !q->Eof(); ++expected) {
                QCOMPARE(current(q.get()), expected);
                mostHeld = qMax(mostHeld, q->HeldCount());
                q->Next();
            }
        }
        QCOMPARE(q->BufferedCount(), rows);
        QVERIFY2(mostHeld <= kHeldAtMost, qPrintable(QString::number(mostHeld)));
        // Back to the top, read again by position.
        q->First();
        QCOMPARE(current(q.get()), 1);
        QCOMPARE(numberAt(q.get(), 10), 11);
    }

    // Refresh deep in a big result keeps the position without reading the rows before it.
    void refreshDeepInKeepsThePositionBounded()
    {
        QVERIFY(fill(kBigTable));
        auto q = query(true);
        q->Open();
        q->MoveBy(180000);
        QCOMPARE(current(q.get()), 180001);
        q->Refresh();
        QCOMPARE(q->CurrentIndex(), 180000);
        QCOMPARE(current(q.get()), 180001);
        QVERIFY(q->BufferedCount() > 180000);
        QVERIFY2(q->HeldCount() <= kHeldAtMost, qPrintable(QString::number(q->HeldCount())));
        q->Last();
        QCOMPARE(q->BufferedCount(), kBigTable);
        QCOMPARE(current(q.get()), kBigTable);
    }

    // A forward-only cursor cannot read rows again: it keeps what it read, as before.
    void forwardOnlyKeepsEveryRowRead()
    {
        QVERIFY(fill(3000));
        auto q = query(false, true);
        q->Open();
        q->Last();
        QCOMPARE(q->BufferedCount(), 3000);
        QCOMPARE(q->HeldCount(), 3000);
        q->First();
        QCOMPARE(current(q.get()), 1);
        QCOMPARE(numberAt(q.get(), 2999), 3000);
    }

    // Changes made through a live result reach the table and, while no one else changes the
    // rows around them, stay where they were made, with their values, after the window has
    // left them behind and come back (the cursor still has the rows as read): every row shows
    // once, as the table holds it.
    void changesKeepTheirPlaceWhenTheWindowMoves()
    {
        constexpr int rows = 5000;
        QVERIFY(fill(rows));
        auto q = query(true);
        q->Open();
        QVERIFY(q->CanModify());
        TField* number = q->FieldByName(QStringLiteral("temp_lo"));

        q->MoveTo(10);                      // row 10 (number 11) becomes -11
        q->Edit();
        number->SetAsInteger(-11);
        q->Post();
        q->MoveTo(20);                      // a new row -1 before row 20 (number 21)
        q->Insert();
        number->SetAsInteger(-1);
        q->Post();
        q->MoveTo(31);                      // number 31 (row 31 after the insertion) is deleted
        QCOMPARE(current(q.get()), 31);
        q->Delete();
        q->Last();                          // the window leaves them all behind
        QCOMPARE(q->BufferedCount(), rows);   // one more, one fewer
        QCOMPARE(current(q.get()), rows);
        q->MoveTo(4000);
        q->First();

        QList<int> expected;
        for (int n = 1; n <= 40; ++n) {
            if (n == 21)
                expected << -1;
            if (n != 31)
                expected << (n == 11 ? -11 : n);
        }
        QList<int> shown;
        for (int row = 0; row < q->BufferedCount(); ++row)
            shown << numberAt(q.get(), row);
        QCOMPARE(shown.mid(0, expected.size()), expected);
        // The window stays bounded; only the three changes are kept aside beside it.
        QVERIFY(q->HeldCount() <= RowWindow::kHeldRows + 3);
        std::sort(shown.begin(), shown.end());
        QList<int> stored;
        for (const QString& n : pg.rows(QStringLiteral("SELECT temp_lo FROM teszt ORDER BY temp_lo")))
            stored << n.toInt();
        QCOMPARE(shown, stored);
        QVERIFY(stored.contains(-11) && stored.contains(-1) && !stored.contains(11) && !stored.contains(31));
        // A later edit of the changed row starts from its stored values.
        q->MoveTo(10);
        QCOMPARE(current(q.get()), -11);
        q->Edit();
        number->SetAsInteger(-111);
        q->Post();
        QCOMPARE(pg.value(QStringLiteral("SELECT temp_lo FROM teszt WHERE city = 'City 11'")), QStringLiteral("-111"));
    }

    // Cached changes (an update set attached) are kept aside too: still there, still marked
    // as cached changes, after a jump to the end and back.
    void cachedChangesSurviveAJump()
    {
        constexpr int rows = 5000;
        QVERIFY(fill(rows));
        TUpdateSQL update;
        update.SetModifySQL({QStringLiteral("UPDATE teszt SET temp_lo = :temp_lo WHERE city = :OLD_city")});
        auto q = query(false);
        q->SetCachedUpdates(true);
        q->SetUpdateObject(&update);
        q->Open();
        QVERIFY(q->CanModify());
        q->MoveTo(3);
        q->Edit();
        q->FieldByName(QStringLiteral("temp_lo"))->SetAsInteger(-4);
        q->Post();
        q->Last();
        q->First();
        QVERIFY(q->IsCachedChange(3));
        QVERIFY(!q->IsCachedChange(4));
        QCOMPARE(numberAt(q.get(), 3), -4);
        QCOMPARE(numberAt(q.get(), 4), 5);
        q->MoveTo(3);
        QCOMPARE(q->FieldByName(QStringLiteral("temp_lo"))->OldValue().toInt(), 4);
        // Nothing reached the table.
        QCOMPARE(pg.value(QStringLiteral("SELECT temp_lo FROM teszt WHERE city = 'City 4'")), QStringLiteral("4"));
        q->Close();
    }
};

QTEST_GUILESS_MAIN(RowWindowTest)
#include "RowWindowTest.moc"
