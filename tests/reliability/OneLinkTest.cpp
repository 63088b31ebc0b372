// A role that may hold only one connection (CONNECTION LIMIT 1): the program's login gets
// its first link, the server refuses the second for the limit, and the program goes on
// with one link for statements and reading. The real main window logs in through the real
// login dialog; each window then does its work on that one link: the list read to the end
// and back, the record window's posts, new rows and deletions with reads of the same result
// after each change, both update windows under the one-row rule, its rollback included.
// A statement that waits on the one link shows the wait box and can be cancelled; another
// session's DDL never queues behind an open window.

#include "ReliabilitySupport.h"

#include "tests/support/OtherSession.h"
#include "windows/U_update.h"
#include "shell/menu.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

class OneLinkTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    std::unique_ptr<LoginAnswerer> login;
    std::unique_ptr<Watchdog> watchdog;

    bool limitConnections(int limit)
    {
        return pg.execAdmin(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT %2").arg(pg.user()).arg(limit));
    }

    // The backends of the program's user, as the superuser sees them.
    QString backends()
    {
        return pg.psql(QStringLiteral("\\pset tuples_only on\n\\pset format unaligned\n"
                                      "SELECT count(*) FROM pg_stat_activity WHERE usename = %1;")
                           .arg(TestCluster::literal(pg.user())),
                       true)
            .trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        pg.useEngineConfig();
        QVERIFY(pg.resetTable());
        QVERIFY(limitConnections(1));
        login = std::make_unique<LoginAnswerer>(pg.password());
        Dialogs dialogs;
        Application->CreateForm(MenuMain);   // its FormCreate opens the connection: one login
        MenuMain->Show();
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(login->shown, QStringList{QStringLiteral("teszt|vorn|empty")});
        QVERIFY(MenuMain->Test_database->Connected());
        QCOMPARE(backends(), QStringLiteral("1"));
    }

    void cleanupTestCase()
    {
        if (MenuMain)
            MenuMain->Test_database->Close();
        limitConnections(-1);
    }

    void init()
    {
        watchdog = std::make_unique<Watchdog>(QTest::currentTestFunction(), 200);
        // The table is made afresh by the user, who may hold one connection: the program's
        // is closed meanwhile.
        MenuMain->Test_database->Close();
        QVERIFY(pg.resetTable());
    }

    void cleanup() { watchdog.reset(); }

    // Each window's work on the one link. `script` is play()'s tokens, and "click:NAME" for a
    // button of the window; `state` is the query's state, its current city and the rows the
    // grid reads to the end afterwards; `expected` makes the table expected from the demo rows.
    void windowWorks_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("setup");      // run on the demo rows before the login
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");   // "" for the table as set up
        const QString manyRows = QStringLiteral("INSERT INTO teszt (city) SELECT 'x' || n FROM generate_series(1, 200) n");
        const QStringList none;
        const QString updateFailed = QStringLiteral("Update failed.");

        QTest::newRow("list: to the end and back")
            << "list" << manyRows << "key:Ctrl+End key:Ctrl+Home" << none << "browse Budapest, 206 rows" << "";
        QTest::newRow("record: edit, post, to the end and back, refresh")
            << "record" << manyRows << "cell:0,1 nav:Edit type:42 nav:Post key:Ctrl+End key:Ctrl+Home nav:Refresh" << none
            << "browse Győr, 206 rows" << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1";
        QTest::newRow("record: new row, to the last row and the first")
            << "record" << "" << "cell:2,0 key:Insert type:Eger key:Tab type:6 nav:Post nav:Last nav:First"
            << none << "browse Budapest, 7 rows"
            << "INSERT INTO teszt (city, temp_lo) VALUES ('Eger', 6)";
        QTest::newRow("record: delete, then to the end")
            << "record" << manyRows << "cell:0,0 answer:OK nav:Delete key:Ctrl+End" << QStringList{QStringLiteral("Confirm: Delete record?")}
            << "browse x200, 205 rows" << "DELETE FROM teszt WHERE ssz = 1";
        QTest::newRow("update 1 record")
            << "update" << "" << "click:BitBtn1 click:Button1" << none << "browse Pozsony, 1 rows"
            << "UPDATE teszt SET temp_lo = -100, temp_hi = 100 WHERE city = 'Pozsony'";
        QTest::newRow("update 1 record, two rows hit: rolled back")
            << "update" << "INSERT INTO teszt (city, temp_lo) VALUES ('Pozsony', 8)" << "click:BitBtn1 click:Button1"
            << QStringList{updateFailed} << "browse Pozsony, 2 rows" << "";
        QTest::newRow("update all, one row")
            << "updateAll" << "DELETE FROM teszt WHERE ssz <> 5" << "click:Button1 click:Button2" << none
            << "browse Pozsony, 1 rows" << "UPDATE teszt SET temp_lo = -100, temp_hi = 100";
        QTest::newRow("update all, six rows hit: rolled back")
            << "updateAll" << "" << "click:Button1 click:Button2" << QStringList{updateFailed} << "browse Budapest, 6 rows"
            << "";
    }

    void windowWorks()
    {
        QFETCH(QString, window);
        QFETCH(QString, setup);
        QFETCH(QString, script);
        QFETCH(QStringList, boxes);
        QFETCH(QString, state);
        QFETCH(QString, expected);
        if (!setup.isEmpty())
            QVERIFY(pg.exec(setup));
        const int loginsBefore = login->count();
        QVERIFY(Application->Protect([] { MenuMain->Test_database->Open(); }));
        QCOMPARE(login->count(), loginsBefore + 1);
        QCOMPARE(backends(), QStringLiteral("1"));

        Dialogs dialogs;
        const QString seen = runWindow(window, {script, {}, {}}, dialogs, [](TQuery* query) {
            return queryState(query)
                   + (query->Active() ? u' ' + query->FieldByName(QStringLiteral("city"))->AsString() : QString());
        });
        QCOMPARE(dialogs.texts(), titledBoxes(boxes));
        QCOMPARE(seen, state);

        // The program's connection closed, the user may look at the table.
        MenuMain->Test_database->Close();
        const QStringList table = tableRows(pg);
        QCOMPARE(table, expectedTable(pg, setup, expected));
    }

    // The record window's post while another session (the superuser, who is not bound by
    // the limit) works on the table: `held` runs in its open transaction before the post,
    // `done` runs to its end before the post, unless it waits for a lock more than 5 s.
    void waitsOnOneLink_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("answer");     // at the wait box: "cancel", "let go", "" (no box)
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        const QString rowLock = QStringLiteral("BEGIN; SELECT * FROM teszt WHERE ssz = 1 FOR UPDATE;");
        QTest::newRow("row lock: Esc cancels the post")
            << rowLock << "" << "cancel" << QStringList{QStringLiteral("canceling statement due to user request.")}
            << "edit 42" << "";
        QTest::newRow("row lock let go while the box is up")
            << rowLock << "" << "let go" << QStringList() << "browse 42" << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1";
        QTest::newRow("DDL while the window is open: not held up")
            << "" << "ALTER TABLE teszt ADD COLUMN note text" << "" << QStringList() << "browse 42"
            << "ALTER TABLE teszt ADD COLUMN note text; UPDATE teszt SET temp_lo = 42 WHERE ssz = 1";
    }

    void waitsOnOneLink()
    {
        QFETCH(QString, held);
        QFETCH(QString, done);
        QFETCH(QString, answer);
        QFETCH(QStringList, boxes);
        QFETCH(QString, state);
        QFETCH(QString, expected);
        QVERIFY(Application->Protect([] { MenuMain->Test_database->Open(); }));
        QCOMPARE(backends(), QStringLiteral("1"));
        OtherSession other(pg, true);
        QVERIFY(other.pid() > 0);
        Dialogs dialogs;
        bool boxShown = false;
        QString seen;
        QVERIFY(runMenuCommand(MenuMain->Stdmanipulation, [&](TForm* w) {
            auto* window = static_cast<TSDT1R_M*>(w);
            play(QStringLiteral("cell:0,1 nav:Edit type:42"), window->DBGrid1, &dialogs, window->DBNavigator);
            if (!done.isEmpty())
                QVERIFY(pg.execAdmin(QStringLiteral("SET lock_timeout = '5s'; ") + done));
            if (!held.isEmpty())
                QVERIFY(other.hold(held));
            WaitBoxAnswer waitBox(answer == u"cancel", [&] {
                if (answer == u"let go")
                    other.send(QStringLiteral("ROLLBACK;"));
            });
            play(QStringLiteral("nav:Post"), window->DBGrid1, &dialogs, window->DBNavigator);
            boxShown = waitBox.seen.shown;
            seen = QStringLiteral("%1 %2").arg(window->Query1->State() == DB::dsEdit ? QStringLiteral("edit")
                                                                                     : QStringLiteral("browse"),
                                               window->Query1->FieldByName(QStringLiteral("temp_lo"))->AsString());
        }));
        other.end();
        QCOMPARE(boxShown, !answer.isEmpty());
        QCOMPARE(dialogs.texts(), titledBoxes(boxes));
        QCOMPARE(seen, state);

        MenuMain->Test_database->Close();
        const QStringList table = tableRows(pg);
        QCOMPARE(table, expectedTable(pg, {}, expected));
    }
};

PGTESZT_WINDOWS_TEST_MAIN(OneLinkTest)
#include "OneLinkTest.moc"
