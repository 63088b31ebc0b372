// Row-level changes of live results run as statements prepared once per link: they keep
// working, and keep touching exactly the row read, when the table changes under them
// between results (its columns' types, or the table dropped and made again), and inside a
// transaction.
#include "EngineFixture.h"
#include "tests/support/TestCluster.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"

#include <QtTest/QTest>

using namespace engine;

class PreparedChangeTest : public EngineServerTest {
    Q_OBJECT

private:
    // Opens the record window's live select, reads `count` rows and raises temp_hi of
    // each of them by `by` through the result.
    void raiseThroughResult(int count, int by)
    {
        CursorOptions options;
        options.live = true;
        const std::unique_ptr<Cursor> cursor = connection->openCursor(
            QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY city"), {}, options);
        QVERIFY(cursor->writable());
        const QVector<Record> rows = cursor->fetch(count);
        QCOMPARE(rows.size(), count);
        for (const Record& row : rows) {
            QVector<QVariant> values = row.values;
            values[2] = QVariant(values[2].toLongLong() + by);
            const Record stored = cursor->modify(row, values);
            QCOMPARE(stored.values.at(2).toLongLong(), values[2].toLongLong());
        }
    }

private slots:
    void init() { QVERIFY(pg.resetTable()); }
    void cleanupTestCase()
    {
        EngineServerTest::cleanupTestCase();
        QVERIFY(pg.resetTable());
    }

    void changesSurviveTheTableChangingBetweenResults_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a column's type") << "ALTER TABLE teszt ALTER temp_hi TYPE bigint";
        QTest::newRow("another column's type") << "ALTER TABLE teszt ALTER temp_lo TYPE numeric(6,1)";
        QTest::newRow("dropped and made again") << "";   // resetTable below
    }
    void changesSurviveTheTableChangingBetweenResults()
    {
        QFETCH(QString, change);
        raiseThroughResult(6, 1);
        raiseThroughResult(6, 1);   // the prepared statements again
        if (change.isEmpty())
            QVERIFY(pg.resetTable());
        else
            QVERIFY(pg.exec(change));
        raiseThroughResult(6, 10);
        raiseThroughResult(3, 100);
        const int base = change.isEmpty() ? 10 : 12;
        QCOMPARE(pg.rows(QStringLiteral("SELECT city || ':' || temp_hi FROM teszt ORDER BY city")),
                 (QStringList{"Budapest:" + QString::number(11 + base + 100),
                              "Debrecen:" + QString::number(10 + base + 100),
                              QStringLiteral("Győr:") + QString::number(7 + base + 100),
                              "Pozsony:" + QString::number(9 + base),   // the server's collation: bytes
                              "Pécs:" + QString::number(14 + base),
                              "Szeged:" + QString::number(15 + base)}));
    }

    void changesInsideATransaction_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("committed") << true;
        QTest::newRow("rolled back") << false;
    }
    void changesInsideATransaction()
    {
        QFETCH(bool, commit);
        raiseThroughResult(2, 1);   // prepared outside
        connection->beginTransaction();
        raiseThroughResult(2, 5);
        if (commit)
            connection->commit();
        else
            connection->rollback();
        raiseThroughResult(1, 100);   // still usable after either end
        QCOMPARE(pg.rows(QStringLiteral("SELECT temp_hi FROM teszt WHERE city IN ('Budapest', 'Debrecen') ORDER BY city")),
                 commit ? (QStringList{"117", "16"}) : (QStringList{"112", "11"}));
    }
};

QTEST_GUILESS_MAIN(PreparedChangeTest)
#include "PreparedChangeTest.moc"
