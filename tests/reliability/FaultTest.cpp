// The real main window, its connection and its menu while the server fails under them:
// stopped (immediate mode), every backend of vorn terminated, restarted. Each fault meets
// each window at work and each way of opening one. The first action after the fault shows
// the program's words and the engine's text in the error box and asks for no login; while the server is down, the
// next action asks for the login and shows the engine's refusal; once it is back, the next
// action asks for the login and succeeds. Nothing typed into a pending row is lost.

#include "ReliabilitySupport.h"

#include "windows/U_update.h"
#include "shell/menu.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

#include <QMessageBox>
#include <QRegularExpression>

namespace {

// What one user action led to.
struct Seen {
    QStringList boxes;    // error boxes, "title: text"
    int logins = 0;       // login dialogs shown
    QString outcome;      // what the window shows afterwards
};

// The program's words for a link that the fault broke, and the engine's text after them,
// as the error box shows them.
QString lostLinkPattern(Fault fault)
{
    switch (fault) {
    case Fault::Stop:
        return QStringLiteral("The connection to the database server was lost: "
                              "(terminating connection due to immediate shutdown command|"
                              "server closed the connection unexpectedly)");
    case Fault::Terminate:
    case Fault::Restart:
        return QStringLiteral("The connection to the database server was lost: "
                              "(terminating connection due to administrator command|"
                              "server closed the connection unexpectedly)");
    }
    return {};
}

// The engine's text for an open while the server is down (the socket is gone).
const char* const kRefusedPattern = "connection to server on socket \".*\" failed: No such file or directory";

// The state of a query and the given fields of its current row: "edit city=Budapest temp_lo=42".
QString rowOf(TQuery* query, const QStringList& fields)
{
    QString out = queryState(query);
    if (query->Active())
        for (const QString& name : fields)
            out += QStringLiteral(" %1=%2").arg(name, query->FieldByName(name)->AsString());
    return out;
}

} // namespace

class FaultTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    std::unique_ptr<LoginAnswerer> login;
    std::unique_ptr<Watchdog> watchdog;

    QStringList table()
    {
        // Without ssz: a server that stops in immediate mode skips identity values.
        return pg.rows(QStringLiteral("SELECT city, temp_lo, temp_hi FROM teszt ORDER BY ssz"));
    }

    Seen observe(const std::function<QString()>& action)
    {
        Dialogs dialogs;
        const int loginsBefore = login->count();
        Seen seen;
        seen.outcome = action();
        seen.boxes = dialogs.texts();
        seen.logins = login->count() - loginsBefore;
        for (const SeenDialog& box : dialogs.seen())
            if (box.title == Application->Title() && box.icon != QMessageBox::Critical)
                seen.boxes << QStringLiteral("(not the stop icon)");
        return seen;
    }

    static bool matches(const QStringList& boxes, const QString& pattern)
    {
        const QRegularExpression re(QStringLiteral("^%1: (%2)").arg(QRegularExpression::escape(Application->Title()), pattern));
        return boxes.size() == 1 && re.match(boxes.first()).hasMatch();
    }

    // The fault has struck; `action` is the user's next step, tried until it works:
    // first the lost link is reported (no login: nothing is retried silently); with the
    // server down, the login comes and the engine's refusal; back up, the login and success.
    void sufferAndRecover(Fault fault, const std::function<QString()>& first, const std::function<QString()>& again,
                          const QString& afterFailure, const QString& afterSuccess)
    {
        const Seen lost = observe(first);
        QVERIFY2(matches(lost.boxes, lostLinkPattern(fault)), qPrintable(lost.boxes.join(u'\n')));
        QCOMPARE(lost.logins, 0);
        QCOMPARE(lost.outcome, afterFailure);
        if (fault == Fault::Stop) {
            const Seen down = observe(again);
            QVERIFY2(matches(down.boxes, QString::fromLatin1(kRefusedPattern)), qPrintable(down.boxes.join(u'\n')));
            QCOMPARE(down.logins, 1);
            QCOMPARE(down.outcome, afterFailure);
            QVERIFY(pg.startServer());
        }
        const Seen back = observe(again);
        QCOMPARE(back.boxes, QStringList());
        QCOMPARE(back.logins, 1);
        QCOMPARE(back.outcome, afterSuccess);
        QCOMPARE(login->shown.last(), QStringLiteral("teszt|vorn|empty"));
    }

    void addFaultRows(const QStringList& cases)
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("which");
        for (Fault fault : {Fault::Stop, Fault::Terminate, Fault::Restart})
            for (const QString& which : cases)
                QTest::addRow("%s, %s", qPrintable(faultName(fault)), qPrintable(which)) << int(fault) << which;
    }

    // The list command as the user chooses it: the rows the window shows, or "no window".
    QString listCommand()
    {
        QString rows = QStringLiteral("no window");
        runMenuCommand(MenuMain->Lista1, [&](TForm* w) {
            rows = QStringLiteral("%1 rows").arg(gridAllRows(static_cast<TList*>(w)->DBGrid1).size());
        });
        return rows;
    }

    // play() with one more token: "login:cancel" makes the next login dialog cancelled.
    void act(const QString& script, TSDT1R_M* w, Dialogs* dialogs)
    {
        for (const QString& token : script.split(u' ', Qt::SkipEmptyParts)) {
            if (token == u"login:cancel")
                login->cancelNext();
            else
                play(token, w->DBGrid1, dialogs, w->DBNavigator);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        pg.useEngineConfig();
        QVERIFY(pg.resetTable());
        login = std::make_unique<LoginAnswerer>(pg.password());
        Dialogs dialogs;
        Application->CreateForm(MenuMain);   // its FormCreate opens the connection: one login
        MenuMain->Show();
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(login->shown, QStringList{QStringLiteral("teszt|vorn|empty")});
        QVERIFY(MenuMain->Test_database->Connected());
    }

    void init()
    {
        watchdog = std::make_unique<Watchdog>(QTest::currentTestFunction(), 200);
        QVERIFY(pg.resetTable());
        // Every case starts from a working connection (a case before may have left it closed).
        QVERIFY(Application->Protect([] { MenuMain->Test_database->Open(); }));
    }

    void cleanup()
    {
        if (!pg.isServerRunning())
            QVERIFY(pg.startServer());
        watchdog.reset();
    }

    // A fault while a window is at work; the window's next action meets it.
    void faultWhileWorking_data()
    {
        addFaultRows({QStringLiteral("list, scrolled to the end"), QStringLiteral("record, pending edit posted"),
                      QStringLiteral("record, pending new row posted"), QStringLiteral("update 1 record"),
                      QStringLiteral("update all")});
    }

    void faultWhileWorking()
    {
        QFETCH(int, fault);
        QFETCH(QString, which);
        const Fault f = Fault(fault);
        QStringList expected = table();

        if (which.startsWith(u"list")) {
            // More rows than one read brings, so scrolling to the end asks the server.
            QVERIFY(pg.exec(QStringLiteral("INSERT INTO teszt (city) SELECT 'x' || n FROM generate_series(1, 200) n")));
            Seen lost;
            QVERIFY(runMenuCommand(MenuMain->Lista1, [&](TForm* w) {
                auto* list = static_cast<TList*>(w);
                QVERIFY(injectFault(pg, f));
                lost = observe([&] {
                    gridKey(list->DBGrid1, Qt::Key_End, Qt::ControlModifier);
                    return queryState(list->Query1);
                });
            }));
            QVERIFY2(matches(lost.boxes, lostLinkPattern(f)), qPrintable(lost.boxes.join(u'\n')));
            QCOMPARE(lost.logins, 0);
            QCOMPARE(lost.outcome, QStringLiteral("closed"));
            // The window can only be closed; the command again is the next action.
            if (f == Fault::Stop) {
                const Seen down = observe([&] { return listCommand(); });
                QVERIFY(matches(down.boxes, QString::fromLatin1(kRefusedPattern)));
                QCOMPARE(down.logins, 1);
                QCOMPARE(down.outcome, QStringLiteral("no window"));
                QVERIFY(pg.startServer());
            }
            const Seen back = observe([&] { return listCommand(); });
            QCOMPARE(back.boxes, QStringList());
            QCOMPARE(back.logins, 1);
            QCOMPARE(back.outcome, QStringLiteral("206 rows"));
            return;
        }

        if (which.startsWith(u"record")) {
            const bool edit = which.contains(u"edit");
            const QStringList fields{QStringLiteral("city"), QStringLiteral("temp_lo")};
            QVERIFY(runMenuCommand(MenuMain->Stdmanipulation, [&](TForm* w) {
                auto* win = static_cast<TSDT1R_M*>(w);
                Dialogs none;
                play(edit ? QStringLiteral("cell:0,1 nav:Edit type:42") : QStringLiteral("cell:2,0 key:Insert type:Eger key:Tab type:6"),
                     win->DBGrid1, &none, win->DBNavigator);
                QCOMPARE(none.count(), 0);
                QVERIFY(injectFault(pg, f));
                const auto post = [&] {
                    play(QStringLiteral("nav:Post"), win->DBGrid1, &none, win->DBNavigator);
                    return rowOf(win->Query1, fields);
                };
                sufferAndRecover(f, post, post,
                                 edit ? QStringLiteral("edit city=Budapest temp_lo=42") : QStringLiteral("insert city=Eger temp_lo=6"),
                                 edit ? QStringLiteral("browse city=Budapest temp_lo=42") : QStringLiteral("browse city=Eger temp_lo=6"));
            }));
            if (edit)
                expected[0] = QStringLiteral("Budapest|42|11");
            else
                expected << QStringLiteral("Eger|6|");
            QCOMPARE(table(), expected);
            return;
        }

        // The two update windows: the select, then the fault, then the update button.
        const bool one = which == u"update 1 record";
        if (!one)
            QVERIFY(pg.exec(QStringLiteral("DELETE FROM teszt WHERE ssz <> 5")));   // one row passes the one-row rule
        QVERIFY(runMenuCommand(one ? MenuMain->Mindenadattrlse1 : MenuMain->Tbszrsrrls1, [&](TForm* w) {
            TQuery* query = one ? static_cast<TDATAUpdate*>(w)->UpdateQuery : static_cast<Tn_Update*>(w)->Query1;
            TButton* update = one ? static_cast<TDATAUpdate*>(w)->Button1 : static_cast<Tn_Update*>(w)->Button2;
            clickButton(w, one ? "BitBtn1" : "Button1");
            const QStringList fields{QStringLiteral("city"), QStringLiteral("temp_lo"), QStringLiteral("temp_hi")};
            QCOMPARE(rowOf(query, fields), QStringLiteral("browse city=Pozsony temp_lo=1 temp_hi=9"));
            QVERIFY(injectFault(pg, f));
            const auto press = [&] {
                clickButton(w, update->objectName().toLatin1().constData());
                return rowOf(query, fields) + (update->isEnabled() ? QStringLiteral(", update on") : QStringLiteral(", update off"));
            };
            sufferAndRecover(f, press, press, QStringLiteral("closed, update on"),
                             QStringLiteral("browse city=Pozsony temp_lo=-100 temp_hi=100, update off"));
        }));
        if (one)
            expected[4] = QStringLiteral("Pozsony|-100|100");
        else
            expected = QStringList{QStringLiteral("Pozsony|-100|100")};
        QCOMPARE(table(), expected);
    }

    // The link is lost while the user types a row in the record maintenance window: the post
    // fails and the row stays pending. What the user does next decides its fate; nothing is
    // written or dropped that the user did not ask for, and the login comes exactly once,
    // with the first step that needs the server.
    void lostLinkWithPendingRow_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QStringList>("boxes");      // beyond the first failed post
        QTest::addColumn<int>("logins");
        QTest::addColumn<QString>("sameAs");         // SQL giving the table expected; "" for unchanged
        QTest::addColumn<QString>("state");          // of the query before the window closes
        const QString posted = QStringLiteral("UPDATE teszt SET temp_lo = 42 WHERE ssz = 1");
        const QStringList none;
        QTest::newRow("post again") << "nav:Post" << none << 1 << posted << "browse city=Budapest temp_lo=42";
        // The rows are read again after the lost link, in the server's order: where Down lands is the server's.
        QTest::newRow("move down: posts") << "key:Down" << none << 1 << posted << "browse";
        QTest::newRow("refresh: posts") << "nav:Refresh" << none << 1 << posted << "browse city=Budapest temp_lo=42";
        QTest::newRow("login cancelled, then post")
            << "login:cancel nav:Post nav:Post" << QStringList{QStringLiteral("Cannot connect to database 'teszt'")} << 2
            << posted << "browse city=Budapest temp_lo=42";
        QTest::newRow("cancel, then edit another row") << "nav:Cancel cell:1,1 nav:Edit type:7 nav:Post" << none << 1
                                                       << "UPDATE teszt SET temp_lo = 7 WHERE ssz = 2"
                                                       << "browse city=Győr temp_lo=7";
        QTest::newRow("Esc twice, then refresh") << "key:Esc key:Esc nav:Refresh" << none << 1 << ""
                                                 << "browse city=Budapest temp_lo=3";
        QTest::newRow("delete the row being edited") << "answer:OK nav:Delete" << QStringList{QStringLiteral("Confirm: Delete record?")}
                                                     << 1 << "DELETE FROM teszt WHERE ssz = 1" << "browse city=Győr temp_lo=-2";
        QTest::newRow("close the window: dropped") << "" << none << 0 << "" << "edit city=Budapest temp_lo=42";
    }

    void lostLinkWithPendingRow()
    {
        QFETCH(QString, then);
        QFETCH(QStringList, boxes);
        QFETCH(int, logins);
        QFETCH(QString, sameAs);
        QFETCH(QString, state);
        const QStringList fields{QStringLiteral("city"), QStringLiteral("temp_lo")};

        Seen first, after;
        QVERIFY(runMenuCommand(MenuMain->Stdmanipulation, [&](TForm* w) {
            auto* win = static_cast<TSDT1R_M*>(w);
            Dialogs none;
            act(QStringLiteral("cell:0,1 nav:Edit type:42"), win, &none);
            QVERIFY(injectFault(pg, Fault::Terminate));
            first = observe([&] {
                act(QStringLiteral("nav:Post"), win, &none);
                return rowOf(win->Query1, fields);
            });
            after = observe([&] {
                act(then, win, &none);
                return rowOf(win->Query1, state.contains(u' ') ? fields : QStringList());
            });
        }));
        QVERIFY(matches(first.boxes, lostLinkPattern(Fault::Terminate)));
        QCOMPARE(first.outcome, QStringLiteral("edit city=Budapest temp_lo=42"));
        QStringList expectedBoxes;
        for (const QString& text : boxes)
            expectedBoxes << (text.startsWith(u"Confirm: ") ? text : Application->Title() + QStringLiteral(": ") + text);
        QCOMPARE(after.boxes, expectedBoxes);
        QCOMPARE(after.logins, logins);
        QCOMPARE(after.outcome, state);

        const QStringList table = this->table();
        QVERIFY(pg.resetTable());
        if (!sameAs.isEmpty())
            QVERIFY(pg.exec(sameAs));
        QCOMPARE(table, this->table());
    }

    // A fault while the connection is idle; the next action is to open a window or select.
    void faultBeforeOpening_data()
    {
        addFaultRows({QStringLiteral("list command"), QStringLiteral("record command"), QStringLiteral("select (Pozsony)"),
                      QStringLiteral("select all")});
    }

    void faultBeforeOpening()
    {
        QFETCH(int, fault);
        QFETCH(QString, which);
        const Fault f = Fault(fault);

        if (which.endsWith(u"command")) {
            const bool list = which.startsWith(u"list");
            const auto command = [&] {
                if (list)
                    return listCommand();
                QString outcome = QStringLiteral("no window");
                runMenuCommand(MenuMain->Stdmanipulation, [&](TForm* w) {
                    auto* win = static_cast<TSDT1R_M*>(w);
                    outcome = win->Query1->Active() ? QStringLiteral("%1 rows").arg(gridAllRows(win->DBGrid1).size())
                                                    : QStringLiteral("closed, navigator ") + navigatorState(win->DBNavigator);
                });
                return outcome;
            };
            QVERIFY(injectFault(pg, f));
            // A list that cannot be read never shows; the record window shows with its query closed.
            sufferAndRecover(f, command, command,
                             list ? QStringLiteral("no window") : QStringLiteral("closed, navigator 0000000000"),
                             QStringLiteral("6 rows"));
            return;
        }

        const bool one = which == u"select (Pozsony)";
        QVERIFY(runMenuCommand(one ? MenuMain->Mindenadattrlse1 : MenuMain->Tbszrsrrls1, [&](TForm* w) {
            TQuery* query = one ? static_cast<TDATAUpdate*>(w)->UpdateQuery : static_cast<Tn_Update*>(w)->Query1;
            TButton* select = one ? static_cast<TDATAUpdate*>(w)->BitBtn1 : static_cast<Tn_Update*>(w)->Button1;
            QVERIFY(injectFault(pg, f));
            const auto press = [&] {
                clickButton(w, select->objectName().toLatin1().constData());
                return queryState(query) + (select->isEnabled() ? QStringLiteral(", select on") : QStringLiteral(", select off"));
            };
            sufferAndRecover(f, press, press, QStringLiteral("closed, select on"), QStringLiteral("browse, select off"));
            QCOMPARE(gridRows(one ? static_cast<TDATAUpdate*>(w)->DBGrid1 : static_cast<Tn_Update*>(w)->DBGrid1).size(),
                     one ? 1 : 6);
        }));
    }
};

PGTESZT_WINDOWS_TEST_MAIN(FaultTest)
#include "FaultTest.moc"
