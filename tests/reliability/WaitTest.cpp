// Statements that wait for another session. A write or an open that waits for a lock shows
// the wait box after about a second, naming the session it waits for; Cancel (or Esc) ends it
// with the server's text in the error box and leaves the window and the table as they were;
// an answer that comes meanwhile takes the box away; no click during the wait reaches a
// window. A wait that only the program's own other link could end (another session's DDL
// queued behind a window's open result, the window's write queued behind that DDL) is ended
// within seconds with a message naming that session's statement.

#include "ReliabilitySupport.h"

#include "tests/support/OtherSession.h"
#include "windows/U_update.h"
#include "forms/TButton.h"
#include "forms/TDBGrid.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

#include <QDialog>
#include <QLabel>

namespace {

const QString cancelled = QStringLiteral("canceling statement due to user request.");

} // namespace

class WaitTest : public QObject {
    Q_OBJECT

private:
    WindowsFixture f;

    QStringList table()
    {
        return f.pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi FROM teszt ORDER BY ssz"));
    }
    QString boxText(const QString& message) { return Application->Title() + QStringLiteral(": ") + message; }

private slots:
    void initTestCase() { QVERIFY(f.setUp()); }

    void init() { QVERIFY(f.pg.resetTable()); }

    // Each window's statement waits for a lock another session holds; Cancel ends it. A click
    // on the window during the wait (before the box and while it is up) does nothing.
    void cancelWait_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("lock");     // the other session's statement, in its transaction
        QTest::addColumn<QString>("state");    // the window's state afterwards
        QTest::newRow("record window: post of an edited row")
            << "record" << "SELECT * FROM teszt WHERE ssz = 1 FOR UPDATE" << "edit 42";
        QTest::newRow("update window: Update 1 record")
            << "update" << "SELECT * FROM teszt WHERE city = 'Pozsony' FOR UPDATE" << "select off, update on";
        QTest::newRow("update-all window: Update all")
            << "updateAll" << "LOCK TABLE teszt IN SHARE MODE" << "update on";
        QTest::newRow("list window: opening")
            << "list" << "LOCK TABLE teszt IN ACCESS EXCLUSIVE MODE" << "no window";
    }

    void cancelWait()
    {
        QFETCH(QString, window);
        QFETCH(QString, lock);
        QFETCH(QString, state);
        Watchdog watchdog(QTest::currentDataTag(), 120);
        const QStringList before = table();

        OtherSession other(f.pg);
        QVERIFY(other.started());
        const int pid = other.pid();
        QVERIFY(pid > 0);
        Dialogs dialogs;
        QString finalState;
        QObject clicker;
        // A click during the wait, before the box is up: on the button or cell that started it.
        auto clickDuringWait = [&clicker](std::function<void()> click) {
            QTimer::singleShot(300, &clicker, click);
        };

        if (window == u"record") {
            runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
                play(QStringLiteral("cell:0,1 nav:Edit type:42"), w->DBGrid1, &dialogs, w->DBNavigator);
                QVERIFY(other.hold(QStringLiteral("BEGIN; %1;").arg(lock)));
                WaitBoxAnswer answer(true, [w] { clickCell(w->DBGrid1, 2, 1); });
                clickDuringWait([w] { clickCell(w->DBGrid1, 3, 1); });
                play(QStringLiteral("nav:Post"), w->DBGrid1, &dialogs, w->DBNavigator);
                QVERIFY(answer.seen.shown);
                QVERIFY2(answer.seen.text.contains(QStringLiteral("process %1").arg(pid)), qPrintable(answer.seen.text));
                finalState = QStringLiteral("%1 %2").arg(w->Query1->State() == DB::dsEdit ? QStringLiteral("edit")
                                                                                        : QStringLiteral("browse"),
                                                         w->Query1->FieldByName(QStringLiteral("temp_lo"))->AsString());
            });
        } else if (window == u"update") {
            runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
                clickButton(w, "BitBtn1");
                QVERIFY(other.hold(QStringLiteral("BEGIN; %1;").arg(lock)));
                WaitBoxAnswer answer(true, [w] { clickButton(w, "Button1"); });
                clickDuringWait([w] { clickButton(w, "Button1"); });
                clickButton(w, "Button1");
                QVERIFY(answer.seen.shown);
                QVERIFY2(answer.seen.text.contains(QStringLiteral("process %1").arg(pid)), qPrintable(answer.seen.text));
                finalState = QStringLiteral("select %1, update %2")
                                 .arg(w->BitBtn1->Enabled() ? "on" : "off", w->Button1->Enabled() ? "on" : "off");
            });
        } else if (window == u"updateAll") {
            runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) {
                clickButton(w, "Button1");
                QVERIFY(other.hold(QStringLiteral("BEGIN; %1;").arg(lock)));
                WaitBoxAnswer answer(true, [w] { clickButton(w, "Button2"); });
                clickDuringWait([w] { clickButton(w, "Button2"); });
                clickButton(w, "Button2");
                QVERIFY(answer.seen.shown);
                QVERIFY2(answer.seen.text.contains(QStringLiteral("process %1").arg(pid)), qPrintable(answer.seen.text));
                finalState = QStringLiteral("update %1").arg(w->Button2->Enabled() ? "on" : "off");
            });
        } else {
            QVERIFY(other.hold(QStringLiteral("BEGIN; %1;").arg(lock)));
            WaitBoxAnswer answer(true);
            bool shown = false;
            runCommand<TList>(f.mainWindow, List, [&](TList*) { shown = true; });
            QVERIFY(answer.seen.shown);
            QVERIFY2(answer.seen.text.contains(QStringLiteral("process %1").arg(pid)), qPrintable(answer.seen.text));
            finalState = shown ? QStringLiteral("window") : QStringLiteral("no window");
        }
        // Only the cancelled statement's error: the clicks during the wait ran nothing.
        QCOMPARE(dialogs.texts(), QStringList{boxText(cancelled)});
        QCOMPARE(finalState, state);
        other.end();
        QCOMPARE(table(), before);
    }

    // The other session lets go while the box is up: the box goes away by itself and the
    // write goes through.
    void answerMeanwhile()
    {
        Watchdog watchdog("answerMeanwhile", 120);
        OtherSession other(f.pg);
        QVERIFY(other.pid() > 0);
        Dialogs dialogs;
        bool boxGone = false;
        runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
            clickButton(w, "BitBtn1");
            QVERIFY(other.hold(QStringLiteral("BEGIN; SELECT * FROM teszt WHERE city = 'Pozsony' FOR UPDATE;")));
            WaitBoxAnswer answer(false, [&other] { other.send(QStringLiteral("ROLLBACK;")); });
            clickButton(w, "Button1");
            QVERIFY(answer.seen.shown);
            boxGone = !QApplication::activeModalWidget()
                      || QApplication::activeModalWidget()->objectName() != QLatin1String("StatementWait");
            QVERIFY(!w->Button1->Enabled());
        });
        QVERIFY(boxGone);
        QCOMPARE(dialogs.texts(), QStringList{});
        QCOMPARE(f.pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE city = 'Pozsony' AND temp_lo = -100")),
                 QStringLiteral("1"));
    }

    // Another session's DDL queues behind the window's open result; the window's write then
    // queues behind the DDL. The program ends that wait itself, names the DDL, and changes
    // nothing; once the window is closed the DDL goes through. An update window whose rows
    // are all shown lets its result go before the change: the DDL goes through first, and
    // the change after it.
    void ownResultBlocksWrite_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("shortResult");   // an update window's rows fit on its first screen
        QTest::newRow("record window: post") << "record" << false;
        QTest::newRow("record window: delete") << "recordDelete" << false;
        QTest::newRow("update window: Update 1 record") << "update" << false;
        QTest::newRow("update-all window: Update all") << "updateAll" << false;
        QTest::newRow("update window, its rows shown: Update 1 record") << "update" << true;
        QTest::newRow("update-all window, its rows shown: Update all") << "updateAll" << true;
    }

    void ownResultBlocksWrite()
    {
        QFETCH(QString, window);
        QFETCH(bool, shortResult);
        Watchdog watchdog(QTest::currentDataTag(), 120);
        if (window.startsWith(u"update")) {
            // More rows than a screen keep the window's result open on the server; "Update
            // all" succeeds on a table of one row only.
            if (!shortResult)
                QVERIFY(f.pg.exec(QStringLiteral("INSERT INTO teszt (city, temp_lo, temp_hi)"
                                                 " SELECT 'Pozsony', g, g FROM generate_series(1, 60) AS g")));
            else if (window == u"updateAll")
                QVERIFY(f.pg.exec(QStringLiteral("DELETE FROM teszt WHERE city <> 'Pozsony'")));
        }
        const QStringList before = table();
        OtherSession other(f.pg);
        QVERIFY(other.pid() > 0);
        const QString ddl = QStringLiteral("ALTER TABLE teszt ADD COLUMN note text;");
        Dialogs dialogs;
        auto queueDdl = [&] {
            other.send(ddl);
            QVERIFY(other.waitsForLock());
        };
        if (window.startsWith(u"record")) {
            runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
                queueDdl();
                if (window == u"record")
                    play(QStringLiteral("cell:0,1 nav:Edit type:42 nav:Post"), w->DBGrid1, &dialogs, w->DBNavigator);
                else
                    play(QStringLiteral("cell:0,0 answer:OK nav:Delete"), w->DBGrid1, &dialogs, w->DBNavigator);
            });
        } else if (window == u"update") {
            runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
                clickButton(w, "BitBtn1");
                queueDdl();
                clickButton(w, "Button1");
            });
        } else {
            runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) {
                clickButton(w, "Button1");
                queueDdl();
                clickButton(w, "Button2");
            });
        }
        if (shortResult) {
            QCOMPARE(dialogs.texts(), QStringList{});
            other.send(QStringLiteral("SELECT 'done';"));
            other.end();
            QCOMPARE(f.pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE temp_lo = -100 AND note IS NULL")),
                     QStringLiteral("1"));
            return;
        }
        const QStringList texts = dialogs.texts().filter(QStringLiteral("cancelled"));
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().contains(QStringLiteral("process %1").arg(other.pid()))
                     && texts.first().contains(QStringLiteral("ALTER TABLE teszt")),
                 qPrintable(texts.first()));
        // The window is closed: the DDL goes through, the rows are as they were.
        other.send(QStringLiteral("SELECT 'done';"));
        other.end();
        QCOMPARE(f.pg.value(QStringLiteral("SELECT count(*) FROM pg_attribute WHERE attrelid = 'teszt'::regclass"
                                           " AND attname = 'note'")),
                 QStringLiteral("1"));
        QCOMPARE(table(), before);
    }
};

PGTESZT_WINDOWS_TEST_MAIN(WaitTest)
#include "WaitTest.moc"
