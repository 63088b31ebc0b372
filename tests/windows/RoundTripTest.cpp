// The round trips each user action waits for, counted by a proxy between the program and the
// server (tests/support/netproxy.py): on a remote server each one costs the network's round
// trip, so an action should cost one. One row per action, driven through the real windows as
// a user would; a change that adds a request to an action fails its row.
//
// What is counted runs with a delay on the proxy: a request sent behind another one, before
// its answer, is no wait of its own, and only a delay keeps the answer from coming first.
// The login counts the waits of both links together; its goal is what psql waits for to
// connect one link and run one statement: the two links at once, each set up in its first
// request.

#include "WindowsTestSupport.h"

#include "forms/TButton.h"
#include "tests/support/TestTime.h"
#include "windows/U_update.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

#include <QProcess>
#include <QPushButton>

namespace {

// The login's one-way delay: long beside the program's and the server's own work on a login
// (stretched with the tests' time scale), so that links connecting at the same time are seen
// to overlap.
int loginDelayMs() { return TestTime::limit(50); }
// The one-way delay while an action is counted.
int actionDelayMs() { return TestTime::limit(20); }

// Rows besides the demo rows: more than the list window reads for its first screen.
constexpr int kExtraRows = 2000;

} // namespace

class RoundTripTest : public QObject {
    Q_OBJECT

private:
    WindowsFixture f;

    using Script = std::function<void(TForm*, TDBGrid*, TDBNavigator*)>;

    // Runs `script` inside the test window named `window`, opened by its menu command.
    bool inWindow(const QString& window, const Script& script)
    {
        if (window == QLatin1String("list"))
            return runCommand<TList>(f.mainWindow, List, [&](TList* w) { script(w, w->DBGrid1, nullptr); });
        if (window == QLatin1String("record"))
            return runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M,
                                        [&](TSDT1R_M* w) { script(w, w->DBGrid1, w->DBNavigator); });
        if (window == QLatin1String("update1"))
            return runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate,
                                           [&](TDATAUpdate* w) { script(w, w->DBGrid1, nullptr); });
        if (window == QLatin1String("updateAll"))
            return runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) { script(w, w->DBGrid1, nullptr); });
        QTest::qFail(qPrintable(QStringLiteral("no window ") + window), __FILE__, __LINE__);
        return false;
    }

    // The user's actions: play()'s tokens, and
    //   click:NAME      click the window's button NAME
    //   screen:beyond   PageDown until the grid needs rows not read yet
    static void perform(const QString& actions, TForm* w, TDBGrid* grid, TDBNavigator* navigator, Dialogs* dialogs)
    {
        for (const QString& token : actions.split(u' ', Qt::SkipEmptyParts)) {
            if (token.startsWith(QLatin1String("click:"))) {
                auto* button = w->findChild<TButton*>(token.mid(6));
                QVERIFY2(button, qPrintable(QStringLiteral("no button ") + token.mid(6)));
                QTest::mouseClick(button->Button(), Qt::LeftButton);
            } else if (token == QLatin1String("screen:beyond")) {
                auto* query = w->findChild<TDataSet*>();
                QVERIFY(query);
                const int known = query->BufferedCount();
                for (int i = 0; i < 1000 && query->BufferedCount() == known; ++i)
                    gridKey(grid, Qt::Key_PageDown);
                QVERIFY2(query->BufferedCount() > known, "the grid never needed more rows");
            } else {
                play(token, grid, dialogs, navigator);
            }
        }
    }

    // The round trips psql waits for to connect through the proxy and run one statement.
    int psqlConnectAndOneStatement()
    {
        QProcess psql;
        QProcessEnvironment env = f.pg.psqlEnvironment();
        env.insert(QStringLiteral("PGHOST"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("PGPORT"), QString::number(f.net->port()));
        env.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("disable"));
        env.insert(QStringLiteral("PGGSSENCMODE"), QStringLiteral("disable"));
        psql.setProcessEnvironment(env);
        if (!f.net->reset())
            return -1;
        psql.start(TestCluster::psqlProgram(), {QStringLiteral("-X"), QStringLiteral("-w"), QStringLiteral("-At"),
                                                QStringLiteral("-c"), QStringLiteral("SELECT 1")});
        if (!psql.waitForFinished(TestTime::limit(20000)) || psql.exitCode() != 0) {
            qWarning("psql: %s", psql.readAllStandardError().constData());
            return -1;
        }
        return f.net->counts().serial;
    }

    // What an action sets off after its handler returned (a paint that reads, a deferred
    // step) belongs to it.
    static void settle() { QTest::qWait(100 + 8 * actionDelayMs()); }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUpThroughNetwork());
        // The program's links go through the proxy, not around it.
        QVERIFY(f.net->counts().total > 0);
    }

    void init()
    {
        QVERIFY(f.pg.resetTable());
        QVERIFY(f.pg.exec(QStringLiteral("INSERT INTO teszt (city, temp_lo, temp_hi, datum)"
                                         " SELECT 'Város ' || g, g % 30, g % 30 + 5, DATE '2000-01-01' + g"
                                         " FROM generate_series(1, %1) AS g")
                              .arg(kExtraRows)));
    }

    void roundTrips_data()
    {
        QTest::addColumn<QString>("window");    // "" for the login
        QTest::addColumn<QString>("keep");      // the rows left in the table (SQL condition)
        QTest::addColumn<bool>("known");        // the window was opened once since the login
        QTest::addColumn<QString>("before");    // actions first, not counted
        QTest::addColumn<QString>("action");    // counted; "" for opening the window
        QTest::addColumn<int>("goal");          // -1: measured
        QTest::addColumn<bool>("orNone");       // no round trip at all is as good

        QTest::newRow("login (both links)") << "" << "true" << false << "" << "" << -1 << false;
        // The table's catalog row and the server's word on the plan go in the plan's request.
        QTest::newRow("the first window after the login") << "list" << "true" << false << "" << "" << 1 << false;
        QTest::newRow("\"2. Standard manipulation\" first after the login")
            << "record" << "true" << false << "" << "" << 1 << false;
        QTest::newRow("opening \"1. Lista \"") << "list" << "true" << true << "" << "" << 1 << false;
        QTest::newRow("opening \"2. Standard manipulation\"") << "record" << "true" << true << "" << "" << 1 << false;
        // These two read nothing until their select button is pressed.
        QTest::newRow("opening \"3. Data Update 1 record\"") << "update1" << "true" << true << "" << "" << 1 << true;
        QTest::newRow("opening \"4. Data Update 'all'\"") << "updateAll" << "true" << true << "" << "" << 1 << true;
        QTest::newRow("Ctrl+End") << "list" << "true" << true << "" << "key:Ctrl+End" << 1 << false;
        QTest::newRow("Ctrl+Home") << "list" << "true" << true << "key:Ctrl+End" << "key:Ctrl+Home" << 1 << true;
        QTest::newRow("a screen beyond the rows held") << "list" << "true" << true << "" << "screen:beyond" << 1 << false;
        QTest::newRow("Edit") << "record" << "true" << true << "cell:0,1" << "nav:Edit" << 1 << false;
        QTest::newRow("the first post of an edit") << "record" << "true" << true << "cell:0,1 nav:Edit type:42" << "nav:Post"
                                                   << 1 << false;
        QTest::newRow("a later post of an edit")
            << "record" << "true" << true << "cell:0,1 nav:Edit type:42 nav:Post cell:1,1 nav:Edit type:43" << "nav:Post" << 1
            << false;
        QTest::newRow("insert") << "record" << "true" << true << "cell:2,0 nav:Insert type:Eger" << "nav:Post" << 1 << false;
        QTest::newRow("delete") << "record" << "true" << true << "cell:4,0 answer:OK" << "nav:Delete" << 1 << false;
        QTest::newRow("Refresh") << "record" << "true" << true << "cell:3,0" << "nav:Refresh" << 1 << false;
        QTest::newRow("\"3. Data Update 1 record\": select") << "update1" << "true" << true << "" << "click:BitBtn1" << 1
                                                             << false;
        // The change's request reads the rows again: the window shows them from its answer.
        QTest::newRow("\"3. Data Update 1 record\": update") << "update1" << "true" << true << "click:BitBtn1"
                                                             << "click:Button1" << 1 << false;
        QTest::newRow("\"4. Data Update 'all'\": select") << "updateAll" << "true" << true << "" << "click:Button1" << 1 << false;
        // "Update all" keeps its change only when it changed exactly one row.
        QTest::newRow("\"4. Data Update 'all'\": update") << "updateAll" << "city = 'Pozsony'" << true << "click:Button1"
                                                          << "click:Button2" << 1 << false;
    }

    void roundTrips()
    {
        QFETCH(QString, window);
        QFETCH(QString, keep);
        QFETCH(bool, known);
        QFETCH(QString, before);
        QFETCH(QString, action);
        QFETCH(int, goal);
        QFETCH(bool, orNone);

        QVERIFY(f.pg.exec(QStringLiteral("DELETE FROM teszt WHERE NOT (%1)").arg(keep)));
        int counted = -1;
        Dialogs dialogs;
        if (window.isEmpty()) {
            // Both links of a new login, the waits of both counted together, beside one
            // link's connection and one statement.
            f.database->Close();
            QVERIFY(f.net->setDelay(loginDelayMs()));
            goal = psqlConnectAndOneStatement();
            QVERIFY(goal > 0);
            QVERIFY(f.net->reset());
            f.database->Open();
            counted = f.net->counts().serial;
            QVERIFY(f.net->setDelay(0));
            QVERIFY(f.database->Connected());
        } else {
            // A new login: the catalog the program looked up is forgotten.
            f.database->Close();
            f.database->Open();
            QVERIFY(f.database->Connected());
            // The window opened once since the login, and the table read: the catalog the
            // program needs for it is known. (The update windows read nothing on opening.)
            if (known) {
                QVERIFY(inWindow(window, [](TForm*, TDBGrid*, TDBNavigator*) {}));
                QVERIFY(inWindow(QStringLiteral("list"), [](TForm*, TDBGrid*, TDBNavigator*) {}));
            }
            QVERIFY(f.net->setDelay(action.isEmpty() ? actionDelayMs() : 0));
            QVERIFY(f.net->reset());
            QVERIFY(inWindow(window, [&](TForm* w, TDBGrid* grid, TDBNavigator* navigator) {
                if (!action.isEmpty()) {
                    perform(before, w, grid, navigator, &dialogs);
                    settle();
                    QVERIFY(f.net->setDelay(actionDelayMs()));
                    QVERIFY(f.net->reset());
                    perform(action, w, grid, navigator, &dialogs);
                }
                settle();
                // As the user waits: requests on both links at the same time count once.
                counted = f.net->counts().serial;
            }));
            QVERIFY(f.net->setDelay(0));
        }
        // The action did what the user asked for (a failure would show its error box).
        for (const QString& text : dialogs.texts())
            QCOMPARE(text, QStringLiteral("Confirm: Delete record?"));

        qInfo("%d round trips (goal %d)", counted, goal);

        if (orNone && counted == 0)
            return;
        QCOMPARE(counted, goal);
    }
};

PGTESZT_WINDOWS_TEST_MAIN(RoundTripTest)
#include "RoundTripTest.moc"
