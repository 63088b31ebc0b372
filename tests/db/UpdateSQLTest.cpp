// The update-statement set: the one-row rule (with the table left as it was otherwise),
// parameter binding from the attached query, and values that stay values.
#include "DbFixture.h"
#include "db/EDBEngineError.h"
#include "db/TDatabase.h"
#include "db/TParam.h"
#include "db/TParams.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TUpdateSQL.h"

#include <QtTest/QTest>

namespace {
// Returns the message of a database error, or an empty string when f succeeds, so comparing with
// QString() checks for success. An exception of another type passes through and fails the test.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
        return QString();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
}

// The single-record update window's components, as its stored description makes them.
struct UpdateWindow {
    // Must stay the first member: members are initialised in the order declared, and both
    // components below take its address as their parent. As their parent it also deletes them, so
    // nothing here frees them.
    QObject form;
    TQuery* UpdateQuery = new TQuery(&form);
    TUpdateSQL* UpdateSQL1 = new TUpdateSQL(&form);

    UpdateWindow()
    {
        UpdateQuery->setObjectName(QStringLiteral("UpdateQuery"));
        UpdateSQL1->setObjectName(QStringLiteral("UpdateSQL1"));
        // The properties are set between BeginLoading and Loaded. Keep new settings inside this
        // pair, so that Loaded comes after the last of them.
        UpdateQuery->BeginLoading();
        UpdateQuery->SetCachedUpdates(true);
        UpdateQuery->SetDatabaseName(QStringLiteral("teszt"));
        // The field list has no datum, which is why a test can use a parameter for that column
        // that no field of the query fills.
        UpdateQuery->SetSQL({QStringLiteral("SELECT  "), QStringLiteral("      ssz, temp_hi , temp_lo, city "),
                             QStringLiteral("FROM "), QStringLiteral("      teszt"), QStringLiteral("WHERE"),
                             QStringLiteral("      city=:s_city;")});
        UpdateQuery->SetUpdateObject(UpdateSQL1);
        UpdateQuery->SetUniDirectional(true);
        UpdateQuery->SetConstrained(true);
        // Pozsony is only the starting value; tests that need another row set s_city before they
        // open the query.
        auto* p = qobject_cast<TParam*>(UpdateQuery->Params()->Add());
        p->SetDataType(DB::ftString);
        p->SetName(QStringLiteral("s_city"));
        p->SetParamType(DB::ptUnknown);
        p->SetValue(QStringLiteral("Pozsony"));
        // No parameters here: the statement finds its rows by city and not by the query's current
        // row. A test can therefore choose how many rows it changes by adding or deleting Pozsony
        // rows.
        UpdateSQL1->SetModifySQL({QStringLiteral("UPDATE teszt"), QStringLiteral("SET"),
                                  QStringLiteral("  temp_lo = -100,"), QStringLiteral("  temp_hi = 100"),
                                  QStringLiteral("WHERE"), QStringLiteral("  city='Pozsony'")});
        UpdateSQL1->SetInsertSQL({QStringLiteral("insert into teszt"), QStringLiteral("  (temp_lo, temp_hi)"),
                                  QStringLiteral("values"), QStringLiteral("  (:temp_lo, :temp_hi)")});
        // The OLD_ prefix asks for the field's value as fetched, before any edit.
        UpdateSQL1->SetDeleteSQL({QStringLiteral("delete from teszt"), QStringLiteral("where"),
                                  QStringLiteral("  ssz = :OLD_ssz")});
        UpdateQuery->Loaded();
    }
};
} // namespace

// The expected numbers rest on the table each test starts from: six rows with ssz 1 to 6, among
// them one for Pozsony, one for Szeged, and Győr as number 2. Changing that starting data means
// changing the tests.
class UpdateSQLTest : public DbServerTest {
    Q_OBJECT

private:
    // A snapshot for comparing before and after. The ORDER BY matters: PostgreSQL promises no row
    // order without it, and two equal tables could then compare as different.
    QStringList table()
    {
        return pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }

private slots:
    void exactlyOneChangedRowCommitsAnyOtherCountChangesNothing_data()
    {
        QTest::addColumn<int>("pozsonyRows");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
    }
    void exactlyOneChangedRowCommitsAnyOtherCountChangesNothing()
    {
        QFETCH(int, pozsonyRows);
        if (pozsonyRows == 0)
            QVERIFY(pg.exec("DELETE FROM teszt WHERE city = 'Pozsony'"));
        // Two rows join the one already there, which makes three.
        if (pozsonyRows == 3)
            QVERIFY(pg.exec("INSERT INTO teszt (city, temp_lo, temp_hi) VALUES ('Pozsony', 2, 8), ('Pozsony', 3, 7)"));
        const QStringList before = table();
        UpdateWindow w;
        w.UpdateQuery->Open();   // "SELECT (Pozsony)"
        // Going to the last row makes the query read its whole result, so that BufferedCount can
        // be compared with the number of rows in the table.
        w.UpdateQuery->Last();
        QCOMPARE(w.UpdateQuery->BufferedCount(), pozsonyRows);

        // The second round checks that a failed Apply leaves the query and the update set usable
        // and fails in the same way again. With one row the first round is enough.
        for (int click = 0; click < 2; ++click) {
            const QString error = errorOf([&] { w.UpdateSQL1->Apply(DB::ukModify); });
            if (pozsonyRows == 1) {
                QCOMPARE(error, QString());
                QCOMPARE(pg.rows("SELECT temp_lo || ' ' || temp_hi FROM teszt WHERE city = 'Pozsony'"),
                         QStringList{"-100 100"});
                break;
            }
            QCOMPARE(error, QStringLiteral("Update failed"));
            QCOMPARE(table(), before);   // nothing stays changed
            QVERIFY(w.UpdateQuery->Active());
            QVERIFY(!db->InTransaction());
        }
        // Counts over the whole table, so a changed row of another city would show up too.
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE temp_lo = -100"), QString::number(pozsonyRows == 1 ? 1 : 0));
    }

    void theInternalQueryIsTheSetsAndIsKept()
    {
        UpdateWindow w;
        w.UpdateQuery->Open();
        w.UpdateSQL1->Apply(DB::ukModify);
        TQuery* internal = w.UpdateSQL1->Query(DB::ukModify);
        QCOMPARE(internal->parent(), w.UpdateSQL1);
        QCOMPARE(internal->DatabaseName(), QStringLiteral("teszt"));
        QCOMPARE(internal->SessionName(), w.UpdateQuery->SessionName());
        QVERIFY(internal->Prepared());
        // PostgreSQL counts the rows an UPDATE matches, even when the new values equal the old
        // ones, so writing -100 and 100 again still reports one row.
        w.UpdateSQL1->Apply(DB::ukModify);   // the same row again: still exactly one
        QCOMPARE(w.UpdateSQL1->Query(DB::ukModify), internal);
        QCOMPARE(login->count(), 1);
    }

    void updatingTheWholeTableSucceedsOnlyForOneRow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("empty") << 0;
        QTest::newRow("one row") << 1;
        QTest::newRow("six rows") << 6;
    }
    void updatingTheWholeTableSucceedsOnlyForOneRow()
    {
        QFETCH(int, rows);
        // Keeps the rows numbered up to the wanted count: 1 leaves one row and 0 leaves none. Six
        // needs no deletion.
        if (rows < 6)
            QVERIFY(pg.exec(QStringLiteral("DELETE FROM teszt WHERE ssz > %1").arg(rows)));
        const QStringList before = table();
        QObject form;
        auto* query = new TQuery(&form);
        query->setObjectName(QStringLiteral("Query1"));
        query->SetDatabaseName(QStringLiteral("teszt"));
        query->SetCachedUpdates(true);
        query->SetSQL({QStringLiteral("Select \"teszt\".\"ssz\" From \"teszt\"")});
        auto* update = new TUpdateSQL(&form);
        query->SetUpdateObject(update);
        // There is no WHERE, so the query's current row does not narrow the update. With six rows
        // all six would change, and the one-row rule must refuse it.
        update->SetModifySQL({QStringLiteral("update \"teszt\""), QStringLiteral("set"),
                              QStringLiteral("  temp_lo = -100,"), QStringLiteral("  temp_hi = 100")});
        query->Open();
        const QString error = errorOf([&] { update->Apply(DB::ukModify); });
        if (rows == 1) {
            QCOMPARE(error, QString());
            QCOMPARE(pg.value("SELECT temp_lo || ' ' || temp_hi FROM teszt"), QStringLiteral("-100 100"));
        } else {
            QCOMPARE(error, QStringLiteral("Update failed"));
            QCOMPARE(table(), before);
        }
    }

    void parametersTakeOldAndNewValuesOfTheAttachedQuery()
    {
        UpdateWindow w;
        w.UpdateQuery->ParamByName(QStringLiteral("s_city"))->SetValue(QStringLiteral("Győr"));
        w.UpdateQuery->Open();
        w.UpdateQuery->Edit();
        w.UpdateQuery->FieldByName(QStringLiteral("temp_lo"))->SetAsInteger(42);
        // Put into the statement as text, this value would close the string and start a second
        // command. Bound as a parameter it is stored character for character, as the end of the
        // test checks.
        w.UpdateQuery->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("';DROP TABLE teszt--"));
        w.UpdateQuery->Post();   // into the cache
        // The names differ in case on purpose: :TEMP_HI must find temp_hi, and old_, OLD_ and Old_
        // must all mean the fetched value. If :OLD_temp_lo gave the edited 42, the WHERE would
        // match no row and Apply would fail.
        w.UpdateSQL1->SetModifySQL({
            QStringLiteral("UPDATE teszt SET temp_lo = :temp_lo, temp_hi = :TEMP_HI, city = :city, datum = :day"),
            QStringLiteral("WHERE ssz = :old_ssz AND temp_lo = :OLD_temp_lo AND city = :Old_City")});
        TQuery* internal = w.UpdateSQL1->Query(DB::ukModify);
        internal->ParamByName(QStringLiteral("day"))->SetDataType(DB::ftDate);
        internal->ParamByName(QStringLiteral("day"))->SetValue(QDate(2030, 1, 2));   // no field: keeps its value
        w.UpdateSQL1->Apply(DB::ukModify);
        // The 7 is temp_hi, which was not edited: a plain parameter takes the field's present
        // value, changed or not.
        QCOMPARE(pg.rows("SELECT city, temp_lo, temp_hi, datum FROM teszt WHERE ssz = 2"),
                 QStringList{"';DROP TABLE teszt--|42|7|2030-01-02"});
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QStringLiteral("6"));
    }

    void theDeleteStatementNamesTheRowByItsOldKey()
    {
        UpdateWindow w;
        w.UpdateQuery->ParamByName(QStringLiteral("s_city"))->SetValue(QStringLiteral("Szeged"));
        w.UpdateQuery->Open();
        w.UpdateSQL1->Apply(DB::ukDelete);
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE city = 'Szeged'"), QStringLiteral("0"));
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QStringLiteral("5"));
    }

    void theInsertStatementTakesTheNewRowsValues()
    {
        UpdateWindow w;
        w.UpdateQuery->Open();
        w.UpdateQuery->Insert();
        w.UpdateQuery->FieldByName(QStringLiteral("temp_lo"))->SetAsInteger(-3);
        w.UpdateQuery->FieldByName(QStringLiteral("temp_hi"))->SetAsInteger(33);
        // With cached updates the new row stays in the query; the Apply that follows is what sends
        // it to the table.
        w.UpdateQuery->Post();
        w.UpdateSQL1->Apply(DB::ukInsert);
        // The insert statement names only the two temperatures, so the new row is the one without
        // a city.
        QCOMPARE(pg.rows("SELECT temp_lo || ' ' || temp_hi FROM teszt WHERE city IS NULL"), QStringList{"-3 33"});
    }

    void aRejectedStatementEndsItsTransaction()
    {
        // The modify statement sets temp_hi to 100, so the server itself refuses it. That must
        // surface as EDBEngineError, not as the "Update failed" of a wrong row count.
        QVERIFY(pg.exec("ALTER TABLE teszt ADD CHECK (temp_hi < 50)"));
        UpdateWindow w;
        w.UpdateQuery->Open();
        const QStringList before = table();
        QVERIFY_THROWS_EXCEPTION(EDBEngineError, w.UpdateSQL1->Apply(DB::ukModify));
        QVERIFY(!db->InTransaction());
        QCOMPARE(table(), before);
        w.UpdateQuery->Close();   // its cursor keeps the table from being altered
        // The constraint was added without a name; PostgreSQL builds this one from the table, the
        // column and "check".
        QVERIFY(pg.exec("ALTER TABLE teszt DROP CONSTRAINT teszt_temp_hi_check"));
        // Works although the attached query is now closed, since this statement has no parameters
        // to take from it.
        w.UpdateSQL1->Apply(DB::ukModify);
        QCOMPARE(pg.value("SELECT temp_hi FROM teszt WHERE city = 'Pozsony'"), QStringLiteral("100"));
    }

    void insideATransactionOnlyTheStatementIsUndone()
    {
        // A second Pozsony row makes the update match two rows, so that Apply fails inside the
        // open transaction.
        QVERIFY(pg.exec("INSERT INTO teszt (city) VALUES ('Pozsony')"));
        UpdateWindow w;
        w.UpdateQuery->Open();
        db->StartTransaction();
        auto other = std::make_unique<TQuery>();
        other->SetDatabaseName(QStringLiteral("teszt"));
        other->SetSQL({QStringLiteral("UPDATE teszt SET temp_lo = 1000 WHERE city = 'Budapest'")});
        other->ExecSQL();
        // Undoing the whole transaction here would also lose the Budapest change made just before.
        // Only the failed statement may go, and the caller still decides about the commit.
        QCOMPARE(errorOf([&] { w.UpdateSQL1->Apply(DB::ukModify); }), QStringLiteral("Update failed"));
        QVERIFY(db->InTransaction());
        db->Commit();
        QCOMPARE(pg.value("SELECT temp_lo FROM teszt WHERE city = 'Budapest'"), QStringLiteral("1000"));
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE temp_lo = -100"), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(UpdateSQLTest)
#include "UpdateSQLTest.moc"
