// A result read in more than one way (its first screen by a bounded query, the middle by
// the cursor, the end by the reversed order, the count by a count) shows the rows in exactly
// the statement's order, ties included, all from the snapshot it opened on, however the
// user goes and whatever another session writes meanwhile.
#include "DbFixture.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "engine/ReadingPlan.h"

#include <QProcess>
#include <QSet>
#include <QtTest/QTest>

namespace {
// More rows than the end is read backwards from (so going up from the end crosses into the
// cursor), with only a few dates among them: most rows tie on the ordering column.
constexpr int kRows = 14000;
constexpr int kDates = 4;
// Moves between two writes of the other session.
constexpr int kWriteEvery = 1500;
} // namespace

class ReadingOrderTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    std::unique_ptr<ScriptedLogin> login;
    std::unique_ptr<TDatabase> db;
    int writes = 0;

    // What the other session does: moves rows to another place in the table and to other
    // dates (an update writes a new row version elsewhere), adds rows that tie with the
    // others, deletes some, and marks every row it touches with a negative temp_hi.
    void otherSessionWrites()
    {
        ++writes;
        QVERIFY(pg.exec(QStringLiteral(
                            "UPDATE teszt SET datum = DATE '2001-01-01' + (ssz + %1) % %2, temp_hi = -1"
                            " WHERE ssz % 7 = %1 % 7;"
                            "INSERT INTO teszt (city, temp_lo, temp_hi, datum)"
                            " SELECT 'New', -g, -1, DATE '2001-01-01' + g % %2 FROM generate_series(1, 300) g;"
                            "DELETE FROM teszt WHERE ssz % 11 = %1 % 11;")
                            .arg(writes)
                            .arg(kDates)));
    }

    static int ssz(TQuery* q) { return q->FieldByName(QStringLiteral("ssz"))->AsInteger(); }

    bool twoKeys = false;
    QHash<int, QString> sortKeys;   // by ssz: the row's ordering values as read

    // The row as read: its key, and whether anything in it shows another session's write.
    void note(TQuery* q, QList<int>& keys, QStringList& problems)
    {
        keys.append(ssz(q));
        const QDate date = q->FieldByName(QStringLiteral("datum"))->Value().toDate();
        const QString dateText = date.isValid() ? date.toString(Qt::ISODate) : QString();
        sortKeys.insert(ssz(q), twoKeys ? dateText + u'|' + q->FieldByName(QStringLiteral("city"))->AsString()
                                        : dateText);
        if (q->FieldByName(QStringLiteral("temp_hi"))->AsInteger() < 0)
            problems << QStringLiteral("row %1 shows a later write").arg(ssz(q));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        pg.useEngineConfig();
        login = std::make_unique<ScriptedLogin>(pg.password());
        db = makeTestDatabase();
    }
    void init()
    {
        QVERIFY(pg.resetTable());
        QVERIFY(pg.exec(QStringLiteral("TRUNCATE teszt RESTART IDENTITY;"
                                       "INSERT INTO teszt (city, temp_lo, temp_hi, datum)"
                                       " SELECT 'City ' || g, g, g, DATE '2001-01-01' + g % %2"
                                       " FROM generate_series(1, %1) g;"
                                       // a few without a date: nulls take their place in the order too
                                       "UPDATE teszt SET datum = NULL WHERE ssz % 1000 = 0")
                            .arg(kRows)
                            .arg(kDates)));
        writes = 0;
    }
    void cleanupTestCase()
    {
        db.reset();
        login.reset();
        Session().Close();
    }

    void everyWayReadsOneOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("ascending") << "datum";
        QTest::newRow("descending, nulls last") << "datum DESC NULLS LAST";
        QTest::newRow("two keys") << "datum DESC, city";
    }
    void everyWayReadsOneOrder()
    {
        QFETCH(QString, order);
        twoKeys = order.contains(u',');
        sortKeys.clear();
        const QString select = QStringLiteral("SELECT ssz, city, temp_hi, datum FROM teszt");
        const QStringList expected = pg.rows(select + QStringLiteral(" ORDER BY ") + order + QStringLiteral(", ssz"));
        QCOMPARE(expected.size(), kRows);

        TQuery q;
        q.setObjectName(QStringLiteral("Query1"));
        q.SetDatabaseName(QStringLiteral("teszt"));
        q.SetSQL({select + QStringLiteral(" ORDER BY ") + order});
        q.Open();
        otherSessionWrites();   // after the snapshot was taken

        // Down to the end: the first screen, then the cursor.
        QList<int> down;
        QStringList problems;
        for (q.First(); !q.Eof(); q.Next()) {
            note(&q, down, problems);
            if (down.size() % kWriteEvery == 0)
                otherSessionWrites();
        }
        // Ctrl+End, then up to the top: the end read backwards, the cursor, the first screen.
        q.Last();
        QCOMPARE(q.BufferedCount(), kRows);
        QList<int> up;
        for (; !q.Bof(); q.Prior()) {
            note(&q, up, problems);
            if (up.size() % kWriteEvery == 0)
                otherSessionWrites();
            if (up.size() > kRows)
                break;
        }
        // Ctrl+End and Ctrl+Home again, once the other session has written more.
        otherSessionWrites();
        q.Last();
        note(&q, up, problems);
        q.First();
        note(&q, up, problems);

        QCOMPARE(problems, QStringList());
        QCOMPARE(down.size(), kRows);
        QCOMPARE(up.size(), kRows + 2);
        QCOMPARE(up.takeLast(), down.constFirst());   // Ctrl+Home
        QCOMPARE(up.takeLast(), down.constLast());    // Ctrl+End
        // Exactly the rows as they were when the result opened, each once.
        QCOMPARE(QSet<int>(down.cbegin(), down.cend()).size(), kRows);
        std::reverse(up.begin(), up.end());
        QCOMPARE(up, down);
        // In the statement's order: row by row, the sort keys are those of the order the
        // server gives the table as it was (ties in whatever order, so keys only).
        QStringList keysRead;
        for (int key : std::as_const(down))
            keysRead << sortKeys.value(key);
        QStringList keysExpected;
        for (const QString& row : expected) {
            const QStringList columns = row.split(u'|');
            keysExpected << (twoKeys ? columns.at(3) + u'|' + columns.at(1) : columns.at(3));
        }
        QCOMPARE(keysRead, keysExpected);
    }

    // A result's snapshot is its own: read again, it shows what was committed meanwhile.
    void refreshShowsWhatWasCommittedMeanwhile()
    {
        TQuery q;
        q.setObjectName(QStringLiteral("Query1"));
        q.SetDatabaseName(QStringLiteral("teszt"));
        q.SetSQL({QStringLiteral("SELECT ssz, city FROM teszt ORDER BY ssz DESC")});
        q.Open();
        QCOMPARE(ssz(&q), kRows);
        QVERIFY(pg.exec(QStringLiteral("INSERT INTO teszt (city) VALUES ('Later')")));
        q.Refresh();
        q.First();
        QCOMPARE(q.FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Later"));
        q.Last();
        QCOMPARE(q.BufferedCount(), kRows + 1);
    }

    // What the server says of a statement's relation and functions decides whether it may
    // run more than once: a table, and no function that is volatile, returns a set,
    // aggregates or is a window function.
    void serverLetsOnlySafeStatementsRunTwice_data()
    {
        QTest::addColumn<QString>("relation");
        QTest::addColumn<QStringList>("functions");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("table, no function") << "teszt" << QStringList{} << true;
        QTest::newRow("qualified, stable and immutable functions")
            << "public.teszt" << QStringList{"upper", "now", "coalesce", "in"} << true;
        QTest::newRow("volatile") << "teszt" << QStringList{"upper", "random"} << false;
        QTest::newRow("volatile, of a sequence") << "teszt" << QStringList{"nextval"} << false;
        QTest::newRow("set-returning") << "teszt" << QStringList{"generate_series"} << false;
        QTest::newRow("aggregate") << "teszt" << QStringList{"count"} << false;
        QTest::newRow("window function") << "teszt" << QStringList{"row_number"} << false;
        QTest::newRow("a view") << "teszt_view" << QStringList{} << false;
        QTest::newRow("no such relation") << "nosuch" << QStringList{} << false;
        QTest::newRow("a name with a quote") << "teszt" << QStringList{"a\"b'c"} << true;
    }
    void serverLetsOnlySafeStatementsRunTwice()
    {
        QFETCH(QString, relation);
        QFETCH(QStringList, functions);
        QFETCH(bool, allowed);
        QVERIFY(pg.exec(QStringLiteral("CREATE OR REPLACE VIEW teszt_view AS SELECT * FROM teszt")));
        engine::ReadingPlan plan;
        plan.functions = functions;
        QString check = engine::ReadingPlan::serverCheck();
        check.replace(QStringLiteral("$1"), TestCluster::literal(relation));
        check.replace(QStringLiteral("$2"), TestCluster::literal(plan.functionArray()));
        QCOMPARE(pg.value(check), allowed ? QStringLiteral("t") : QStringLiteral("f"));

        // The same check as the gate sent in front of the plan: a refusal stops the request.
        QString gate = engine::ReadingPlan::serverGate();
        gate.replace(QStringLiteral("$1"), TestCluster::literal(relation));
        gate.replace(QStringLiteral("$2"), TestCluster::literal(plan.functionArray()));
        if (allowed) {
            QCOMPARE(pg.value(gate), QStringLiteral("t"));
        } else {
            QProcess psql;
            psql.setProcessEnvironment(pg.psqlEnvironment());
            psql.start(TestCluster::psqlPath(), {QStringLiteral("-X"), QStringLiteral("-c"), gate});
            QVERIFY(psql.waitForFinished(30000));
            QVERIFY(psql.exitCode() != 0);
            const QString said = QString::fromLocal8Bit(psql.readAllStandardError());
            QVERIFY2(said.contains(QStringLiteral("division by zero")), qPrintable(said));
        }
    }

    // A statement the server will not let run twice, opened first after the login, reads the
    // usual way behind the refused plan's rollback; a plan opened next on the same login reads
    // its own snapshot.
    void aRefusedPlanReadsTheUsualWay_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("a view") << "SELECT ssz, city FROM teszt_view ORDER BY ssz";
        QTest::newRow("a volatile function")
            << "SELECT ssz, city, pg_catalog.random() AS r FROM teszt ORDER BY ssz";
    }
    void aRefusedPlanReadsTheUsualWay()
    {
        QFETCH(QString, sql);
        QVERIFY(pg.exec(QStringLiteral("CREATE OR REPLACE VIEW teszt_view AS SELECT * FROM teszt")));
        db->Close();   // a new login: nothing asked of the server yet
        for (int round = 0; round < 2; ++round) {   // the second time, the refusal is known
            TQuery refused;
            refused.SetDatabaseName(QStringLiteral("teszt"));
            refused.SetSQL({sql});
            refused.Open();
            QCOMPARE(ssz(&refused), 1);
            refused.Last();
            QCOMPARE(ssz(&refused), kRows);
            QCOMPARE(refused.BufferedCount(), kRows);
            refused.Close();

            TQuery planned;
            planned.SetDatabaseName(QStringLiteral("teszt"));
            planned.SetSQL({QStringLiteral("SELECT ssz, city FROM teszt ORDER BY ssz DESC")});
            planned.Open();
            QCOMPARE(ssz(&planned), kRows);
            planned.Last();
            QCOMPARE(ssz(&planned), 1);
            QCOMPARE(planned.BufferedCount(), kRows);
        }
    }
};

QTEST_GUILESS_MAIN(ReadingOrderTest)
#include "ReadingOrderTest.moc"
