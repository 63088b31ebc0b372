// Changes: live rows reaching the table, settling a pending row, conversions and required
// values through the controls' links, refusals, read-only results and the local cache.
#include "DbFixture.h"
#include "db/EDBEngineError.h"
#include "db/TDataLink.h"
#include "db/TDataSource.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TUpdateSQL.h"

#include <QSignalSpy>
#include <QtTest/QTest>

namespace {
// Returns the error text, or an empty string when nothing was thrown. A comparison with an empty
// text therefore checks that the call succeeded.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
        return QString();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
}

// A control with an open cell: writes its text into its field when a post begins.
class CellLink : public TDataLink {
public:
    QString fieldName;
    // Without a value no cell is open, and UpdateData leaves the record alone.
    std::optional<QString> text;
    // The fields the data set asked to have focused, in the order of the requests.
    QList<TField*> focused;
    // SetText converts the text and throws if it cannot. The exception leaves through Post, which
    // is how a bad cell stops the write.
    void UpdateData() override
    {
        if (text)
            DataSet()->FieldByName(fieldName)->SetText(*text);
    }
    void FocusControl(TField* field) override { focused << field; }
};

// The select without its last clause, which liveQuery() adds. The columns are city 0, temp_lo 1,
// temp_hi 2 and datum 3. The key ssz is left out, so a row has to be found again without it.
const QStringList kLiveSql{
    QStringLiteral("Select"),
    QStringLiteral("  \"teszt\".\"city\","),
    QStringLiteral("  \"teszt\".\"temp_lo\","),
    QStringLiteral("  \"teszt\".\"temp_hi\","),
    QStringLiteral("  \"teszt\".\"datum\""),
    QStringLiteral("From \"teszt\""),
};
} // namespace

// Uses the set-up of DbServerTest as it is: one connection for the whole program and a reset table
// before each test and data row. Several tests add triggers, constraints or columns and do not
// undo them; they rely on that reset. Changes "by another session" go through pg, past the query
// under test.
class EditTest : public DbServerTest {
    Q_OBJECT

private:
    // Returns a live query, not yet opened. The argument is whatever follows the From line: an
    // ordering, a condition, or nothing, which leaves the order to the server.
    std::unique_ptr<TQuery> liveQuery(const QString& where = QStringLiteral("ORDER BY ssz"))
    {
        auto q = std::make_unique<TQuery>();
        q->setObjectName(QStringLiteral("Query1"));
        q->SetDatabaseName(QStringLiteral("teszt"));
        q->SetRequestLive(true);
        q->SetObjectView(true);
        q->SetParamCheck(false);
        QStringList sql = kLiveSql;
        sql << where;
        q->SetSQL(sql);
        return q;
    }
    // The whole table as the server holds it, key included. Compared before and after, it shows
    // that nothing was written.
    QStringList table()
    {
        return pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }
    // PostgreSQL's xmin is the transaction that wrote this version of the row. An UPDATE changes
    // it even if the values stay the same, so an equal xmin proves that no write took place.
    QString xmin(const QString& city)
    {
        return pg.value(QStringLiteral("SELECT xmin FROM teszt WHERE city = %1").arg(TestCluster::literal(city)));
    }

private slots:
    // None of the changing calls throws. Each leaves state, buffer and table as they were, so a
    // control may call them without asking CanModify first.
    void aReadOnlyResultRefusesEveryChangeSilently()
    {
        auto q = liveQuery();
        q->SetRequestLive(false);
        q->Open();
        QVERIFY(!q->CanModify());
        const QStringList before = table();
        TField* city = q->FieldByName(QStringLiteral("city"));
        q->Edit();
        QCOMPARE(q->State(), DB::dsBrowse);
        // The Edit before was refused, so the data set is still browsing and the assignment has no
        // effect.
        city->SetAsString(QStringLiteral("Changed"));
        QCOMPARE(city->AsString(), QStringLiteral("Budapest"));
        QVERIFY(!city->CanModify());
        q->Insert();
        q->Append();
        // Six is the number of demo rows: neither Insert nor Append put a pending row into the
        // buffer.
        QCOMPARE(q->BufferedCount(), 6);
        q->Delete();
        QCOMPARE(q->BufferedCount(), 6);
        QCOMPARE(q->State(), DB::dsBrowse);
        QCOMPARE(table(), before);
    }

    void aLiveEditReachesTheTable()
    {
        auto q = liveQuery();
        q->Open();
        QVERIFY(q->CanModify());
        q->Next();   // Győr
        q->Edit();
        QCOMPARE(q->State(), DB::dsEdit);
        // The spaces around the number are typing noise that the conversion must ignore: " -12 "
        // becomes -12.
        q->FieldByName(QStringLiteral("temp_lo"))->SetText(QStringLiteral(" -12 "));
        // A real leap day, 2024 being a leap year; 2023-02-29 is refused in a later test.
        q->FieldByName(QStringLiteral("datum"))->SetText(QStringLiteral("2024-02-29"));
        q->Post();
        QCOMPARE(q->State(), DB::dsBrowse);
        QCOMPARE(pg.value("SELECT temp_lo || ' ' || datum FROM teszt WHERE city = 'Győr'"),
                 QStringLiteral("-12 2024-02-29"));
        // The query itself must show the converted number too, not just the table.
        QCOMPARE(q->FieldByName(QStringLiteral("temp_lo"))->AsInteger(), -12);
        // Still six rows, so the post updated the row and did not add one.
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QStringLiteral("6"));
    }

    // Rows are identified by their physical id with their old values: a row another session
    // changed since it was read cannot be edited until the rows are read again.
    void editingARowChangedMeanwhileSaysSo()
    {
        auto q = liveQuery();
        q->Open();
        QVERIFY(pg.exec("UPDATE teszt SET temp_hi = 77 WHERE city = 'Budapest'"));
        // The query goes on showing the value it read, 11, while the table already holds 77.
        QCOMPARE(q->FieldByName(QStringLiteral("temp_hi"))->AsInteger(), 11);
        // The conflict shows when the edit begins, before the user has typed anything that would
        // be lost.
        QCOMPARE(errorOf([&] { q->Edit(); }), QStringLiteral("Record not found or changed by another user"));
        QCOMPARE(q->State(), DB::dsBrowse);
        q->Refresh();
        QCOMPARE(q->FieldByName(QStringLiteral("temp_hi"))->AsInteger(), 77);
        // After Refresh the query knows the row's current version, so the same call now succeeds.
        q->Edit();
        QCOMPARE(q->State(), DB::dsEdit);
        QCOMPARE(q->FieldByName(QStringLiteral("temp_hi"))->AsInteger(), 77);
    }

    // Two ways to start, changed or unchanged, and six ways to leave the row give 24 data rows,
    // with names such as "Edit, changed, Next".
    void settlingPostsChangedRowsAndDropsOthers_data()
    {
        QTest::addColumn<QString>("start");    // Edit, Insert
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("settle");   // Next, First, Last, Insert, Refresh, MoveTo
        const QStringList settles{"Next", "First", "Last", "Insert", "Refresh", "MoveTo"};
        for (const QString& start : {QStringLiteral("Edit"), QStringLiteral("Insert")})
            for (bool change : {true, false})
                for (const QString& settle : settles)
                    QTest::addRow("%s, %s, %s", qPrintable(start), change ? "changed" : "unchanged", qPrintable(settle))
                        << start << change << settle;
    }
    // Leaving a pending row settles it: with a change it is posted, without one it is dropped. The
    // expected numbers below follow from that rule for all the combinations.
    void settlingPostsChangedRowsAndDropsOthers()
    {
        QFETCH(QString, start);
        QFETCH(bool, change);
        QFETCH(QString, settle);
        auto q = liveQuery();
        q->Open();
        // Positions count from 0: Budapest, Győr, Pécs, Szeged, Pozsony, Debrecen.
        q->MoveTo(2);   // Pécs
        const QString pecs = xmin(QStringLiteral("Pécs"));
        if (start == u"Edit")
            q->Edit();
        else
            q->Insert();
        if (change)
            q->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Settled"));
        if (settle == u"Next") q->Next();
        else if (settle == u"First") q->First();
        else if (settle == u"Last") q->Last();
        else if (settle == u"Insert") q->Insert();
        else if (settle == u"Refresh") q->Refresh();
        else q->MoveTo(4);
        // Settling by Insert finishes the old row and at once starts a new one, so this case alone
        // ends in the insert state.
        QCOMPARE(q->State(), settle == u"Insert" ? DB::dsInsert : DB::dsBrowse);

        const bool edited = start == u"Edit";
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE city = 'Settled'"), QString::number(change ? 1 : 0));
        // Only a new row with a change adds to the table and makes 7. An edit changes a row
        // already there, and an untouched new row is dropped, so both leave 6.
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QString::number(edited || !change ? 6 : 7));
        if (edited && !change)
            QCOMPARE(xmin(QStringLiteral("Pécs")), pecs);   // not written at all
        // The dropped new row is out of the buffer again. When Insert did the settling, its own
        // new row is in there, which makes 7.
        if (!edited && !change)
            QCOMPARE(q->BufferedCount(), settle == u"Insert" ? 7 : 6);
    }

    void aMoveAfterADroppedNewRowLandsOnTheRowChosen()
    {
        auto q = liveQuery();
        q->Open();
        q->MoveTo(2);
        q->Insert();                 // the new row is row 2; Pécs moves to 3, Szeged to 4
        QVERIFY(q->IsPendingRow(2));
        QCOMPARE(q->ValueAt(4, 0).toString(), QStringLiteral("Szeged"));
        q->MoveTo(4);                // the row shown as 4 while the new row was there
        // Dropping the new row shifts the rows below it back by one, so the row chosen as 4 now
        // stands at 3. Taking the number literally would land on Pozsony.
        QCOMPARE(q->BufferedCount(), 6);
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Szeged"));
    }

    // A grid follows these signals to add and remove its lines, so position and number of rows
    // must be right.
    void insertAndCancelTellTheGridWhichRows()
    {
        auto q = liveQuery();
        q->Open();
        q->MoveTo(3);
        QSignalSpy inserted(q.get(), &TDataSet::rowsInserted);
        QSignalSpy removed(q.get(), &TDataSet::rowsRemoved);
        q->Insert();
        QCOMPARE(inserted.count(), 1);
        // The arguments are the position and the number of rows: one row at position 3.
        QCOMPARE(inserted.at(0), (QVariantList{3, 1}));
        QCOMPARE(q->BufferedCount(), 7);
        q->Cancel();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0), (QVariantList{3, 1}));
        // Cancel returns to the row that was current before the insert, which has moved back to
        // position 3.
        QCOMPARE(q->CurrentIndex(), 3);
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Szeged"));
        q->Append();
        // Append puts the new row behind the six stored ones, at position 6, wherever the current
        // row was.
        QCOMPARE(q->CurrentIndex(), 6);
        QVERIFY(q->IsPendingRow(6));
    }

    // An explicit Post stores even an untouched new row, unlike moving away from it, which drops
    // it.
    void postingANewRowWithNothingTypedInsertsEmptyValues()
    {
        auto q = liveQuery();
        q->Open();
        q->Insert();
        q->Post();
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE city IS NULL AND temp_lo IS NULL AND datum IS NULL"),
                 QStringLiteral("1"));
        // The select does not contain ssz, so the query sends no value for it and the server fills
        // it in.
        QVERIFY(!pg.value("SELECT ssz FROM teszt WHERE city IS NULL").isEmpty());   // the server's default
    }

    // On a new row Delete works like Cancel, even though something was typed: the row is removed
    // from the buffer and the table is not touched.
    void deletingANeverPostedRowSendsNothing()
    {
        auto q = liveQuery();
        q->Open();
        q->Next();
        const QStringList before = table();
        q->Insert();
        q->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Never"));
        q->Delete();
        QCOMPARE(q->State(), DB::dsBrowse);
        QCOMPARE(q->BufferedCount(), 6);
        // The row that was current before the insert is current again.
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Győr"));
        QCOMPARE(table(), before);
    }

    void deletingAStoredRowReachesTheTable_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("browsing") << false;
        QTest::newRow("while editing it") << true;
    }
    // Deleting must work the same from both states. The edit in progress is given up, not posted
    // first.
    void deletingAStoredRowReachesTheTable()
    {
        QFETCH(bool, editing);
        auto q = liveQuery();
        q->Open();
        q->MoveTo(5);   // Debrecen, the last row
        if (editing) {
            q->Edit();
            q->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Edited"));
        }
        q->Delete();
        QCOMPARE(q->State(), DB::dsBrowse);
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QStringLiteral("5"));
        // Looks for both names: "Edited" would turn up if the pending text had been stored in
        // place of the deletion.
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE city IN ('Debrecen', 'Edited')"), QStringLiteral("0"));
        QCOMPARE(q->BufferedCount(), 5);
        // The last row, 5, is gone, so the position falls back to the new last row, 4.
        QCOMPARE(q->CurrentIndex(), 4);
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Pozsony"));
    }

    // The user wanted the row gone and it is gone, so this is no error. Buffer and table both end
    // at five rows.
    void aRowDeletedMeanwhileCountsAsDeleted()
    {
        auto q = liveQuery();
        q->Open();
        QVERIFY(pg.exec("DELETE FROM teszt WHERE city = 'Budapest'"));
        q->Delete();
        QCOMPARE(q->BufferedCount(), 5);
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QStringLiteral("5"));
    }

    // The list starts with the current row and goes on with the rows from the top, so a current
    // row that is also the first appears twice, as in "Győr|-2", "Győr|-2", "Pécs|5".
    void aDeletionShowsWhatTheTableHolds_data()
    {
        QTest::addColumn<QString>("other");    // another session or the table's own trigger, after the rows are read
        QTest::addColumn<QString>("error");    // the error box's text, empty for none
        QTest::addColumn<QStringList>("shown"); // the first rows the query shows afterwards, the current one first
        QTest::newRow("deleted by another session") << "DELETE FROM teszt WHERE city = 'Budapest'" << ""
                                                    << QStringList{"Győr|-2", "Győr|-2", "Pécs|5"};
        // Not found as read, so it counts as deleted; but the rows read again show it.
        QTest::newRow("changed by another session") << "UPDATE teszt SET temp_lo = 30 WHERE city = 'Budapest'" << ""
                                                    << QStringList{"Budapest|30", "Budapest|30", "Győr|-2"};
        // A BEFORE DELETE trigger that returns NULL makes PostgreSQL skip the row without an
        // error. The server reports no deleted row, just as for a row that is gone, so the query
        // has to find out the difference.
        QTest::newRow("kept by the table's trigger")
            << "CREATE OR REPLACE FUNCTION edit_test_keep() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN RETURN NULL; END $f$;"
               "CREATE TRIGGER keep BEFORE DELETE ON teszt FOR EACH ROW EXECUTE FUNCTION edit_test_keep()"
            << "The record was not deleted: the table's row-level security policy or one of its triggers kept it in the table"
            << QStringList{"Budapest|3", "Budapest|3", "Győr|-2"};
    }
    // The other statement runs after the rows were read, so the deletion works from outdated
    // values in the first two cases.
    void aDeletionShowsWhatTheTableHolds()
    {
        QFETCH(QString, other);
        QFETCH(QString, error);
        QFETCH(QStringList, shown);
        auto q = liveQuery();
        q->Open();
        QVERIFY(pg.exec(other));
        QCOMPARE(errorOf([&] { q->Delete(); }), error);
        QStringList rows;
        auto current = [&] {
            return q->FieldByName(QStringLiteral("city"))->AsString() + u'|' + q->FieldByName(QStringLiteral("temp_lo"))->AsString();
        };
        rows << current();
        // Adds rows from the top until there are as many as expected. The comparison then covers
        // the position and the start of the result together.
        for (q->First(); rows.size() < shown.size(); q->Next())
            rows << current();
        QCOMPARE(rows, shown);
        QCOMPARE(q->State(), DB::dsBrowse);
    }

    // After a post and after a deletion the rows around the position are read again: what
    // another session changed meanwhile shows at once, and the current row stays current
    // (also where the server stored the changed row elsewhere, with no ordering).
    void aWriteReadsTheRowsAroundItAgain_data()
    {
        QTest::addColumn<QString>("order");     // the statement's ordering clause
        QTest::addColumn<QString>("write");     // edit, insert (before row 2), delete (row 2)
        QTest::addColumn<QString>("other");     // another session, after the rows were read
        QTest::addColumn<QStringList>("shown"); // every row afterwards, city|temp_lo
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("more");          // rows "Row n|n" added after the demo rows
        const QString byKey = QStringLiteral("ORDER BY ssz");
        // The neighbour's change: Szeged stands right after the row being written and goes from 4
        // to 40.
        const QString szeged = QStringLiteral("UPDATE teszt SET temp_lo = 40 WHERE city = 'Szeged'");
        // The edit raises Pécs from 5 to 6. Both the own change and the other session's must show
        // after a single post.
        QTest::newRow("post of an edit, a neighbour changed")
            << byKey << "edit" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|6", "Szeged|40", "Pozsony|1", "Debrecen|0"} << "Pécs|6" << 0;
        // With Győr gone, Pécs moves up from position 2 to 1 and must still be the current row.
        QTest::newRow("post of an edit, a neighbour deleted")
            << byKey << "edit" << "DELETE FROM teszt WHERE city = 'Győr'"
            << QStringList{"Budapest|3", "Pécs|6", "Szeged|4", "Pozsony|1", "Debrecen|0"} << "Pécs|6" << 0;
        // Nothing read changed: the result stays, so a row added meanwhile waits for Refresh.
        QTest::newRow("post of an edit, a row added")
            << byKey << "edit" << "INSERT INTO teszt (city, temp_lo) VALUES ('Eger', 7)"
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|6", "Szeged|4", "Pozsony|1", "Debrecen|0"} << "Pécs|6" << 0;
        // Sopron is typed in before Pécs, but the ordering by ssz puts the stored row last. The
        // current position has to follow it there.
        QTest::newRow("post of a new row, a neighbour changed")
            << byKey << "insert" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|5", "Szeged|40", "Pozsony|1", "Debrecen|0", "Sopron|8"} << "Sopron|8" << 0;
        // Pécs is deleted, so the row after it, Szeged, takes its place and becomes current,
        // already with its new value.
        QTest::newRow("deletion, a neighbour changed")
            << byKey << "delete" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Szeged|40", "Pozsony|1", "Debrecen|0"} << "Szeged|40" << 0;
        // Not found as read, so it counts as deleted; it is still in the table and shows so.
        QTest::newRow("deletion of a row another session changed")
            << byKey << "delete" << "UPDATE teszt SET temp_lo = 30 WHERE city = 'Pécs'"
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|30", "Szeged|4", "Pozsony|1", "Debrecen|0"} << "Pécs|30" << 0;
        // No ordering: the changed row comes back where the server stored it.
        QTest::newRow("post of an edit, no ordering")
            << QString() << "edit" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|6", "Szeged|40", "Pozsony|1", "Debrecen|0"} << "Pécs|6" << 0;
        QTest::newRow("post of a new row, no ordering")
            << QString() << "insert" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|5", "Szeged|40", "Pozsony|1", "Debrecen|0", "Sopron|8"} << "Sopron|8" << 0;
        // A full first page: the changed row's new version is stored pages further on,
        // beyond the screenful read around the position.
        QTest::newRow("post of an edit, no ordering, the row stored far off")
            << QString() << "edit" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|6", "Szeged|40", "Pozsony|1", "Debrecen|0"} << "Pécs|6" << 400;
        // Pages full: the new version goes to the table's end, further than any stretch read.
        // With nothing else changed the row stays where the user left it, shown once.
        QTest::newRow("post of an edit, no ordering, the row stored at the end")
            << QString() << "edit" << QString()
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|6", "Szeged|4", "Pozsony|1", "Debrecen|0"} << "Pécs|6" << 3000;
        // Pages full and a neighbour changed by another session: the rows are read again, and
        // the row written is found where the server has it now, by its identity, far beyond
        // the rows held around the position.
        QTest::newRow("post of an edit, no ordering, a neighbour changed, the row stored at the end")
            << QString() << "edit" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|6", "Szeged|40", "Pozsony|1", "Debrecen|0"} << "Pécs|6" << 3000;
        // The same case on a table large enough that the row's new place is very far from the
        // position where the edit began.
        QTest::newRow("post of an edit, no ordering, a neighbour changed, 50 000 rows")
            << QString() << "edit" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|6", "Szeged|40", "Pozsony|1", "Debrecen|0"} << "Pécs|6" << 50000;
        QTest::newRow("post of a new row, no ordering, a neighbour changed, the row stored at the end")
            << QString() << "insert" << szeged
            << QStringList{"Budapest|3", "Győr|-2", "Pécs|5", "Szeged|40", "Pozsony|1", "Debrecen|0", "Sopron|8"} << "Sopron|8" << 3000;
        // No other session interferes here: the deletion alone must keep the position and lose or
        // repeat none of the 3000 further rows.
        QTest::newRow("deletion, no ordering, a big table")
            << QString() << "delete" << QString()
            << QStringList{"Budapest|3", "Győr|-2", "Szeged|4", "Pozsony|1", "Debrecen|0"} << "Szeged|4" << 3000;
    }
    // One flow for all the rows of data: read, start the write, let the other session act, finish
    // the write, then check the current row first and the whole result after it.
    void aWriteReadsTheRowsAroundItAgain()
    {
        QFETCH(QString, order);
        QFETCH(QString, write);
        QFETCH(QString, other);
        QFETCH(QStringList, shown);
        QFETCH(QString, current);
        QFETCH(int, more);
        // The extra rows are added before the query opens, and the same ones are appended to the
        // expected list. For n = 7 both sides have "Row 7|7".
        if (more > 0) {
            QVERIFY(pg.exec(QStringLiteral("INSERT INTO teszt (city, temp_lo) SELECT 'Row ' || n, n "
                                           "FROM generate_series(1, %1) AS n").arg(more)));
            for (int n = 1; n <= more; ++n)
                shown << QStringLiteral("Row %1|%1").arg(n);
        }
        auto q = liveQuery(order);
        q->Open();
        q->MoveTo(2);
        // The field objects are fetched once and used to the end, so they must stay valid while
        // the rows are read again.
        TField* city = q->FieldByName(QStringLiteral("city"));
        TField* lo = q->FieldByName(QStringLiteral("temp_lo"));
        if (write == u"edit") {
            q->Edit();
            lo->SetAsInteger(6);
        } else if (write == u"insert") {
            q->Insert();
            city->SetAsString(QStringLiteral("Sopron"));
            lo->SetAsInteger(8);
        }
        // Runs between the start of the write and its end: Edit has already checked the row, and
        // the post or deletion still lies ahead. An empty text means that no other session acts.
        if (!other.isEmpty())
            QVERIFY(pg.exec(other));
        if (write == u"delete")
            q->Delete();
        else
            q->Post();
        QCOMPARE(q->State(), DB::dsBrowse);
        const auto row = [&] { return city->AsString() + u'|' + lo->AsString(); };
        QCOMPARE(row(), current);
        // Read again from a fresh result in the server's order: the row written stands where
        // that order has it (rows before it by physical id, on a table without ordering).
        if (order.isEmpty() && !other.isEmpty() && write != u"delete") {
            // The ctid is a row's physical place, so the number of rows with a smaller one is the
            // expected position counted from 0. With two rows before it, the row has to stand at
            // 2.
            QCOMPARE(QString::number(q->CurrentIndex()),
                     pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE ctid < (SELECT ctid FROM teszt WHERE city = %1)")
                                  .arg(TestCluster::literal(current.section(u'|', 0, 0)))));
        }
        QStringList rows;
        // Walks the entire result, which brings in the rows not yet fetched. A row shown twice or
        // skipped where two stretches meet would make the lists differ.
        for (q->First(); !q->Eof(); q->Next())
            rows << row();
        // Without an ordering clause the server may return the rows in any order, so both lists
        // are sorted and only their content is compared.
        if (order.isEmpty()) {
            rows.sort();
            shown.sort();
        }
        QCOMPARE(rows, shown);
    }

    void aChangeWhoseOutcomeIsUnknownIsReadAgainNotKeptPending()
    {
        // The link dies while the new row is committed (here: so that it is not stored).
        QVERIFY(pg.exec("CREATE OR REPLACE FUNCTION edit_test_die() RETURNS trigger LANGUAGE plpgsql AS $f$"
                        " BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END $f$;"
                        "CREATE CONSTRAINT TRIGGER die AFTER INSERT ON teszt DEFERRABLE INITIALLY DEFERRED"
                        " FOR EACH ROW EXECUTE FUNCTION edit_test_die()"));
        // The trigger above is deferred, so the insert itself succeeds and the session ends during
        // the commit. The client cannot tell from the broken link whether the commit went through.
        auto q = liveQuery();
        q->Open();
        q->Append();
        q->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Eger"));
        QCOMPARE(errorOf([&] { q->Post(); }),
                 QStringLiteral("The connection to the database server was lost while the change was being "
                                "committed: whether it was stored is unknown"));
        // Not pending (a second post could store it twice): the rows as the table holds them.
        QCOMPARE(q->State(), DB::dsBrowse);
        // The query stays open and shows the six stored rows, without the one whose fate was
        // unknown.
        QVERIFY(q->Active());
        QCOMPARE(q->BufferedCount(), 6);
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE city = 'Eger'"), QStringLiteral("0"));
    }

    // SELECT * takes its columns from the table, so changing the table changes the layout of the
    // result while a row is pending.
    void aTableReshapedMeanwhileTakesNoPendingRowAndIsReadAnew()
    {
        auto q = std::make_unique<TQuery>();
        q->setObjectName(QStringLiteral("Query1"));
        q->SetDatabaseName(QStringLiteral("teszt"));
        q->SetRequestLive(true);
        q->SetSQL({QStringLiteral("SELECT * FROM teszt ORDER BY ssz")});
        q->Open();
        q->Edit();
        q->FieldByName(QStringLiteral("temp_lo"))->SetAsInteger(42);
        // A migration during a restart: temp_lo made again, now the last column, so the
        // select's third column is temp_hi.
        QVERIFY(pg.stopServer());
        QVERIFY(pg.startServer());
        // The columns go from ssz, city, temp_lo, temp_hi, datum to ssz, city, temp_hi, datum,
        // temp_lo.
        QVERIFY(pg.exec("ALTER TABLE teszt DROP COLUMN temp_lo; ALTER TABLE teszt ADD COLUMN temp_lo integer"));
        const QStringList before = pg.rows("SELECT * FROM teszt ORDER BY ssz");
        QVERIFY(!errorOf([&] { q->Post(); }).isEmpty());   // the lost link
        // The second try has a working link again but finds other columns than those the row was
        // read with. It refuses, because the pending values no longer fit the columns by position.
        QCOMPARE(errorOf([&] { q->Post(); }), QStringLiteral("Query1: The columns of the result changed"));
        // The typed value is not thrown away by the refusal; the user decides when to cancel.
        QCOMPARE(q->State(), DB::dsEdit);
        QCOMPARE(pg.rows("SELECT * FROM teszt ORDER BY ssz"), before);

        // Read again: the query opens with the new columns.
        q->Cancel();
        // Refresh takes over the new layout here, which a post must not do on its own.
        q->Refresh();
        QVERIFY(q->Active());
        // Found by name, the value is right although the column has moved from fourth to third
        // place.
        QCOMPARE(q->FieldByName(QStringLiteral("temp_hi"))->AsInteger(), 11);
        QCOMPARE(q->FieldByName(QStringLiteral("datum"))->Value(), QVariant(QDate(2024, 3, 1)));
        // The column was made again without a default, so it is empty in all the rows.
        QVERIFY(q->FieldByName(QStringLiteral("temp_lo"))->IsNull());
        q->Edit();
        q->FieldByName(QStringLiteral("temp_hi"))->SetAsInteger(12);
        q->Post();
        // A write after the change of layout reaches the right column and leaves the date beside
        // it alone.
        QCOMPARE(pg.value("SELECT temp_hi || '|' || datum FROM teszt WHERE city = 'Budapest'"), QStringLiteral("12|2024-03-01"));
    }

    // The twins agree in all the selected columns, so a search by values would match both. The
    // physical id is what tells them apart.
    void ofTwoIdenticalRowsExactlyOneChanges()
    {
        QVERIFY(pg.exec("INSERT INTO teszt (city, temp_lo, temp_hi, datum) VALUES"
                        " ('Twin', 1, 2, '2024-05-05'), ('Twin', 1, 2, '2024-05-05')"));
        auto q = liveQuery(QStringLiteral("WHERE city = 'Twin'"));
        q->Open();
        q->Edit();
        q->FieldByName(QStringLiteral("temp_lo"))->SetAsInteger(50);
        q->Post();
        // One row has the new value and the other still has 1.
        QCOMPARE(pg.rows("SELECT temp_lo FROM teszt WHERE city = 'Twin' ORDER BY temp_lo"), (QStringList{"1", "50"}));
        TField* lo = q->FieldByName(QStringLiteral("temp_lo"));
        QCOMPARE(lo->AsInteger(), 50);   // the row written stays current, wherever it is now
        // The other one, where the rows read again have it.
        q->First();
        // There is no ordering, so either twin may come first. If the first is the one already
        // changed, the other must be next.
        if (lo->AsInteger() == 50)
            q->Next();
        QCOMPARE(lo->AsInteger(), 1);
        q->Delete();
        // The deletion, too, takes exactly one row, and the twin with 50 remains.
        QCOMPARE(pg.rows("SELECT temp_lo FROM teszt WHERE city = 'Twin'"), QStringList{"50"});
    }

    // One case for each kind of check that is made before anything is sent to the server.
    void textThatDoesNotConvertStopsThePost_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("letters for an integer") << "temp_lo" << "abc" << "'abc' is not a valid integer value for field 'temp_lo'";
        // One more than the largest 32-bit integer, 2147483647.
        QTest::newRow("beyond 32 bits") << "temp_hi" << "2147483648" << "'2147483648' is not a valid integer value for field 'temp_hi'";
        // 2023 is not a leap year, so the text has the form of a date but names no real day.
        QTest::newRow("impossible date") << "datum" << "2023-02-29" << "'2023-02-29' is not a valid date";
        // The name has 23 characters, three more than the column takes.
        QTest::newRow("too long") << "city" << "Szentgotthárd-Rábafüzes" << "'Szentgotthárd-Rábafüzes' is too long for field 'city' (at most 20 characters)";
    }
    // The link plays a grid cell that is still open when the post begins. The test goes through
    // refusal by Post, refusal by a move, and then success with corrected text.
    void textThatDoesNotConvertStopsThePost()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, text);
        QFETCH(QString, error);
        auto q = liveQuery();
        TDataSource source;
        source.SetDataSet(q.get());
        CellLink cell;
        cell.SetDataSource(&source);
        q->Open();
        const QStringList before = table();
        q->Edit();
        // A field different from the one under test: temp_lo when temp_hi is tested, temp_hi in
        // the other cases.
        const QString other = fieldName == u"temp_hi" ? QStringLiteral("temp_lo") : QStringLiteral("temp_hi");
        q->FieldByName(other)->SetAsInteger(99);   // typed earlier into another cell
        cell.fieldName = fieldName;
        cell.text = text;
        // Post first asks the link for its text, and the conversion fails there, before any write.
        QCOMPARE(errorOf([&] { q->Post(); }), error);
        QCOMPARE(q->State(), DB::dsEdit);
        // What was typed earlier into the other cell survives the refused post.
        QCOMPARE(q->FieldByName(other)->AsInteger(), 99);
        QCOMPARE(table(), before);
        // Settling meets the same check: the move does not happen.
        QCOMPARE(errorOf([&] { q->Next(); }), error);
        QCOMPARE(q->CurrentIndex(), 0);
        // Text that fits the field: 7 for the two integers, a leap day for the date, and a
        // 13-character name for the city.
        cell.text = QStringLiteral("7");
        if (fieldName == u"datum")
            cell.text = QStringLiteral("2024-02-29");
        if (fieldName == u"city")
            cell.text = QStringLiteral("Szentgotthárd");
        q->Post();
        // The value typed before the refusals arrives together with the corrected one, in a single
        // post.
        QCOMPARE(pg.value(QStringLiteral("SELECT %1 FROM teszt WHERE ssz = 1").arg(other)), QStringLiteral("99"));
        QCOMPARE(pg.value(QStringLiteral("SELECT %1 FROM teszt WHERE ssz = 1").arg(fieldName)), *cell.text);
    }

    void aRequiredFieldLeftEmptyStopsThePostAndIsShown()
    {
        // The constraint must be there before the query opens, because the field's Required flag
        // is expected to reflect it.
        QVERIFY(pg.exec("ALTER TABLE teszt ALTER city SET NOT NULL"));
        auto q = liveQuery();
        TDataSource source;
        source.SetDataSet(q.get());
        CellLink cell;
        cell.SetDataSource(&source);
        q->Open();
        TField* city = q->FieldByName(QStringLiteral("city"));
        QVERIFY(city->Required());
        QVERIFY(!q->FieldByName(QStringLiteral("temp_lo"))->Required());
        q->Insert();
        q->FieldByName(QStringLiteral("temp_lo"))->SetAsInteger(3);
        // The message names the field in the program's own words, so the missing value is caught
        // before the server could refuse it.
        QCOMPARE(errorOf([&] { q->Post(); }), QStringLiteral("Field 'city' must have a value"));
        // Exactly one request for focus, and for the empty field, so a control can take the user
        // there.
        QCOMPARE(cell.focused, QList<TField*>{city});
        QCOMPARE(q->State(), DB::dsInsert);
        // The other value stays in the pending row, and the user has just the missing one to add.
        QCOMPARE(q->FieldByName(QStringLiteral("temp_lo"))->AsInteger(), 3);
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QStringLiteral("6"));
    }

    // The value is a valid integer, so the checks on this side let it through and the refusal
    // comes from the table's constraint.
    void aRefusedWriteLeavesTheRowPending()
    {
        QVERIFY(pg.exec("ALTER TABLE teszt ADD CHECK (temp_lo < 1000)"));
        auto q = liveQuery();
        q->Open();
        q->Edit();
        q->FieldByName(QStringLiteral("temp_lo"))->SetAsInteger(5000);
        QVERIFY_THROWS_EXCEPTION(EDBEngineError, q->Post());
        // The row stays in the edit state with the refused value, so the user can correct it or
        // cancel.
        QCOMPARE(q->State(), DB::dsEdit);
        QCOMPARE(q->FieldByName(QStringLiteral("temp_lo"))->AsInteger(), 5000);
        QCOMPARE(pg.value("SELECT temp_lo FROM teszt WHERE city = 'Budapest'"), QStringLiteral("3"));
        q->Cancel();
        // Cancel brings back the value that was read, 3, without keeping any of the refused 5000.
        QCOMPARE(q->FieldByName(QStringLiteral("temp_lo"))->AsInteger(), 3);
    }

    // There is no row to edit, so Edit acts as Insert. The one row in the buffer is the pending
    // new one.
    void editOnAnEmptyResultStartsANewRow()
    {
        auto q = liveQuery(QStringLiteral("WHERE false"));
        q->Open();
        q->Edit();
        QCOMPARE(q->State(), DB::dsInsert);
        QCOMPARE(q->BufferedCount(), 1);
    }

    void refreshRereadsAndKeepsThePosition()
    {
        auto q = liveQuery();
        q->Open();
        q->MoveTo(3);
        QVERIFY(pg.exec("UPDATE teszt SET temp_lo = 44 WHERE city = 'Szeged'"));
        // The spy is made after the first move, so it counts just the signals of the refresh.
        QSignalSpy reset(q.get(), &TDataSet::dataSetChanged);
        q->Refresh();
        // One signal for the whole refresh, so the controls redraw once and not for each row.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(q->CurrentIndex(), 3);
        QCOMPARE(q->FieldByName(QStringLiteral("temp_lo"))->AsInteger(), 44);
    }

    void cachedChangesNeverReachTheTable()
    {
        // Owns the query and the update object, which are deleted with it at the end of the test.
        QObject form;
        auto* q = new TQuery(&form);
        q->setObjectName(QStringLiteral("UpdateQuery"));
        auto* update = new TUpdateSQL(&form);
        q->SetDatabaseName(QStringLiteral("teszt"));
        // The order of columns matters below: city is the fourth, hence ValueAt(row, 3).
        // RequestLive is not set, so the result itself is read-only.
        q->SetSQL({QStringLiteral("SELECT ssz, temp_hi, temp_lo, city FROM teszt ORDER BY ssz")});
        q->SetCachedUpdates(true);
        q->Open();
        QVERIFY(!q->CanModify());   // read-only result, no update object yet
        q->Close();
        // The update object is what makes the cached query changeable. It is set while the query
        // is closed, and CanModify turns true at the next open.
        q->SetUpdateObject(update);
        q->Open();
        QVERIFY(q->CanModify());
        const QStringList before = table();

        q->Edit();
        q->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Cached"));
        q->Next();                               // settles into the cache
        // The current row is Győr at position 1, so the new row goes in before it and takes that
        // position.
        q->Insert();
        q->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("New"));
        q->Post();
        q->Last();
        q->Delete();                             // Debrecen, in the cache only
        // Six read, one added, one deleted.
        QCOMPARE(q->BufferedCount(), 6);
        QCOMPARE(q->ValueAt(0, 3).toString(), QStringLiteral("Cached"));
        QCOMPARE(q->ValueAt(1, 3).toString(), QStringLiteral("New"));
        QVERIFY(q->IsCachedChange(0));
        QVERIFY(q->IsCachedChange(1));
        // Győr, now at position 2, was moved but not changed, so it does not count as a cached
        // change.
        QVERIFY(!q->IsCachedChange(2));
        q->First();
        // The old value is the one read from the table, kept beside the new one.
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->OldValue().toString(), QStringLiteral("Budapest"));
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->NewValue().toString(), QStringLiteral("Cached"));
        QCOMPARE(table(), before);

        // Closing discards the cache: after reopening the first row is Budapest again and the
        // deleted Debrecen is back.
        q->Close();
        q->Open();
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Budapest"));
        // Going to the last row makes the query read to the end, so the count after it covers the
        // whole result.
        q->Last();
        QCOMPARE(q->BufferedCount(), 6);
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Debrecen"));
        QCOMPARE(table(), before);
    }

    // Close does not settle the row as a move would: even a changed row is dropped, without a
    // question or an error.
    void closingDropsAPendingRowWithoutWritingIt()
    {
        auto q = liveQuery();
        q->Open();
        q->Edit();
        q->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Lost"));
        q->Close();
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE city = 'Lost'"), QStringLiteral("0"));
        // The reopened query shows the stored name, so the dropped text does not linger in the
        // query object either.
        q->Open();
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Budapest"));
    }
};

// No window or display is needed: the controls are represented by CellLink, and a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(EditTest)
#include "EditTest.moc"
