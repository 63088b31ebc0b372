// A network link that stalls while a statement runs (the proxy between program and server
// stops relaying, the sockets stay open, a cancel request gets nowhere either): the wait box
// shows within about a second, and Esc ends the wait within a few seconds, whatever the link
// does. The proxy relays again by itself after a while, so a program that blocks on the
// stalled link fails the test instead of hanging it; the watchdog catches anything worse.

#include "ReliabilitySupport.h"

#include "tests/support/TestTime.h"
#include "windows/U_update.h"
#include "windows/u_list.h"
#include "windows/u_std1r.h"

#include <QElapsedTimer>

namespace {

// How soon the wait box must show, and how soon after Esc the wait must be over.
int boxBound() { return TestTime::limit(3000); }
int cancelBound() { return TestTime::limit(6000); }
// The link comes back by itself after this long: beyond both bounds.
int stallMs() { return boxBound() + cancelBound() + TestTime::limit(3000); }

} // namespace

class StallTest : public QObject {
    Q_OBJECT

private:
    WindowsFixture f;

private slots:
    void initTestCase() { QVERIFY(f.setUpThroughNetwork()); }

    void init()
    {
        QVERIFY(f.net->resume());
        QVERIFY(f.pg.resetTable());
        // A link the last row closed opens again.
        if (!f.database->Connected())
            f.database->Open();
        QVERIFY(f.database->Connected());
    }

    void stalledStatement_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("update window: Update 1 record") << "update";
        QTest::newRow("record window: post of an edited row") << "record";
        QTest::newRow("list window: opening") << "list";
    }

    void stalledStatement()
    {
        QFETCH(QString, window);
        Watchdog watchdog(QTest::currentDataTag(), 120);
        Dialogs dialogs;
        QElapsedTimer clock;
        qint64 boxAt = -1;
        qint64 endedAt = -1;
        // Esc as soon as the box is up.
        auto stalledAction = [&](const std::function<void()>& action) {
            WaitBoxAnswer answer(true, [&] { boxAt = clock.elapsed(); });
            QVERIFY(f.net->stall(stallMs()));
            clock.start();
            action();
            endedAt = clock.elapsed();
        };

        if (window == u"update") {
            runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
                clickButton(w, "BitBtn1");
                stalledAction([w] { clickButton(w, "Button1"); });
            });
        } else if (window == u"record") {
            runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
                play(QStringLiteral("cell:0,1 nav:Edit type:42"), w->DBGrid1, &dialogs, w->DBNavigator);
                stalledAction([&] { play(QStringLiteral("nav:Post"), w->DBGrid1, &dialogs, w->DBNavigator); });
            });
        } else {
            stalledAction([&] { runCommand<TList>(f.mainWindow, List, [](TList*) {}); });
        }
        QVERIFY(f.net->resume());
        const QString seen = QStringLiteral("wait box after %1 ms (-1: never), the action over after %2 ms; dialogs: %3")
                                 .arg(boxAt)
                                 .arg(endedAt)
                                 .arg(dialogs.texts().join(QStringLiteral(" / ")));
        qInfo("%s", qPrintable(seen));

        // After a post of unknown outcome the rows are read again, which takes a new login
        // through the stalled link: bounded by the connection timeout (10 s) as well.
        const qint64 bound = cancelBound() + (window == u"record" ? TestTime::limit(10000) : 0);
        QVERIFY2(boxAt >= 0 && boxAt <= boxBound() && endedAt - boxAt <= bound, qPrintable(seen));
    }
};

PGTESZT_WINDOWS_TEST_MAIN(StallTest)
#include "StallTest.moc"
