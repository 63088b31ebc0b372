// The record maintenance window: its stored settings, the live query opened while the
// window is built, edits, new rows and deletions through the navigator and the grid's keys
// (each compared with what the same change in plain SQL gives), identical rows, a row
// changed meanwhile by another connection, bad input, a pending change dropped on close, a
// failed open, and a fresh start on each opening.

#include "WindowsTestSupport.h"
#include "db/ShortDate.h"

#include "forms/DBGridDelegate.h"
#include "forms/Graphics.h"
#include "windows/u_std1r.h"

#include <QDate>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>

// Drives the record window against a real PostgreSQL table and checks both what the window shows
// and what ends up stored. The interaction tests open the window through runCommand, whose
// callback gets the live window; play() turns a string of actions into clicks and keys there. What
// the callback sees is copied into locals and compared after runCommand has returned, when the
// window is gone. The table is read back through the fixture's own connection, not through the
// window's query. The fixture is shared by the whole run, so the tests depend on init() rebuilding
// the table before each of them.
class RecordWindowTest : public QObject {
    Q_OBJECT

private:
    // Set up once in initTestCase and shared by the tests: f.pg reaches the test database on a
    // connection separate from the window's, and f.mainWindow owns the windows opened here.
    WindowsFixture f;

    // Includes ssz, which the window's own query does not select, so a row that was deleted and
    // stored again under another number counts as a difference. The ordering makes two results
    // comparable line by line.
    QStringList tableRows()
    {
        return f.pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }

    // A date as the user types it: the short format of the user's locale (blanks as "_"
    // for the action list).
    static QString shortDate(int y, int m, int d)
    {
        // The action string is split at blanks, so a locale that writes 24. 12. 2024 has to pass
        // it as 24._12._2024, or the date would fall apart into three actions.
        return QLocale::system().toString(QDate(y, m, d), ShortDate::Format(QLocale::system())).replace(QLatin1Char(' '), QLatin1Char('_'));
    }

private slots:
    // Qt Test runs none of the test functions if this fails, so they may take a working database
    // and main window for granted.
    void initTestCase() { QVERIFY(f.setUp()); }

    // Qt Test calls this before each data row too, not just before each function. Tests may
    // therefore drop the table, empty it or hang a trigger on it without cleaning up.
    void init() { QVERIFY(f.pg.resetTable()); }

    void settings_data()
    {
        // Declares the columns that settings() fetches: object, setting and expected. The calls
        // below then add one data row per setting, so a wrong value is reported by itself and does
        // not hide the others.
        settingColumns();
        const auto row = settingRow;
        // Names in angle brackets are not properties: settings() has a separate branch for each of
        // them. The lists are compared element by element, so their order counts as well as their
        // content.
        row("SDT1R_M", "<published>", QStringList{"DBGrid1", "DBNavigator", "Panel1", "DataSource1", "Panel2", "Query1"});
        row("SDT1R_M", "<handlers>", QStringList{"FormCreate"});
        row("SDT1R_M", "Caption", QStringLiteral("STD (1 record) manipulation"));
        row("SDT1R_M", "Left", 201);
        row("SDT1R_M", "Top", 118);
        row("SDT1R_M", "Width", 381);
        row("SDT1R_M", "Height", 342);
        row("SDT1R_M", "ClientWidth", 381);   // no window manager (offscreen): no frame
        row("SDT1R_M", "ClientHeight", 342);
        row("SDT1R_M", "Position", QStringLiteral("poScreenCenter"));
        row("SDT1R_M", "BorderStyle", QStringLiteral("bsSizeable"));
        row("SDT1R_M", "BorderIcons", QStringLiteral("biSystemMenu|biMinimize|biMaximize"));
        row("SDT1R_M", "ParentFont", true);
        row("SDT1R_M", "Font.Name", QStringLiteral("MS Sans Serif"));
        row("SDT1R_M", "Font.Height", -11);
        row("SDT1R_M", "Font.Color", Graphics::clWindowText);
        row("SDT1R_M", "Font.Charset", Graphics::DEFAULT_CHARSET);
        row("SDT1R_M", "Font.Style", QString());
        row("SDT1R_M", "Color", Graphics::clBtnFace);
        row("SDT1R_M", "OldCreateOrder", true);
        row("SDT1R_M", "PixelsPerInch", 96);
        row("SDT1R_M", "TextHeight", 13);
        row("SDT1R_M", "ActiveControl", QStringLiteral("Panel1"));
        row("SDT1R_M", "OnCreate", QStringLiteral("FormCreate"));
        row("SDT1R_M", "OnDestroy", QString());
        row("SDT1R_M", "ShowHint", false);

        row("Panel1", "<parent>", QStringLiteral("SDT1R_M"));
        row("Panel1", "Left", 0);
        row("Panel1", "Top", 0);
        row("Panel1", "Width", 381);   // the client width: no frame offscreen
        row("Panel1", "Height", 41);
        row("Panel1", "Align", QStringLiteral("alTop"));
        row("Panel1", "Caption", QString());
        row("Panel1", "BevelOuter", QStringLiteral("bvRaised"));
        row("Panel1", "BevelInner", QStringLiteral("bvNone"));
        row("Panel1", "BevelWidth", 1);
        row("Panel1", "BorderWidth", 0);
        row("Panel1", "TabOrder", 0);

        row("DBNavigator", "<parent>", QStringLiteral("Panel1"));
        row("DBNavigator", "Left", 8);
        row("DBNavigator", "Top", 8);
        row("DBNavigator", "Width", 240);
        row("DBNavigator", "Height", 25);
        row("DBNavigator", "Align", QStringLiteral("alNone"));
        row("DBNavigator", "DataSource", QStringLiteral("DataSource1"));
        // Ten buttons in display order. The ten-digit strings from navigatorState in the later
        // tests have one digit for each of them, in this order.
        row("DBNavigator", "VisibleButtons", QStringLiteral("nbFirst|nbPrior|nbNext|nbLast|nbInsert|nbDelete|"
                                                            "nbEdit|nbPost|nbCancel|nbRefresh"));
        row("DBNavigator", "Ctl3D", false);
        row("DBNavigator", "ParentCtl3D", false);
        row("DBNavigator", "ConfirmDelete", true);
        row("DBNavigator", "ShowHint", false);
        row("DBNavigator", "TabStop", false);
        row("DBNavigator", "TabOrder", 0);

        row("Panel2", "<parent>", QStringLiteral("SDT1R_M"));
        row("Panel2", "Left", 0);
        row("Panel2", "Top", 41);
        row("Panel2", "Width", 381);
        // The client-aligned panel gets what Panel1 leaves over: 342 - 41 = 301, starting at Top
        // 41.
        row("Panel2", "Height", 301);
        row("Panel2", "Align", QStringLiteral("alClient"));
        row("Panel2", "Caption", QStringLiteral("Panel2"));
        row("Panel2", "Alignment", QStringLiteral("taCenter"));
        row("Panel2", "BevelOuter", QStringLiteral("bvRaised"));
        row("Panel2", "BevelInner", QStringLiteral("bvLowered"));
        row("Panel2", "BevelWidth", 1);
        row("Panel2", "BorderWidth", 4);
        row("Panel2", "TabOrder", 1);

        row("DBGrid1", "<parent>", QStringLiteral("Panel2"));
        // The inset is the panel's border plus its two bevels: 4 + 1 + 1 = 6 on each side. That
        // leaves 381 - 12 = 369 for the width and 301 - 12 = 289 for the height.
        row("DBGrid1", "Left", 6);
        row("DBGrid1", "Top", 6);
        row("DBGrid1", "Width", 369);
        row("DBGrid1", "Height", 289);
        row("DBGrid1", "Align", QStringLiteral("alClient"));
        row("DBGrid1", "BorderStyle", QStringLiteral("bsNone"));
        row("DBGrid1", "DataSource", QStringLiteral("DataSource1"));
        gridDefaultRows("DBGrid1");
        row("DBGrid1", "TabOrder", 0);
        row("DBGrid1", "ShowHint", false);

        row("Query1", "DatabaseName", QStringLiteral("teszt"));
        // ssz is not selected, so two rows can look the same to the window; identicalRows() builds
        // on that. There is no ORDER BY either: the cell numbers in the action strings count the
        // rows as the query delivers them, ssz 1 first after a reset.
        row("Query1", "SQL", QStringList{"Select", "  \"teszt\".\"city\",", "  \"teszt\".\"temp_lo\",",
                                         "  \"teszt\".\"temp_hi\",", "  \"teszt\".\"datum\"", "From \"teszt\""});
        row("Query1", "Active", true);   // opened by FormCreate
        row("Query1", "RequestLive", true);
        row("Query1", "ParamCheck", false);
        row("Query1", "Params", QString());
        row("Query1", "ObjectView", true);
        row("Query1", "CachedUpdates", false);
        row("Query1", "UpdateMode", QStringLiteral("upWhereAll"));
        row("Query1", "UniDirectional", false);
        row("Query1", "UpdateObject", QString());

        row("DataSource1", "DataSet", QStringLiteral("Query1"));
        // With AutoEdit off, typing into a cell does not start an edit. The action strings
        // therefore press nav:Edit first, and the "typing before Edit" case checks that text typed
        // without it is lost.
        row("DataSource1", "AutoEdit", false);
    }

    // Builds a new window for each data row and never shows it, so the values are those present
    // right after construction, including the query that FormCreate has opened. Both sides are
    // compared as QVariant because the expected values are of mixed types: numbers, strings, flags
    // and lists.
    void settings()
    {
        QFETCH(QString, object);
        QFETCH(QString, setting);
        QFETCH(QVariant, expected);

        TSDT1R_M window(f.mainWindow);
        if (setting == QLatin1String("<published>"))
            QCOMPARE(QVariant(publishedNames(&TSDT1R_M::staticMetaObject)), expected);
        else if (setting == QLatin1String("<handlers>"))
            QCOMPARE(QVariant(publishedMethods(&TSDT1R_M::staticMetaObject)), expected);
        else if (setting == QLatin1String("<parent>"))
            QCOMPARE(QVariant(window.findChild<QWidget*>(object)->parentWidget()->objectName()), expected);
        else
            QCOMPARE(settingOf(&window, object, setting), expected);
    }

    // FormCreate has opened the live query by the end of the construction; shown, the window
    // is centred, the focus is on Panel1 and Tab takes it to the grid; resizing moves the
    // panels with the window and leaves the navigator as it is.
    void opening()
    {
        // The locals start with values that the checks at the end reject wherever a skipped step
        // could otherwise pass unnoticed, such as the "<not asked>" tip.
        Dialogs dialogs;
        bool openAfterConstruction = false;
        QString navigator, titles;
        QPoint place;
        QString focusAtStart, focusAfterTab;
        QString navigatorTip = QStringLiteral("<not asked>");
        QRect gridBefore, gridAfter, navigatorAfter;
        // Results are collected here and compared later for two reasons: the window no longer
        // exists after runCommand, and a failing QVERIFY or QCOMPARE inside a lambda leaves only
        // the lambda, not the test function.
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            place = w->BoundsRect().topLeft();
            navigator = navigatorState(w->DBNavigator);
            titles = gridTitles(w->DBGrid1).join(QLatin1Char(','));
            focusAtStart = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The focus may sit on a widget inside the grid, so the question is whether the grid
            // contains the focused widget, not whether the names match.
            focusAfterTab = w->DBGrid1->isAncestorOf(QApplication::focusWidget()) ? QStringLiteral("DBGrid1")
                                                                                   : QStringLiteral("elsewhere");
            // The navigator's buttons have hints, but none shows in this window.
            QWidget* first = w->DBNavigator->ButtonAt(0);
            // Asks for the tip with a synthetic ToolTip event instead of waiting for a resting
            // mouse. Hiding comes first so that a tip left from elsewhere is not taken for the
            // button's own.
            QToolTip::hideText();
            QHelpEvent rest(QEvent::ToolTip, first->rect().center(), first->mapToGlobal(first->rect().center()));
            QApplication::sendEvent(first, &rest);
            navigatorTip = QToolTip::isVisible() ? QToolTip::text() : QString();
            gridBefore = w->DBGrid1->geometry();
            // The geometries are read straight after the resize with no event processing in
            // between, so the panels and the grid must be realigned during the resize itself.
            w->resize(w->width() + 100, w->height() + 60);
            gridAfter = w->DBGrid1->geometry();
            navigatorAfter = w->DBNavigator->geometry();
        }));
        // A second window that is never shown: an open query here proves that the opening belongs
        // to construction and does not wait for the window to appear. CanModify also tells a live
        // result from a read-only one.
        TSDT1R_M constructed(f.mainWindow);
        openAfterConstruction = constructed.Query1->Active() && constructed.Query1->CanModify();

        QVERIFY(openAfterConstruction);
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(titles, QStringLiteral("city,temp_lo,temp_hi,datum"));
        // On the first row while browsing: First and Prior off; Next, Last, Insert, Delete and
        // Edit on; Post and Cancel off because nothing is pending; Refresh on.
        QCOMPARE(navigator, QStringLiteral("0011111001"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centring replaces the stored Left 201 and Top 118. On an 800 x 600 screen the expected
        // place is (419 / 2, 258 / 2) = (209, 129) in whole pixels; a screen smaller than the
        // window gives 0 instead of a negative place.
        QCOMPARE(place, QPoint(std::max(0, (screen.width() - 381) / 2), std::max(0, (screen.height() - 342) / 2)));
        QCOMPARE(focusAtStart, QStringLiteral("Panel1"));
        QCOMPARE(focusAfterTab, QStringLiteral("DBGrid1"));
        QCOMPARE(gridBefore, QRect(6, 6, 369, 289));
        QCOMPARE(gridAfter, QRect(6, 6, 369 + 100, 289 + 60));
        QCOMPARE(navigatorAfter, QRect(8, 8, 240, 25));
        QCOMPARE(navigatorTip, QString());
    }

    // Each user change against the same change in plain SQL on a fresh table (rows in the
    // grid follow ssz 1 to 6: Budapest, Győr, Pécs, Szeged, Pozsony, Debrecen).
    void changes_data()
    {
        // The action words: cell:row,column selects a grid cell counted from 0, so cell:0,1 is
        // temp_lo of Budapest; nav: presses a navigator button; key: and type: go to the grid.
        // answer: sets the reply to a box that comes later, so it has to stand before the action
        // that raises the box, which blocks until it is answered.
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("sameAs");        // SQL giving the expected table; "" for none
        QTest::addColumn<QStringList>("dialogs");

        const QStringList none;
        // Title and text of the box joined by a colon, the form in which Dialogs::texts() returns
        // them.
        const QStringList confirm{QStringLiteral("Confirm: Delete record?")};
        QTest::newRow("edit, Post") << "cell:0,1 nav:Edit type:42 nav:Post"
                                    << "UPDATE teszt SET temp_lo = 42 WHERE ssz = 1" << none;
        // There is no Post here: leaving the row has to store the pending edit by itself.
        QTest::newRow("edit, move to another row") << "cell:1,2 nav:Edit type:-5 key:Down"
                                                   << "UPDATE teszt SET temp_hi = -5 WHERE ssz = 2" << none;
        // Tab takes the edit from column 0 to column 1 of the same row without posting, so both
        // values belong to one pending change.
        QTest::newRow("edit two cells, Tab between")
            << "cell:2,0 nav:Edit type:Bécs key:Tab type:8 nav:Post"
            << "UPDATE teszt SET city = 'Bécs', temp_lo = 8 WHERE ssz = 3" << none;
        QTest::newRow("edit a date") << QStringLiteral("cell:3,3 nav:Edit type:%1 nav:Post").arg(shortDate(2024, 12, 24))
                                     << "UPDATE teszt SET datum = DATE '2024-12-24' WHERE ssz = 4" << none;
        // An edit that changed nothing must leave the table as it was and must not stop the move
        // to the next row.
        QTest::newRow("edit unchanged, move on") << "cell:0,1 nav:Edit key:Down" << "" << none;
        QTest::newRow("edit, Cancel") << "cell:0,1 nav:Edit type:42 nav:Cancel" << "" << none;
        // The closing Down would post anything still pending, so an unchanged table shows that the
        // two Esc presses dropped the edit completely.
        QTest::newRow("edit, Esc twice") << "cell:0,1 nav:Edit type:42 key:Esc key:Esc key:Down" << "" << none;
        QTest::newRow("typing before Edit") << "cell:0,1 type:42 key:Down" << "" << none;
        // Down on the last row opens a new one. datum is never typed and must be stored just as an
        // INSERT that does not name the column stores it.
        QTest::newRow("append with Down on the last row")
            << "key:Ctrl+End key:Down type:Eger key:Tab type:6 key:Tab type:16 nav:Post"
            << "INSERT INTO teszt (city, temp_lo, temp_hi) VALUES ('Eger', 6, 16)" << none;
        QTest::newRow("Insert key, move away") << "cell:2,0 key:Insert type:Eger key:Down"
                                               << "INSERT INTO teszt (city) VALUES ('Eger')" << none;
        QTest::newRow("navigator Insert, Post empty") << "cell:2,0 nav:Insert nav:Post"
                                                      << "INSERT INTO teszt DEFAULT VALUES" << none;
        // The counterpart of the previous case: an explicit Post stores a row of defaults, while
        // moving away from a new row in which nothing was typed discards it.
        QTest::newRow("new row untouched, move away") << "cell:2,0 key:Insert key:Down" << "" << none;
        QTest::newRow("delete OK") << "cell:4,0 answer:OK nav:Delete"
                                   << "DELETE FROM teszt WHERE ssz = 5" << confirm;
        QTest::newRow("delete Cancel") << "cell:4,0 answer:Cancel nav:Delete" << "" << confirm;
        QTest::newRow("Ctrl+Delete OK") << "cell:1,0 answer:OK key:Ctrl+Delete"
                                        << "DELETE FROM teszt WHERE ssz = 2" << confirm;
        QTest::newRow("Ctrl+Delete Cancel") << "cell:1,0 answer:Cancel key:Ctrl+Delete" << "" << confirm;
        // The typed 99 must neither be posted first nor raise a box of its own: one confirmation,
        // then the row is gone.
        QTest::newRow("delete while editing") << "cell:3,1 nav:Edit type:99 answer:OK nav:Delete"
                                              << "DELETE FROM teszt WHERE ssz = 4" << confirm;
        // The confirmation appears even though the row exists only in the window; OK throws it
        // away and the table stays untouched.
        QTest::newRow("delete a new row never posted") << "cell:3,0 nav:Insert type:Eger answer:OK nav:Delete"
                                                       << "" << confirm;
    }

    // Plays the actions in the window, keeps the resulting table, then builds the expected table
    // with plain SQL and compares the two. Expected rows are never written out by hand, so
    // defaults and numbering come from the database itself.
    void changes()
    {
        QFETCH(QString, actions);
        QFETCH(QString, sameAs);
        QFETCH(QStringList, dialogs);

        Dialogs seen;
        DB::TDataSetState state = DB::dsInactive;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            // play() also gets the dialog recorder, because the answer: actions have to reach the
            // boxes that it handles.
            play(actions, w->DBGrid1, &seen, w->DBNavigator);
            state = w->Query1->State();
        }));
        QCOMPARE(seen.texts(), dialogs);
        for (const SeenDialog& box : seen.seen()) {   // the delete confirmation's look
            QCOMPARE(box.icon, int(QMessageBox::Question));
            QCOMPARE(box.buttons, (QStringList{"OK", "Cancel"}));
            QVERIFY(box.applicationModal);
        }
        // Whatever the route, no change may still be pending when the actions are done; closing
        // the window would silently drop it and the table check would then mislead.
        QCOMPARE(state, DB::dsBrowse);
        const QStringList after = tableRows();

        // The order matters: the window's result was read above, before this reset wipes it. The
        // SQL then starts from the same rows and the same numbering, so an inserted row must also
        // have got the same ssz in the window as in plain SQL.
        QVERIFY(f.pg.resetTable());
        if (!sameAs.isEmpty())
            QVERIFY(f.pg.exec(sameAs));
        QCOMPARE(after, tableRows());
    }

    // Two rows agree in all four columns: editing or deleting one touches exactly that one.
    void identicalRows_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("budapest");   // ssz|temp_lo of the Budapest rows after
        // The copy is the seventh row, so it is grid row 6. Editing it must give 7|77 and leave
        // 1|3 alone; an update that matched on the visible values would change both rows.
        QTest::newRow("edit the second") << "cell:6,1 nav:Edit type:77 nav:Post" << QStringList{"1|3", "7|77"};
        QTest::newRow("edit the first") << "cell:0,1 nav:Edit type:77 key:Down" << QStringList{"1|77", "7|3"};
        QTest::newRow("delete the second") << "cell:6,0 answer:OK nav:Delete" << QStringList{"1|3"};
        QTest::newRow("delete the first") << "cell:0,0 answer:OK key:Ctrl+Delete" << QStringList{"7|3"};
    }

    void identicalRows()
    {
        QFETCH(QString, actions);
        QFETCH(QStringList, budapest);

        // Copies the first row without naming ssz, so the copy gets the next number, 7, and
        // differs from the original in nothing that the window selects.
        QVERIFY(f.pg.exec(QStringLiteral("INSERT INTO teszt (city, temp_lo, temp_hi, datum)"
                                         " SELECT city, temp_lo, temp_hi, datum FROM teszt WHERE ssz = 1")));
        // Rows 2 to 6 with all their columns, to show afterwards that the change touched nothing
        // beyond the Budapest pair.
        const QStringList others = f.pg.rows(QStringLiteral("SELECT * FROM teszt WHERE ssz BETWEEN 2 AND 6 ORDER BY ssz"));
        Dialogs dialogs;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            play(actions, w->DBGrid1, &dialogs, w->DBNavigator);
        }));
        QCOMPARE(f.pg.rows(QStringLiteral("SELECT ssz, temp_lo FROM teszt WHERE city = 'Budapest' ORDER BY ssz")), budapest);
        QCOMPARE(f.pg.rows(QStringLiteral("SELECT * FROM teszt WHERE ssz BETWEEN 2 AND 6 ORDER BY ssz")), others);
    }

    // Another connection changes the row between the read and the post: a clear error, the
    // row stays pending with the typed value, the other change stays; then it can be cancelled.
    void changedMeanwhile()
    {
        Dialogs dialogs;
        DB::TDataSetState afterPost = DB::dsInactive, afterCancel = DB::dsInactive;
        QString pendingValue;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            play(QStringLiteral("cell:0,1 nav:Edit type:42"), w->DBGrid1, &dialogs, w->DBNavigator);
            // Changes temp_hi while the user is editing temp_lo. The post must be refused although
            // the two changes touch different columns.
            QVERIFY(f.pg.exec(QStringLiteral("UPDATE teszt SET temp_hi = 99 WHERE ssz = 1")));
            play(QStringLiteral("nav:Post"), w->DBGrid1, &dialogs, w->DBNavigator);
            afterPost = w->Query1->State();
            // Read before Cancel: the refused post must not have thrown away the 42 that the user
            // typed.
            pendingValue = w->Query1->FieldByName(QStringLiteral("temp_lo"))->AsString();
            play(QStringLiteral("nav:Cancel"), w->DBGrid1, &dialogs, w->DBNavigator);
            afterCancel = w->Query1->State();
        }));
        QCOMPARE(dialogs.count(), 1);
        QCOMPARE(dialogs.seen().first().text,
                 QStringLiteral("The record was changed or deleted by another user since it was read."));
        QCOMPARE(dialogs.seen().first().icon, int(QMessageBox::Critical));
        QCOMPARE(afterPost, DB::dsEdit);
        QCOMPARE(pendingValue, QStringLiteral("42"));
        QCOMPARE(afterCancel, DB::dsBrowse);
        // 3 is the original temp_lo, so the user's 42 was not written; 99 is the other
        // connection's temp_hi, so it was not overwritten with the old value.
        QCOMPARE(f.pg.value(QStringLiteral("SELECT temp_lo || '/' || temp_hi FROM teszt WHERE ssz = 1")),
                 QStringLiteral("3/99"));
    }

    // The table split the old way: a trigger stores each new row in a child table that
    // inherits from teszt and gives back NULL. The row is stored once and becomes the
    // current row; a row the trigger takes out of teszt is refused and stays pending.
    void oldStylePartitions_data()
    {
        // Two routes: teszt_uj inherits from teszt, so a row stored there is still found by a
        // SELECT on teszt; teszt_oldal merely has the same columns, so a row stored there has
        // vanished from teszt.
        QTest::addColumn<QString>("route");        // the table the trigger stores the row in
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QStringList>("stored");   // tableoid|city|temp_lo of the new rows
        QTest::addColumn<QString>("current");      // city|temp_lo of the current row afterwards

        const QStringList none;
        // The text before the first colon is the box title, here the application's title.
        const QString refused = QStringLiteral("Recordwindowtest: The new record was not stored: a trigger or rule of the table did not "
                                               "keep it in the table, so nothing was written.");
        QTest::newRow("Post") << "teszt_uj" << "cell:2,0 nav:Insert type:Eger key:Tab type:6 nav:Post" << none
                              << QStringList{"teszt_uj|Eger|6"} << "Eger|6";
        // After the first Post nothing is pending, so the second must not store the row again.
        QTest::newRow("Post twice") << "teszt_uj" << "cell:2,0 nav:Insert type:Eger key:Tab type:6 nav:Post nav:Post"
                                    << none << QStringList{"teszt_uj|Eger|6"} << "Eger|6";
        // The new row goes in before grid row 2, which is Pécs, so Down both posts it and lands on
        // Pécs.
        QTest::newRow("moving away") << "teszt_uj" << "cell:2,0 key:Insert type:Eger key:Tab type:6 key:Down" << none
                                     << QStringList{"teszt_uj|Eger|6"} << "Pécs|5";
        QTest::newRow("appending") << "teszt_uj" << "key:Ctrl+End key:Down type:Eger key:Tab type:6 nav:Post" << none
                                   << QStringList{"teszt_uj|Eger|6"} << "Eger|6";
        QTest::newRow("taken out of teszt") << "teszt_oldal" << "cell:2,0 nav:Insert type:Eger key:Tab type:6 nav:Post"
                                            << QStringList{refused} << QStringList{} << "Eger|6";
        // The refused row is still pending, so the second Post is a real new attempt and must
        // raise the same message again.
        QTest::newRow("taken out of teszt, posted again")
            << "teszt_oldal" << "cell:2,0 nav:Insert type:Eger key:Tab type:6 nav:Post nav:Post"
            << QStringList{refused, refused} << QStringList{} << "Eger|6";
    }

    void oldStylePartitions()
    {
        QFETCH(QString, route);
        QFETCH(QString, actions);
        QFETCH(QStringList, dialogs);
        QFETCH(QStringList, stored);
        QFETCH(QString, current);

        // Returning NULL from a BEFORE INSERT trigger cancels the insert into teszt, so the server
        // reports no inserted row although the trigger has stored one elsewhere. NEW already
        // carries its ssz at that point. teszt_oldal does not depend on teszt and is dropped here
        // by name; teszt_uj is not, so creating it again for the next data row relies on
        // resetTable() having removed it along with teszt.
        QVERIFY(f.pg.exec(QStringLiteral(
            "DROP TABLE IF EXISTS teszt_oldal;"
            "CREATE TABLE teszt_oldal (LIKE teszt);"
            "CREATE TABLE teszt_uj () INHERITS (teszt);"
            "CREATE OR REPLACE FUNCTION teszt_route() RETURNS trigger LANGUAGE plpgsql AS $f$"
            " BEGIN INSERT INTO %1 VALUES (NEW.*); RETURN NULL; END $f$;"
            "CREATE TRIGGER route BEFORE INSERT ON teszt FOR EACH ROW EXECUTE FUNCTION teszt_route()").arg(route)));
        Dialogs seen;
        DB::TDataSetState state = DB::dsInactive;
        QString shown;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            play(actions, w->DBGrid1, &seen, w->DBNavigator);
            state = w->Query1->State();
            // In the refused cases this reads the pending row, which must still hold what was
            // typed.
            shown = w->Query1->FieldByName(QStringLiteral("city"))->AsString() + '|'
                      + w->Query1->FieldByName(QStringLiteral("temp_lo"))->AsString();
        }));
        QCOMPARE(seen.texts(), dialogs);
        QCOMPARE(state, stored.isEmpty() ? DB::dsInsert : DB::dsBrowse);
        QCOMPARE(shown, current);
        // tableoid::regclass names the table that physically holds the row. The reset table ends
        // at ssz 6, so higher numbers are the new rows; a row stored twice would show up as a
        // second entry.
        QCOMPARE(f.pg.rows(QStringLiteral("SELECT tableoid::regclass, city, temp_lo FROM teszt WHERE ssz > 6")), stored);
        // In the refused cases the trigger had already inserted here, so a count of 0 means that
        // its insert was undone together with the refused one.
        QCOMPARE(f.pg.value(QStringLiteral("SELECT count(*) FROM teszt_oldal")), QStringLiteral("0"));
    }

    // Text that does not convert: the field's message, the row pending with the typed text,
    // nothing written; a refused character beeps and is not taken.
    void badInput_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("message");   // as the error box shows it (full stop rule)
        QTest::addColumn<QString>("typed");     // the pending field's text after the refusal
        QTest::addColumn<int>("beeps");
        // Digits and signs are accepted one at a time, so typing 1-2 makes no beep; the text as a
        // whole fails to convert when it is posted.
        QTest::newRow("signs inside an integer") << "cell:0,1 nav:Edit type:1-2 nav:Post"
                                                 << "'1-2' is not a valid integer value for field 'temp_lo'" << "1-2" << 0;
        // Each letter of abc is refused with a beep, which makes 3. The characters of 12- are all
        // accepted, and the text then fails to convert on Post.
        QTest::newRow("letters into an integer") << "cell:0,1 nav:Edit type:abc type:12- nav:Post"
                                                 << "'12-' is not a valid integer value for field 'temp_lo'" << "12-" << 3;
        QTest::newRow("an impossible date") << "cell:0,3 nav:Edit type:2023-02-30 nav:Post"
                                            << "'2023-02-30' is not a valid date." << "2023-02-30" << 0;
        // Moving away posts implicitly and must be refused just as Post is, with the edit still
        // open on the same row.
        QTest::newRow("an impossible date, leaving the row") << "cell:0,3 nav:Edit type:2023-02-30 key:Down"
                                                             << "'2023-02-30' is not a valid date." << "2023-02-30" << 0;
    }

    void badInput()
    {
        QFETCH(QString, actions);
        QFETCH(QString, message);
        QFETCH(QString, typed);
        QFETCH(int, beeps);

        const QStringList before = tableRows();
        Dialogs dialogs;
        DB::TDataSetState state = DB::dsInactive;
        QString editorText;
        int beepsSeen = -1;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            // The counter runs on across windows and data rows, so only the difference belongs to
            // these actions.
            const int beepsAtStart = TDBGrid::BeepCount();
            play(actions, w->DBGrid1, &dialogs, w->DBNavigator);
            beepsSeen = TDBGrid::BeepCount() - beepsAtStart;
            state = w->Query1->State();
            // The marker matches no expected text, so a grid that closed its editor after the
            // refusal fails the comparison.
            editorText = w->DBGrid1->EditorMode() ? w->DBGrid1->Editor()->text() : QStringLiteral("<no editor>");
        }));
        QCOMPARE(dialogs.texts(), QStringList{Application->Title() + QStringLiteral(": ") + message});
        QCOMPARE(beepsSeen, beeps);
        QCOMPARE(state, DB::dsEdit);
        QCOMPARE(editorText, typed);
        QCOMPARE(tableRows(), before);
    }

    // Closing the window with a pending change drops it without a prompt.
    void closeDropsPending_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::newRow("edit") << "cell:0,1 nav:Edit type:42";
        QTest::newRow("new row") << "cell:2,0 key:Insert type:Eger";
        QTest::newRow("appended row") << "key:Ctrl+End key:Down type:Eger key:Tab type:5";
    }

    // The callback ends with the change still pending, and the window then closes without a Post
    // or Cancel. Moving off the row would post it, so none of the action lists leaves its row
    // after typing.
    void closeDropsPending()
    {
        QFETCH(QString, actions);
        const QStringList before = tableRows();
        Dialogs dialogs;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            play(actions, w->DBGrid1, &dialogs, w->DBNavigator);
            // Without a change really pending here, the unchanged table at the end would prove
            // nothing.
            QVERIFY(w->Query1->State() != DB::dsBrowse);
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(tableRows(), before);
    }

    // The open fails: the error box during construction, then the window with the query
    // closed, one blank untitled column over one blank row, every navigator button disabled.
    void failedOpen()
    {
        QVERIFY(f.pg.exec(QStringLiteral("DROP TABLE teszt")));
        Dialogs dialogs;
        bool shown = false;
        QString navigator;
        QStringList titles, rows;
        bool active = true;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            shown = w->isVisible();
            active = w->Query1->Active();
            navigator = navigatorState(w->DBNavigator);
            titles = gridTitles(w->DBGrid1);
            rows = gridRows(w->DBGrid1);
            // None of these may open a row, move or raise a box on the closed query; the count of
            // 1 below covers the error from the opening and leaves no room for a second.
            play(QStringLiteral("nav:Edit nav:Insert nav:Next key:Insert type:x"), w->DBGrid1, &dialogs, w->DBNavigator);
        }));
        QCOMPARE(dialogs.count(), 1);
        QVERIFY2(dialogs.seen().first().text.contains(QLatin1String("relation \"teszt\" does not exist")),
                 qPrintable(dialogs.seen().first().text));
        QVERIFY(shown);
        QVERIFY(!active);
        QCOMPARE(navigator, QStringLiteral("0000000000"));
        QCOMPARE(titles, QStringList{QString()});
        QCOMPARE(rows, QStringList{QString()});
        // The failed open must not leave the main window blocked once the record window is closed.
        QVERIFY(f.mainWindow->isEnabled());
    }

    // An empty table: titled columns over one blank row; Edit starts a new row.
    void emptyTable()
    {
        // The table stays and only its rows go, so the query opens normally, unlike in
        // failedOpen().
        QVERIFY(f.pg.exec(QStringLiteral("DELETE FROM teszt")));
        Dialogs dialogs;
        QString navigator;
        QStringList rows;
        DB::TDataSetState afterEdit = DB::dsInactive;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            navigator = navigatorState(w->DBNavigator);
            rows = gridRows(w->DBGrid1);
            play(QStringLiteral("nav:Edit"), w->DBGrid1, &dialogs, w->DBNavigator);
            afterEdit = w->Query1->State();
            play(QStringLiteral("type:Eger nav:Post"), w->DBGrid1, &dialogs, w->DBNavigator);
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        // With no row there is nothing to move to or delete: only Insert, Edit and Refresh are on.
        QCOMPARE(navigator, QStringLiteral("0000101001"));
        // One blank row of four empty cells, hence three separators.
        QCOMPARE(rows, QStringList{QStringLiteral("|||")});
        QCOMPARE(afterEdit, DB::dsInsert);
        QCOMPARE(f.pg.rows(QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt")),
                 QStringList{QStringLiteral("Eger|||")});
    }

    // A second opening starts from the stored state: first row, browsing, the table as it is.
    void reopen()
    {
        Dialogs dialogs;
        QPointer<TSDT1R_M> first;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            first = w;
            // Leaves the first window in a state unlike a fresh one, on the last row after a
            // stored change, so that anything carried over would show in the second.
            play(QStringLiteral("cell:5,1 nav:Edit type:-7 nav:Post nav:Last"), w->DBGrid1, &dialogs, w->DBNavigator);
        }));
        // The first window must be destroyed, not just hidden, before the second is opened.
        QVERIFY(first.isNull());
        int current = -1;
        QString navigator;
        QStringList rows;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            QVERIFY(w != first.data() || first.isNull());
            current = w->Query1->CurrentIndex();
            navigator = navigatorState(w->DBNavigator);
            rows = gridAllRows(w->DBGrid1);
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(current, 0);
        QCOMPARE(navigator, QStringLiteral("0011111001"));
        // The edit stored through the first window (-7 in temp_lo of grid row 5, Debrecen) comes
        // back from the database, while the position is back at row 0.
        QVERIFY(rows.contains(QStringLiteral("Debrecen|-7|10|")));
    }
};

PGTESZT_WINDOWS_TEST_MAIN(RecordWindowTest)
#include "RecordWindowTest.moc"
