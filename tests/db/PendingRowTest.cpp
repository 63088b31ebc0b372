// Whether a pending row counts as changed, which decides whether settling posts it or drops
// it: values typed over what was read, without a server.
#include "db/PendingRow.h"

#include <QDate>
#include <QtTest/QTest>

class PendingRowTest : public QObject {
    Q_OBJECT

private slots:
    void modified_data()
    {
        QTest::addColumn<QVector<QVariant>>("read");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<bool>("modified");

        const QVector<QVariant> stored{1, QStringLiteral("Eger"), QDate(2024, 3, 1)};
        const QVector<QVariant> fresh(3);   // a new row: every value empty
        QTest::newRow("the same value again") << stored << 1 << QVariant(QStringLiteral("Eger")) << false;
        QTest::newRow("another value") << stored << 1 << QVariant(QStringLiteral("Győr")) << true;
        QTest::newRow("a value emptied") << stored << 2 << QVariant() << true;
        QTest::newRow("the same number as another type") << stored << 0 << QVariant(qint64(1)) << false;
        QTest::newRow("new row, an empty value") << fresh << 0 << QVariant() << false;
        QTest::newRow("new row, a value") << fresh << 0 << QVariant(7) << true;
    }

    void modified()
    {
        QFETCH(QVector<QVariant>, read);
        QFETCH(int, column);
        QFETCH(QVariant, typed);
        QFETCH(bool, modified);

        PendingRow row;
        row.begin(read);
        QVERIFY(!row.modified());
        row.set(column, typed);
        QCOMPARE(row.modified(), modified);
        QCOMPARE(row.read(), read);   // what was read stays as read
        row.set(column, read[column]);
        QVERIFY(!row.modified());     // typed back as it was: nothing to post
    }

    void clearLeavesNothingPending()
    {
        PendingRow row;
        row.begin({1, 2});
        row.set(0, 5);
        row.clear();
        QVERIFY(row.typed().isEmpty());
        QVERIFY(row.read().isEmpty());
        QVERIFY(!row.modified());
    }
};

QTEST_GUILESS_MAIN(PendingRowTest)
#include "PendingRowTest.moc"
