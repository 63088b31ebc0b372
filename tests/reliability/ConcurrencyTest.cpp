// Two pgteszt sessions on the same rows: the record maintenance window on the program's
// connection, and a second session with a connection of its own through the engine,
// changing and deleting rows as that window does (a live result, each row named by its
// identity and the values it was read with). A change to a row that the other session
// changed or deleted meanwhile is refused with a clear message and changes nothing; of
// identical rows exactly the one meant is touched.

#include "ReliabilitySupport.h"

#include "engine/Connection.h"
#include "engine/Cursor.h"
#include "engine/Engine.h"
#include "windows/u_std1r.h"

#include <tuple>

namespace {

// The other session: "set:SSZ:column=value" changes one column of the row with that ssz,
// "delete:SSZ" deletes it; both through a live result of the engine, as a post would.
bool otherSession(TestCluster& pg, const QString& step)
{
    try {
        if (!engine::Engine::isStarted())
            engine::Engine::start();
        QString password = pg.password();
        const std::unique_ptr<engine::Connection> link = engine::Engine::open(QStringLiteral("teszt"), pg.user(), password);
        const QStringList parts = step.split(u':');
        engine::CursorOptions live;
        live.live = true;
        const std::unique_ptr<engine::Cursor> cursor = link->openCursor(
            QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt WHERE ssz = $1"), {parts.value(1).toInt()}, live);
        const QVector<engine::Record> rows = cursor->fetch(1);
        if (rows.size() != 1 || !cursor->writable())
            return false;
        if (parts.value(0) == u"delete") {
            std::ignore = cursor->remove(rows.first());
            return true;
        }
        QVector<QVariant> values = rows.first().values;
        const QString column = parts.value(2).section(u'=', 0, 0);
        for (int i = 0; i < cursor->columns().size(); ++i)
            if (cursor->columns().at(i).name == column)
                values[i] = parts.value(2).section(u'=', 1).toInt();
        std::ignore = cursor->modify(rows.first(), values);
        return true;
    } catch (const std::exception& e) {
        qWarning("the other session failed: %s", e.what());
    } catch (...) {
        qWarning("the other session failed");
    }
    return false;
}

} // namespace

class ConcurrencyTest : public QObject {
    Q_OBJECT

private:
    WindowsFixture f;

    QStringList table()
    {
        return f.pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi FROM teszt ORDER BY ssz"));
    }

private slots:
    void initTestCase() { QVERIFY(f.setUp()); }

    void init() { QVERIFY(f.pg.resetTable()); }

    void sameRows_data()
    {
        QTest::addColumn<bool>("twins");        // row 7 is a copy of row 1 (Budapest, 3, 11)
        QTest::addColumn<QString>("before");    // this window, before the other session acts
        QTest::addColumn<QString>("other");     // the other session
        QTest::addColumn<QString>("after");     // this window, afterwards
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("state");     // this window's query and temp_lo at the end
        QTest::addColumn<QString>("sameAs");    // SQL giving the table expected

        const QString changed = QStringLiteral("The record was changed or deleted by another user since it was read.");
        const QString gone = QStringLiteral("Record not found or changed by another user.");
        const QStringList none;
        const QString confirm = QStringLiteral("Confirm: Delete record?");

        QTest::newRow("edit, other changes it, post")
            << false << "cell:0,1 nav:Edit type:42" << "set:1:temp_hi=99" << "nav:Post" << QStringList{changed}
            << "edit 42" << "UPDATE teszt SET temp_hi = 99 WHERE ssz = 1";
        QTest::newRow("edit, other deletes it, post")
            << false << "cell:0,1 nav:Edit type:42" << "delete:1" << "nav:Post" << QStringList{changed} << "edit 42"
            << "DELETE FROM teszt WHERE ssz = 1";
        QTest::newRow("edit, other deletes it, move away")
            << false << "cell:0,1 nav:Edit type:42" << "delete:1" << "key:Down" << QStringList{changed} << "edit 42"
            << "DELETE FROM teszt WHERE ssz = 1";
        QTest::newRow("edit, other changes the same column, post")
            << false << "cell:0,1 nav:Edit type:42" << "set:1:temp_lo=5" << "nav:Post" << QStringList{changed}
            << "edit 42" << "UPDATE teszt SET temp_lo = 5 WHERE ssz = 1";
        // Edit reads the row again by its identity: a row changed since it was shown is refused
        // (Refresh shows the other session's version), never edited over it.
        QTest::newRow("other changes it before the edit")
            << false << "cell:0,1" << "set:1:temp_hi=99" << "nav:Edit type:42 nav:Post" << QStringList{gone} << "browse 3"
            << "UPDATE teszt SET temp_hi = 99 WHERE ssz = 1";
        QTest::newRow("other deletes it before the edit")
            << false << "cell:0,1" << "delete:1" << "nav:Edit" << QStringList{gone} << "browse 3"
            << "DELETE FROM teszt WHERE ssz = 1";
        QTest::newRow("other changes another row: no conflict")
            << false << "cell:0,1 nav:Edit type:42" << "set:2:temp_lo=8" << "nav:Post" << none << "browse 42"
            << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1; UPDATE teszt SET temp_lo = 8 WHERE ssz = 2";
        // A deletion names the row as it was read: a row changed meanwhile is not deleted, and
        // one already deleted counts as deleted; either way the other session's work stands,
        // and the rows read again show the changed row (the window's select has no ORDER BY:
        // the server now returns the new version last, so the first row is the next one).
        QTest::newRow("delete, other changed it")
            << false << "cell:0,0" << "set:1:temp_hi=99" << "answer:OK nav:Delete" << QStringList{confirm} << "browse -2"
            << "UPDATE teszt SET temp_hi = 99 WHERE ssz = 1";
        QTest::newRow("delete, other deleted it")
            << false << "cell:0,0" << "delete:1" << "answer:OK nav:Delete" << QStringList{confirm} << "browse -2"
            << "DELETE FROM teszt WHERE ssz = 1";
        QTest::newRow("twins: edit the first, other deletes the second")
            << true << "cell:0,1 nav:Edit type:77" << "delete:7" << "nav:Post" << none << "browse 77"
            << "UPDATE teszt SET temp_lo = 77 WHERE ssz = 1; DELETE FROM teszt WHERE ssz = 7";
        QTest::newRow("twins: edit the second, other changes the first")
            << true << "cell:6,1 nav:Edit type:77" << "set:1:temp_lo=55" << "nav:Post" << none << "browse 77"
            << "UPDATE teszt SET temp_lo = 55 WHERE ssz = 1; UPDATE teszt SET temp_lo = 77 WHERE ssz = 7";
        QTest::newRow("twins: both edit the first")
            << true << "cell:0,1 nav:Edit type:77" << "set:1:temp_lo=55" << "nav:Post" << QStringList{changed}
            << "edit 77" << "UPDATE teszt SET temp_lo = 55 WHERE ssz = 1";
        // The deletion reads the rows again: the other session's new version of the first row
        // now comes last, where the deleted row was.
        QTest::newRow("twins: delete the second, other changed the first")
            << true << "cell:6,0" << "set:1:temp_lo=55" << "answer:OK nav:Delete" << QStringList{confirm}
            << "browse 55" << "UPDATE teszt SET temp_lo = 55 WHERE ssz = 1; DELETE FROM teszt WHERE ssz = 7";
    }

    void sameRows()
    {
        QFETCH(bool, twins);
        QFETCH(QString, before);
        QFETCH(QString, other);
        QFETCH(QString, after);
        QFETCH(QStringList, boxes);
        QFETCH(QString, state);
        QFETCH(QString, sameAs);
        Watchdog watchdog(QTest::currentDataTag(), 120);

        const QString copyFirst = QStringLiteral("INSERT INTO teszt (city, temp_lo, temp_hi, datum)"
                                                 " SELECT city, temp_lo, temp_hi, datum FROM teszt WHERE ssz = 1");
        if (twins)
            QVERIFY(f.pg.exec(copyFirst));
        Dialogs dialogs;
        QString finalState;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            play(before, w->DBGrid1, &dialogs, w->DBNavigator);
            QVERIFY(otherSession(f.pg, other));
            play(after, w->DBGrid1, &dialogs, w->DBNavigator);
            finalState = QStringLiteral("%1 %2").arg(w->Query1->State() == DB::dsEdit ? QStringLiteral("edit") : QStringLiteral("browse"),
                                                     w->Query1->FieldByName(QStringLiteral("temp_lo"))->AsString());
        }));
        QStringList expectedBoxes;
        for (const QString& box : boxes)
            expectedBoxes << (box.startsWith(u"Confirm") ? box : Application->Title() + QStringLiteral(": ") + box);
        QCOMPARE(dialogs.texts().join(u"\n"), expectedBoxes.join(u"\n"));
        QCOMPARE(finalState, state);

        const QStringList seen = table();
        QVERIFY(f.pg.resetTable());
        if (twins)
            QVERIFY(f.pg.exec(copyFirst));
        QVERIFY(f.pg.exec(sameAs));
        QCOMPARE(seen, table());
    }
};

PGTESZT_WINDOWS_TEST_MAIN(ConcurrencyTest)
#include "ConcurrencyTest.moc"
