// The program where users deploy PostgreSQL: directly, behind pgbouncer (Debian's package,
// with the settings it comes with) in session and in transaction pooling, on a read-only
// streaming standby, and across a failover to a promoted standby. The real main window logs
// in through the real login dialog; each window then does its work as it does directly.
// In transaction pooling another client shares the pool, which hands out its server
// connections in turn, so the program's transactions meet other server connections. On the
// standby reading works and every change is refused in plain words, nothing pending lost.
// After a failover the user is told the connection was lost, and one login later the next
// action reaches the new primary with everything posted before.

#include "ReliabilitySupport.h"

#include "tests/support/DeploymentServer.h"
#include "tests/support/OtherSession.h"
#include "tests/support/TestTime.h"
#include "db/TSession.h"
#include "windows/U_update.h"
#include "shell/menu.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

#include <QFile>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

namespace {

// The query's state and its current row: the city, temp_lo, and the date as the program holds it
// (a date only when the link reads dates in the ISO style it set up).
QString rowState(TQuery* query)
{
    QString seen = queryState(query);
    if (!query->Active())
        return seen;
    seen += u' ' + query->FieldByName(QStringLiteral("city"))->AsString();
    const QVariant low = query->FieldByName(QStringLiteral("temp_lo"))->Value();
    seen += u' ' + (low.isNull() ? QStringLiteral("null") : low.toString());
    if (TField* datum = query->FindField(QStringLiteral("datum"))) {
        const QVariant value = datum->Value();
        seen += u' ' + (value.isNull()                        ? QStringLiteral("null")
                        : value.typeId() == QMetaType::QDate ? value.toDate().toString(Qt::ISODate)
                                                             : QStringLiteral("not a date: ") + value.toString());
    }
    return seen;
}

// The text of a change refused by a standby: the program's words, then the server's.
const QString kStandbyRefusal = QStringLiteral(
    "The server accepts no changes because it is a read-only standby: cannot execute [A-Z]+ in a read-only transaction\\.");

} // namespace

class DeploymentTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    QTemporaryDir m_dir;
    std::unique_ptr<LoginAnswerer> login;
    std::unique_ptr<Watchdog> watchdog;
    std::map<QString, std::unique_ptr<DeploymentServer>> m_servers;
    QString m_deployment;

    // The server behind a deployment's name, set up the first time it is named.
    DeploymentServer* server(const QString& deployment)
    {
        std::unique_ptr<DeploymentServer>& server = m_servers[deployment];
        if (!server) {
            const QString dir = m_dir.filePath(QString(deployment).replace(u' ', u'-'));
            if (deployment == u"standby")
                server = DeploymentServer::standby(pg, dir);
            else if (deployment.endsWith(u"pooler"))
                server = DeploymentServer::pooler(pg, dir, deployment.section(u' ', 0, 0), 3);
        }
        return server.get();
    }

    // The engine reads its aliases when it starts: a new deployment ends the session (and
    // with it the engine) and points the aliases at the deployment's.
    bool use(const QString& deployment, const QString& engineConfig)
    {
        if (deployment != m_deployment) {
            Session().Close();
            qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(engineConfig));
            m_deployment = deployment;
        }
        return true;
    }

    bool use(const QString& deployment)
    {
        if (deployment == u"direct")
            return use(deployment, pg.engineConfig());
        DeploymentServer* through = server(deployment);
        return through && use(deployment, through->server().engineConfig());
    }

    static bool boxesMatch(const QStringList& boxes, const QStringList& patterns)
    {
        if (boxes.size() != patterns.size())
            return false;
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            if (!QRegularExpression(QStringLiteral("^(") + patterns[i] + QStringLiteral(")$")).match(boxes[i]).hasMatch())
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(m_dir.isValid());
        QVERIFY(pg.resetTable());
        QVERIFY(use(QStringLiteral("direct")));
        login = std::make_unique<LoginAnswerer>(pg.password());
        Dialogs dialogs;
        Application->CreateForm(MenuMain);   // its FormCreate opens the connection: one login
        MenuMain->Show();
        QCOMPARE(dialogs.texts(), QStringList());
        QVERIFY(MenuMain->Test_database->Connected());
    }

    void cleanupTestCase()
    {
        Session().Close();
        m_servers.clear();
        if (!pg.isServerRunning())
            pg.startServer();
    }

    void init()
    {
        watchdog = std::make_unique<Watchdog>(QTest::currentTestFunction(), 240);
        MenuMain->Test_database->Close();
        QVERIFY(pg.resetTable());
    }

    void cleanup() { watchdog.reset(); }

    // Each window's work through each deployment. `state` is the query's state, its current
    // row and the rows the grid reads to the end afterwards; `expected` makes the table
    // expected from the demo rows ("" for the table as set up).
    void windowsWork_data()
    {
        QTest::addColumn<QString>("deployment");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("setup");      // run on the demo rows before the login
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("boxes");  // patterns of the boxes' texts
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        const QString manyRows = QStringLiteral("INSERT INTO teszt (city, datum) SELECT 'x' || n, DATE '2025-01-01' + n "
                                                "FROM generate_series(1, 200) n");
        const QStringList none;
        const QString confirm = QStringLiteral("Confirm: Delete record?");
        const QString updateFailed = QStringLiteral("Update failed\\.");

        for (const char* deployment : {"direct", "session pooler", "transaction pooler"}) {
            auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s: %s", deployment, name) << QString::fromLatin1(deployment); };
            row("list, to the end and back")
                << "list" << manyRows << "key:Ctrl+End key:Ctrl+Home" << none << "browse Budapest 3 2024-03-01, 206 rows" << "";
            row("record: edit, post, to the end and back, refresh")
                << "record" << manyRows << "cell:0,1 nav:Edit type:42 nav:Post key:Ctrl+End key:Ctrl+Home nav:Refresh"
                << none << "browse Győr -2 2024-03-02, 206 rows" << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1";
            row("record: new row, to the last row and the first")
                << "record" << "" << "cell:2,0 key:Insert type:Eger key:Tab type:6 nav:Post nav:Last nav:First"
                << none << "browse Budapest 3 2024-03-01, 7 rows" << "INSERT INTO teszt (city, temp_lo) VALUES ('Eger', 6)";
            row("record: delete, then to the end")
                << "record" << manyRows << "cell:0,0 answer:OK nav:Delete key:Ctrl+End" << QStringList{confirm}
                << "browse x200 null 2025-07-20, 205 rows" << "DELETE FROM teszt WHERE ssz = 1";
            row("update 1 record")
                << "update" << "" << "click:BitBtn1 click:Button1" << none << "browse Pozsony -100, 1 rows"
                << "UPDATE teszt SET temp_lo = -100, temp_hi = 100 WHERE city = 'Pozsony'";
            row("update 1 record, two rows hit: rolled back")
                << "update" << "INSERT INTO teszt (city, temp_lo) VALUES ('Pozsony', 8)" << "click:BitBtn1 click:Button1"
                << QStringList{updateFailed} << "browse Pozsony 1, 2 rows" << "";
            row("update all, one row")
                << "updateAll" << "DELETE FROM teszt WHERE ssz <> 5" << "click:Button1 click:Button2" << none
                << "browse Pozsony -100 2024-03-03, 1 rows" << "UPDATE teszt SET temp_lo = -100, temp_hi = 100";
        }

        // A standby reads, and refuses each change in plain words; what was typed stays.
        auto standby = [&](const char* name) -> QTestData& { return QTest::addRow("standby: %s", name) << QStringLiteral("standby"); };
        standby("list, to the end and back")
            << "list" << manyRows << "key:Ctrl+End key:Ctrl+Home" << none << "browse Budapest 3 2024-03-01, 206 rows" << "";
        standby("record: edit, post")
            << "record" << "" << "cell:0,1 nav:Edit type:42 nav:Post" << QStringList{kStandbyRefusal}
            << "edit Budapest 42 2024-03-01, 6 rows" << "";
        standby("record: new row, post")
            << "record" << "" << "cell:2,0 key:Insert type:Eger key:Tab type:6 nav:Post" << QStringList{kStandbyRefusal}
            << "insert Eger 6 null, 7 rows" << "";
        standby("record: delete")
            << "record" << "" << "cell:0,0 answer:OK nav:Delete" << QStringList{confirm, kStandbyRefusal}
            << "browse Budapest 3 2024-03-01, 6 rows" << "";
        standby("update 1 record")
            << "update" << "" << "click:BitBtn1 click:Button1" << QStringList{kStandbyRefusal} << "browse Pozsony 1, 1 rows" << "";
        standby("update all")
            << "updateAll" << "DELETE FROM teszt WHERE ssz <> 5" << "click:Button1 click:Button2"
            << QStringList{kStandbyRefusal} << "browse Pozsony 1 2024-03-03, 1 rows" << "";
    }

    void windowsWork()
    {
        QFETCH(QString, deployment);
        QFETCH(QString, window);
        QFETCH(QString, setup);
        QFETCH(QString, script);
        QFETCH(QStringList, boxes);
        QFETCH(QString, state);
        QFETCH(QString, expected);
        if (!setup.isEmpty())
            QVERIFY(pg.exec(setup));
        QVERIFY(use(deployment));
        DeploymentServer* through = deployment == u"direct" ? nullptr : server(deployment);
        if (deployment == u"standby")
            QVERIFY(through->caughtUp(pg));
        const int loginsBefore = login->count();
        Dialogs loginBoxes;
        QVERIFY(Application->Protect([] { MenuMain->Test_database->Open(); }));
        QCOMPARE(loginBoxes.texts(), QStringList());
        QCOMPARE(login->count(), loginsBefore + 1);

        // In transaction pooling another client shares the pool between the user's steps.
        std::unique_ptr<OtherSession> other;
        if (deployment == u"transaction pooler") {
            other = std::make_unique<OtherSession>(through->server());
            QVERIFY(other->started());
        }
        Dialogs dialogs;
        const auto between = [&] {
            if (other)
                other->send(QStringLiteral("SELECT count(*) FROM teszt;"));
        };
        const QString seen = runWindow(window, {script, between, {}}, dialogs, rowState);
        if (other)
            other->end();
        const QStringList patterns = titledBoxes(boxes, true);
        QVERIFY2(boxesMatch(dialogs.texts(), patterns),
                 qPrintable(QStringLiteral("boxes:\n%1\nexpected:\n%2").arg(dialogs.texts().join(u'\n'), patterns.join(u'\n'))));
        QCOMPARE(seen, state);

        MenuMain->Test_database->Close();
        const QStringList table = tableRows(pg);
        QCOMPARE(table, expectedTable(pg, setup, expected));
    }

    // The administrator's limit for a session idle in a transaction (for the role; the
    // program sets none of its own). A window open while the user is idle past it keeps its
    // rows, and reading on reads afresh from where the user is: no error box, no new login,
    // a post stored once. On one link (the role may hold one connection) no transaction is
    // kept between statements, so the limit never meets one.
    void administratorsIdleLimit_data()
    {
        QTest::addColumn<bool>("oneLink");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("script");     // "idle": the user away past the limit
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");   // run on the table with the 200 rows more
        for (const bool oneLink : {false, true}) {
            auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", oneLink ? "one link" : "two links", name) << oneLink;
            };
            // The record window's select has no ORDER BY: a result read afresh after the rest
            // shows the row written where the server stored it, last. One link has no rest:
            // its result is the one read before.
            const QString writtenLast = oneLink ? QStringLiteral("browse x200 null 2025-07-20, 206 rows")
                                                : QStringLiteral("browse Budapest 42 2024-03-01, 206 rows");
            const QString insertedLast = oneLink ? QStringLiteral("browse x200 null 2025-07-20, 207 rows")
                                                 : QStringLiteral("browse Eger 6 null, 207 rows");
            row("list: to the end")
                << "list" << "idle key:Ctrl+End" << "browse Debrecen 0 null, 206 rows" << "";
            row("record: idle while editing, post, to the end")
                << "record" << "cell:0,1 nav:Edit type:42 idle nav:Post idle key:Ctrl+End"
                << writtenLast << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1";
            row("record: new row, post, to the end")
                << "record" << "cell:2,0 key:Insert type:Eger key:Tab type:6 idle nav:Post idle key:Ctrl+End"
                << insertedLast << "INSERT INTO teszt (city, temp_lo) VALUES ('Eger', 6)";
            if (oneLink)   // one link keeps no transaction between statements in any window
                continue;
            row("list: to the end, idle, to the start, idle, to the end")
                << "list" << "key:Ctrl+End idle key:Ctrl+Home idle key:Ctrl+End" << "browse Debrecen 0 null, 206 rows" << "";
            row("record: idle, edit, post, to the end")
                << "record" << "cell:0,1 idle nav:Edit type:42 nav:Post idle key:Ctrl+End"
                << writtenLast << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1";
            row("record: refresh")
                << "record" << "key:Ctrl+End idle nav:Refresh" << "browse x200 null 2025-07-20, 206 rows" << "";
            row("update 1 record")
                << "update" << "click:BitBtn1 idle click:Button1" << "browse Pozsony -100, 1 rows"
                << "UPDATE teszt SET temp_lo = -100, temp_hi = 100 WHERE city = 'Pozsony'";
        }
    }

    void administratorsIdleLimit()
    {
        QFETCH(bool, oneLink);
        QFETCH(QString, window);
        QFETCH(QString, script);
        QFETCH(QString, state);
        QFETCH(QString, expected);
        const QString manyRows = QStringLiteral("INSERT INTO teszt (city, datum) SELECT 'x' || n, DATE '2025-01-01' + n "
                                                "FROM generate_series(1, 200) n");
        QVERIFY(pg.exec(manyRows));
        QVERIFY(pg.execAdmin(QStringLiteral("ALTER ROLE vorn SET idle_in_transaction_session_timeout = '1s'")));
        if (oneLink) {
            // The poolers' server connections are sessions of vorn too: gone first.
            m_servers.clear();
            QVERIFY(pg.execAdmin(QStringLiteral(
                "DO $$ BEGIN FOR i IN 1..100 LOOP EXIT WHEN NOT EXISTS (SELECT FROM pg_stat_activity WHERE usename = 'vorn'); "
                "PERFORM pg_sleep(0.1); PERFORM pg_stat_clear_snapshot(); END LOOP; END $$; ALTER ROLE vorn CONNECTION LIMIT 1")));
        }
        const auto reset = qScopeGuard([&] {
            pg.execAdmin(QStringLiteral("ALTER ROLE vorn RESET idle_in_transaction_session_timeout; "
                                        "ALTER ROLE vorn CONNECTION LIMIT -1"));
        });
        QVERIFY(use(QStringLiteral("direct")));
        const int loginsBefore = login->count();
        Dialogs dialogs;
        QVERIFY(Application->Protect([] { MenuMain->Test_database->Open(); }));
        QCOMPARE(login->count(), loginsBefore + 1);

        const QString seen = runWindow(window, {script, {}, {}}, dialogs, rowState);
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(seen, state);
        QCOMPARE(login->count(), loginsBefore + 1);

        MenuMain->Test_database->Close();
        const QStringList table = tableRows(pg);
        QCOMPARE(table, expectedTable(pg, manyRows, expected));
    }

    // The administrator's other limits, for the role. A statement the server stops at its
    // statement_timeout (here a post or an update waiting for another session's row lock) is
    // told apart from the user's Cancel and loses nothing: the row stays pending, the update
    // can be pressed again. A session ended by idle_session_timeout is a lost link: the
    // program's message, then one login with the next action, which goes through.
    void serverLimits_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("script");   // "hold": another session locks Pozsony's and Budapest's rows; "release"
        QTest::addColumn<QStringList>("boxes");   // patterns
        QTest::addColumn<int>("logins");          // after the one that opened the connection
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        const QString stopped = QStringLiteral(
            "The statement took longer than the server allows one statement and was stopped, nothing of it kept "
            "\\(statement_timeout = 500ms\\): canceling statement due to statement timeout\\.");
        const QString lost = QStringLiteral(
            "The connection to the database server was lost: terminating connection due to idle-session timeout\\.");
        const QString timeout = QStringLiteral("statement_timeout = '500ms'");
        QTest::newRow("statement_timeout: post an edit")
            << timeout << "record" << "cell:0,1 nav:Edit type:42 hold nav:Post release nav:Post" << QStringList{stopped} << 0
            << "browse Budapest 42 2024-03-01, 6 rows" << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1";
        QTest::newRow("statement_timeout: post a new row into a locked table")
            << timeout << "record" << "cell:2,0 key:Insert type:Eger key:Tab type:6 hold:table nav:Post release nav:Post"
            << QStringList{stopped} << 0 << "browse Eger 6 null, 7 rows"
            << "INSERT INTO teszt (city, temp_lo) VALUES ('Eger', 6)";
        QTest::newRow("statement_timeout: update 1 record")
            << timeout << "update" << "click:BitBtn1 hold click:Button1 release click:Button1" << QStringList{stopped} << 0
            << "browse Pozsony -100, 1 rows" << "UPDATE teszt SET temp_lo = -100, temp_hi = 100 WHERE city = 'Pozsony'";
        const QString idle = QStringLiteral("idle_session_timeout = '1s'");
        QTest::newRow("idle_session_timeout: post an edit")
            << idle << "record" << "cell:0,1 nav:Edit type:42 idle nav:Post nav:Post" << QStringList{lost} << 1
            << "browse Budapest 42 2024-03-01, 6 rows" << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1";
        QTest::newRow("idle_session_timeout: update 1 record")
            << idle << "update" << "click:BitBtn1 idle click:Button1 click:Button1" << QStringList{lost} << 1
            << "browse Pozsony -100, 1 rows" << "UPDATE teszt SET temp_lo = -100, temp_hi = 100 WHERE city = 'Pozsony'";
    }

    void serverLimits()
    {
        QFETCH(QString, setting);
        QFETCH(QString, window);
        QFETCH(QString, script);
        QFETCH(QStringList, boxes);
        QFETCH(int, logins);
        QFETCH(QString, state);
        QFETCH(QString, expected);
        QVERIFY(pg.execAdmin(QStringLiteral("ALTER ROLE vorn SET ") + setting));
        const auto reset = qScopeGuard([&] {
            pg.execAdmin(QStringLiteral("ALTER ROLE vorn RESET ") + setting.section(u' ', 0, 0));
        });
        QVERIFY(use(QStringLiteral("direct")));
        const int loginsBefore = login->count();
        Dialogs dialogs;
        QVERIFY(Application->Protect([] { MenuMain->Test_database->Open(); }));
        QCOMPARE(login->count(), loginsBefore + 1);

        OtherSession other(pg, true);
        QVERIFY(other.pid() > 0);
        const auto own = [&](const QString& token) {
            if (token == u"hold")
                return other.hold(QStringLiteral("BEGIN; SELECT * FROM teszt WHERE ssz IN (1, 5) FOR UPDATE;"));
            if (token == u"hold:table")
                return other.hold(QStringLiteral("BEGIN; LOCK TABLE teszt IN SHARE MODE;"));
            if (token == u"release") {
                other.send(QStringLiteral("ROLLBACK;"));
                return true;
            }
            return false;
        };
        const QString seen = runWindow(window, {script, {}, own}, dialogs, rowState);
        other.end();
        const QStringList patterns = titledBoxes(boxes, true);
        QVERIFY2(boxesMatch(dialogs.texts(), patterns),
                 qPrintable(QStringLiteral("boxes:\n%1\nexpected:\n%2").arg(dialogs.texts().join(u'\n'), patterns.join(u'\n'))));
        QCOMPARE(seen, state);
        QCOMPARE(login->count(), loginsBefore + 1 + logins);

        MenuMain->Test_database->Close();
        const QStringList table = tableRows(pg);
        QCOMPARE(table, expectedTable(pg, {}, expected));
    }

    // The primary fails over to its standby while the record window is open with a row being
    // edited: the alias lists both hosts and asks for a server that takes changes. The post
    // that meets the lost link says so in the program's words and keeps the row typed; one
    // login later the next post reaches the promoted standby, where the row posted before
    // the failover is too.
    void failover()
    {
        std::unique_ptr<DeploymentServer> standby = DeploymentServer::standby(pg, m_dir.filePath(QStringLiteral("failover")));
        QVERIFY(standby);
        TestCluster& next = standby->server();
        const QString config = m_dir.filePath(QStringLiteral("failover.ini"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[teszt]\nDRIVER = POSTGRES\nHOST = %1,%2\nPORT = %3,%4\nDATABASE = %5\n"
                                  "USER NAME = %6\nTARGET_SESSION_ATTRS = read-write\n")
                       .arg(pg.socketDir(), next.socketDir())
                       .arg(pg.port())
                       .arg(next.port())
                       .arg(pg.database(), pg.user())
                       .toUtf8());
        file.close();
        QVERIFY(use(QStringLiteral("failover"), config));
        const int loginsBefore = login->count();
        QVERIFY(Application->Protect([] { MenuMain->Test_database->Open(); }));
        QCOMPARE(login->count(), loginsBefore + 1);

        Dialogs dialogs;
        QStringList seen;
        int loginsAtLoss = -1;
        runMenuCommand(MenuMain->Stdmanipulation, [&](TForm* w) {
            auto* window = static_cast<TSDT1R_M*>(w);
            auto state = [&] {
                if (!window->Query1->Active())
                    return QStringLiteral("closed");
                return queryState(window->Query1) + u' ' + window->Query1->FieldByName(QStringLiteral("temp_lo"))->AsString();
            };
            play(QStringLiteral("cell:0,1 nav:Edit type:42 nav:Post cell:1,1 nav:Edit type:43 key:Tab"), window->DBGrid1, &dialogs,
                 window->DBNavigator);
            seen << state();
            QVERIFY(standby->caughtUp(pg));
            QVERIFY(pg.stopServer());
            QVERIFY(standby->promote());
            const int loginsBeforeLoss = login->count();
            play(QStringLiteral("nav:Post"), window->DBGrid1, &dialogs, window->DBNavigator);
            loginsAtLoss = login->count() - loginsBeforeLoss;
            seen << state();
            play(QStringLiteral("nav:Post"), window->DBGrid1, &dialogs, window->DBNavigator);
            seen << state();
        });
        QCOMPARE(seen, (QStringList{QStringLiteral("edit 43"), QStringLiteral("edit 43"), QStringLiteral("browse 43")}));
        QCOMPARE(loginsAtLoss, 0);
        QCOMPARE(login->count(), loginsBefore + 2);
        const QStringList patterns = titledBoxes({QStringLiteral(
            "The connection to the database server was lost: (terminating connection due to administrator command|"
            "server closed the connection unexpectedly)[^\\n]*(\\n.*)*")}, true);
        QVERIFY2(boxesMatch(dialogs.texts(), patterns), qPrintable(dialogs.texts().join(u'\n')));
        MenuMain->Test_database->Close();
        QCOMPARE(next.rows(QStringLiteral("SELECT city, temp_lo FROM teszt WHERE ssz <= 2 ORDER BY ssz")),
                 (QStringList{QStringLiteral("Budapest|42"), QStringLiteral("Győr|43")}));
        QVERIFY(pg.startServer());
    }
};

PGTESZT_WINDOWS_TEST_MAIN(DeploymentTest)
#include "DeploymentTest.moc"
