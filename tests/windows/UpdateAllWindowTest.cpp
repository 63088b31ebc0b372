// The update-all window: its stored settings and persistent fields, the select and the
// update over an empty, a one-row and a many-row table (only one changed row lets the
// update stand), columns that do not match the persistent fields, grid edits that stay in
// the cache, and the memos.

#include "WindowsTestSupport.h"
#include "db/ShortDate.h"

#include "forms/Graphics.h"
#include "forms/TMemo.h"
#include "windows/u_nupdate.h"

#include <QDate>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

// The select's lines as the query and Memo1 hold them. The select has no ORDER BY, so the order of
// the rows that come back is up to the server.
const QStringList kSelect{"Select", "  \"teszt\".\"ssz\",", "  \"teszt\".\"city\",", "  \"teszt\".\"temp_lo\",",
                          "  \"teszt\".\"temp_hi\",", "  \"teszt\".\"datum\"", "From \"teszt\""};
// No where clause: the statement touches each row of the table, so the number of rows in the table
// decides whether the window keeps the change.
const QStringList kModify{"update \"teszt\"", "set", "  temp_lo = -100,", "  temp_hi = 100"};
// The change of kModify on one line. update() runs it straight on the server to build the table it
// expects, without the window's help.
const QString kSameAsUpdate = QStringLiteral("UPDATE teszt SET temp_lo = -100, temp_hi = 100");

} // namespace

// Apart from settings(), the tests drive the window inside runCommand's lambda, store what they
// see in locals and compare after it returns. A failing QCOMPARE returns only from the function it
// stands in, so inside the lambda it would leave the lambda and let the test run on.
class UpdateAllWindowTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests: initTestCase() sets it up once, and init() puts only the table back
    // between rows.
    WindowsFixture f;

    // What the server holds, read outside the window, one string per row with the cells joined by
    // "|". The order by ssz lets two readings be compared directly.
    QStringList tableRows()
    {
        return f.pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }

    // The rows as the grid shows them: ssz, city, temp_lo, temp_hi, datum (short date).
    QStringList shownRows(const QString& where = QString())
    {
        // `where` goes in between FROM and ORDER BY as it is, so it has to be a whole clause
        // beginning with WHERE; left out, the whole table is read.
        QStringList rows;
        for (const QString& line : f.pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ")
                                             + where + QStringLiteral(" ORDER BY ssz"))) {
            // Cell 4 is datum only as long as no city contains a "|", which would shift the cells
            // after it.
            QStringList cells = line.split(QLatin1Char('|'));
            const QDate date = QDate::fromString(cells.at(4), Qt::ISODate);
            // Formatted with the system locale's short date, so the expected text follows the
            // machine the test runs on. Text that is no ISO date, such as an empty cell, becomes
            // an empty cell.
            cells[4] = date.isValid() ? QLocale::system().toString(date, ShortDate::Format(QLocale::system())) : QString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Clicks the QPushButton inside the TButton, as a user's mouse would, instead of calling the
    // handler; a disabled button therefore ignores it.
    static void click(TButton* button) { QTest::mouseClick(button->Button(), Qt::LeftButton); }

    // Two digits, Button1 then Button2, 1 for enabled: "10" is select only, "01" is update only,
    // "00" is neither.
    static QString buttons(Tn_Update* w)
    {
        return QStringLiteral("%1%2").arg(w->Button1->Enabled() ? 1 : 0).arg(w->Button2->Enabled() ? 1 : 0);
    }

    // Takes its list by value, so the caller's keeps its order. For comparing rows from the
    // window's unordered select with rows read in ssz order.
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

private slots:
    void initTestCase() { QVERIFY(f.setUp()); }

    // QTest runs this before each data row as well as each test. The rows below delete records and
    // alter columns, and each counts on starting from the demo table.
    void init() { QVERIFY(f.pg.resetTable()); }

    // Each row names an object, a setting and its expected value. Settings in angle brackets are
    // worked out by settings() itself; the others go to settingOf().
    void settings_data()
    {
        // The columns have to exist before the first row is added.
        settingColumns();
        const auto row = settingRow;
        // Compared as a list, so the order of the names counts as well as the names.
        row("n_Update", "<published>", QStringList{"Query1ssz", "Query1city", "Query1temp_lo", "Query1temp_hi",
                                                   "Query1datum", "Panel1", "DataSource1", "Query1", "Button1",
                                                   "UpdateSQL1", "DBGrid1", "Memo1", "Memo2", "Button2"});
        row("n_Update", "<handlers>", QStringList{"Button1Click", "Button2Click"});
        row("n_Update", "Caption", QStringLiteral("n_Update"));
        // The stored place, read from a window that was created but not shown. Once shown it is
        // centred, which opening() checks.
        row("n_Update", "Left", 201);
        row("n_Update", "Top", 118);
        row("n_Update", "Width", 381);
        row("n_Update", "Height", 342);
        row("n_Update", "ClientWidth", 381);   // no window manager (offscreen): no frame
        row("n_Update", "ClientHeight", 342);
        row("n_Update", "Position", QStringLiteral("poScreenCenter"));
        row("n_Update", "BorderStyle", QStringLiteral("bsSizeable"));
        row("n_Update", "BorderIcons", QStringLiteral("biSystemMenu|biMinimize|biMaximize"));
        row("n_Update", "ParentFont", true);
        row("n_Update", "Font.Name", QStringLiteral("MS Sans Serif"));
        row("n_Update", "Font.Height", -11);
        row("n_Update", "Font.Color", Graphics::clWindowText);
        row("n_Update", "Font.Charset", Graphics::DEFAULT_CHARSET);
        row("n_Update", "Font.Style", QString());
        row("n_Update", "Color", Graphics::clBtnFace);
        row("n_Update", "OldCreateOrder", true);
        row("n_Update", "PixelsPerInch", 96);
        row("n_Update", "TextHeight", 13);
        row("n_Update", "ActiveControl", QStringLiteral("Panel1"));
        row("n_Update", "OnCreate", QString());
        row("n_Update", "ShowHint", false);

        row("Panel1", "<parent>", QStringLiteral("n_Update"));
        row("Panel1", "Left", 0);
        row("Panel1", "Top", 0);
        row("Panel1", "Width", 381);   // the client width: no frame offscreen
        row("Panel1", "Height", 41);
        row("Panel1", "Align", QStringLiteral("alTop"));
        row("Panel1", "Caption", QString());
        row("Panel1", "BevelOuter", QStringLiteral("bvRaised"));
        row("Panel1", "BevelInner", QStringLiteral("bvNone"));
        row("Panel1", "TabOrder", 0);

        row("Button1", "<parent>", QStringLiteral("Panel1"));
        row("Button1", "Left", 40);
        row("Button1", "Top", 8);
        row("Button1", "Width", 75);
        row("Button1", "Height", 25);
        row("Button1", "Caption", QStringLiteral("Select all"));
        row("Button1", "Enabled", true);
        row("Button1", "Hint", QString());
        row("Button1", "ShowHint", false);
        // Tab order counts among the children of one parent: this 0 is the first place inside
        // Panel1 and does not clash with Panel1's own 0 in the window.
        row("Button1", "TabOrder", 0);
        row("Button1", "OnClick", QStringLiteral("Button1Click"));
        row("Button2", "<parent>", QStringLiteral("Panel1"));
        row("Button2", "Left", 256);
        row("Button2", "Top", 8);
        row("Button2", "Width", 75);
        row("Button2", "Height", 25);
        row("Button2", "Caption", QStringLiteral("Update all"));
        // Disabled until a select has opened the query; update() and columnMismatch() follow the
        // change.
        row("Button2", "Enabled", false);
        row("Button2", "Hint", QString());
        row("Button2", "ShowHint", false);
        row("Button2", "TabOrder", 1);
        row("Button2", "OnClick", QStringLiteral("Button2Click"));

        row("DBGrid1", "<parent>", QStringLiteral("n_Update"));
        row("DBGrid1", "Left", 16);
        row("DBGrid1", "Top", 152);
        row("DBGrid1", "Width", 345);
        row("DBGrid1", "Height", 153);
        row("DBGrid1", "Align", QStringLiteral("alNone"));
        row("DBGrid1", "DataSource", QStringLiteral("DataSource1"));
        row("DBGrid1", "BorderStyle", QStringLiteral("bsSingle"));
        gridDefaultRows("DBGrid1");
        row("DBGrid1", "TabOrder", 1);

        row("Memo1", "Left", 8);
        row("Memo1", "Top", 48);
        row("Memo1", "Width", 177);
        row("Memo1", "Height", 97);
        row("Memo1", "ReadOnly", true);
        row("Memo1", "TabOrder", 2);
        // Memo1 has one empty line after the select, which the query's SQL does not have; Memo2
        // shows its statement without such a line.
        row("Memo1", "Lines", kSelect + QStringList{QString()});
        row("Memo2", "Left", 200);
        row("Memo2", "Top", 48);
        row("Memo2", "Width", 169);
        row("Memo2", "Height", 97);
        row("Memo2", "ReadOnly", true);
        row("Memo2", "TabOrder", 3);
        row("Memo2", "Lines", kModify);

        row("Query1", "<fields>", QStringList{"Query1ssz", "Query1city", "Query1temp_lo", "Query1temp_hi", "Query1datum"});
        row("Query1", "DatabaseName", QStringLiteral("teszt"));
        row("Query1", "SQL", kSelect);
        row("Query1", "Params", QString());
        row("Query1", "Active", false);
        // Keeps grid edits in the query instead of sending them to the table; cachedEdits()
        // depends on it.
        row("Query1", "CachedUpdates", true);
        row("Query1", "UpdateObject", QStringLiteral("UpdateSQL1"));
        row("Query1", "Constrained", true);
        row("Query1", "UniDirectional", false);
        row("Query1", "ParamCheck", true);
        row("Query1", "RequestLive", false);

        row("Query1ssz", "<class>", QStringLiteral("TIntegerField"));
        row("Query1ssz", "FieldName", QStringLiteral("ssz"));
        row("Query1ssz", "DataSet", QStringLiteral("Query1"));
        row("Query1city", "<class>", QStringLiteral("TStringField"));
        row("Query1city", "FieldName", QStringLiteral("city"));
        // The size the column must have exactly: the "expecting: 20" in columnMismatch()'s
        // messages.
        row("Query1city", "Size", 20);
        row("Query1city", "DataSet", QStringLiteral("Query1"));
        row("Query1temp_lo", "<class>", QStringLiteral("TIntegerField"));
        row("Query1temp_lo", "FieldName", QStringLiteral("temp_lo"));
        row("Query1temp_hi", "<class>", QStringLiteral("TIntegerField"));
        row("Query1temp_hi", "FieldName", QStringLiteral("temp_hi"));
        row("Query1datum", "<class>", QStringLiteral("TDateField"));
        row("Query1datum", "FieldName", QStringLiteral("datum"));

        row("DataSource1", "DataSet", QStringLiteral("Query1"));
        row("DataSource1", "AutoEdit", true);

        row("UpdateSQL1", "DataSet", QStringLiteral("Query1"));
        row("UpdateSQL1", "ModifySQL", kModify);
        row("UpdateSQL1", "InsertSQL", QStringList{"insert into \"teszt\"", "  (temp_lo, temp_hi)", "values",
                                                   "  (:temp_lo, :temp_hi)"});
        row("UpdateSQL1", "DeleteSQL", QStringList{"delete from \"teszt\"", "where", "  ssz = :OLD_ssz"});
    }

    void settings()
    {
        QFETCH(QString, object);
        QFETCH(QString, setting);
        QFETCH(QVariant, expected);

        // Created directly, without its menu command, so the values are those the window starts
        // with. On the stack, it is destroyed even when a comparison fails and returns early.
        Tn_Update window(f.mainWindow);
        // findChild looks below the window and not at the window itself, so this is null for
        // "n_Update". "<parent>" and "<class>" use the pointer, so only rows for child objects may
        // have them, and "<parent>" only for widgets.
        QObject* named = window.findChild<QObject*>(object);
        if (setting == QLatin1String("<published>")) {
            QCOMPARE(QVariant(publishedNames(&Tn_Update::staticMetaObject)), expected);
        } else if (setting == QLatin1String("<handlers>")) {
            QCOMPARE(QVariant(publishedMethods(&Tn_Update::staticMetaObject)), expected);
        } else if (setting == QLatin1String("<parent>")) {
            QCOMPARE(QVariant(qobject_cast<QWidget*>(named)->parentWidget()->objectName()), expected);
        } else if (setting == QLatin1String("<class>")) {
            QCOMPARE(QVariant(QString::fromLatin1(named->metaObject()->className())), expected);
        } else if (setting == QLatin1String("<fields>")) {
            // Object names such as Query1ssz, not column names, in the order the query holds its
            // fields.
            QStringList names;
            for (TField* field : window.Query1->Fields())
                names << field->objectName();
            QCOMPARE(QVariant(names), expected);
        } else {
            QCOMPARE(settingOf(&window, object, setting), expected);
        }
    }

    // Shown: centred on the screen, the focus on Panel1, Tab to "Select all".
    void opening()
    {
        QPoint place;
        QString focusAtStart, focusAfterTab;
        QVERIFY(runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) {
            place = w->BoundsRect().topLeft();
            // With no focus at all the name stays empty, and the comparison below reports it.
            focusAtStart = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The focus lands on a widget inside the TButton, not on the TButton, so the test asks
            // for an ancestor instead of comparing names.
            focusAfterTab = w->Button1->isAncestorOf(QApplication::focusWidget()) ? QStringLiteral("Button1")
                                                                                  : QStringLiteral("elsewhere");
        }));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // 381 and 342 are the window's width and height. On an 800 x 600 screen this gives (209,
        // 129), as 419 / 2 rounds down; on a screen smaller than the window, max keeps the corner
        // at 0.
        QCOMPARE(place, QPoint(std::max(0, (screen.width() - 381) / 2), std::max(0, (screen.height() - 342) / 2)));
        QCOMPARE(focusAtStart, QStringLiteral("Panel1"));
        QCOMPARE(focusAfterTab, QStringLiteral("Button1"));
    }

    // Select all, then Update all twice: only a one-row table lets the update stand.
    void update_data()
    {
        // An SQL condition that update() puts into DELETE ... WHERE NOT (...): "false" deletes all
        // rows, "true" none, and "ssz = 2" leaves that one row.
        QTest::addColumn<QString>("keep");      // the rows kept of the demo table
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("empty table") << "false" << false;
        QTest::newRow("one row") << "ssz = 2" << true;
        QTest::newRow("many rows") << "true" << false;
    }

    void update()
    {
        QFETCH(QString, keep);
        QFETCH(bool, succeeds);

        QVERIFY(f.pg.exec(QStringLiteral("DELETE FROM teszt WHERE NOT (%1)").arg(keep)));
        // Read after the delete, so this is the state a failed update has to give back.
        const QStringList before = tableRows();
        const QStringList shownBefore = shownRows();
        Dialogs dialogs;
        QString buttonsSelected, buttonsFirst, buttonsSecond;
        QStringList titles, gridSelected, gridFirst, gridSecond;
        QVERIFY(runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) {
            click(w->Button1);
            buttonsSelected = buttons(w);
            titles = gridTitles(w->DBGrid1);
            gridSelected = gridAllRows(w->DBGrid1);
            click(w->Button2);
            buttonsFirst = buttons(w);
            gridFirst = gridAllRows(w->DBGrid1);
            // An update that stands disables the button, so the second click happens only after a
            // failure. That is why the failing rows expect two boxes and the successful one none.
            if (w->Button2->Enabled())
                click(w->Button2);
            buttonsSecond = buttons(w);
            gridSecond = gridAllRows(w->DBGrid1);
        }));
        // Holds for the empty table too: a select that finds nothing still enables "Update all".
        QCOMPARE(buttonsSelected, QStringLiteral("01"));
        QCOMPARE(titles, (QStringList{"ssz", "city", "temp_lo", "temp_hi", "datum"}));
        // Over no rows the grid shows one blank row: five empty cells joined by four bars.
        QCOMPARE(sorted(gridSelected), before.isEmpty() ? QStringList{"||||"} : sorted(shownBefore));

        if (succeeds) {
            QCOMPARE(dialogs.texts(), QStringList());
            QCOMPARE(buttonsFirst, QStringLiteral("00"));
            QCOMPARE(buttonsSecond, QStringLiteral("00"));
            // shownRows() reads the table now, after the update, so the grid has to show the new
            // values and not those it selected.
            QCOMPARE(gridFirst, shownRows());
            // Checks the two numbers by themselves: the comparison above would also hold if
            // neither the grid nor the table had changed.
            QVERIFY2(gridFirst.value(0).contains(QLatin1String("|-100|100|")), qPrintable(gridFirst.value(0)));
            // Has to be read before the reset below wipes out what the window wrote. The same
            // starting rows are then built again and changed by the plain statement; equal tables
            // mean the window changed temp_lo and temp_hi and no other column.
            const QStringList after = tableRows();
            QVERIFY(f.pg.resetTable());
            QVERIFY(f.pg.exec(QStringLiteral("DELETE FROM teszt WHERE NOT (%1)").arg(keep)));
            QVERIFY(f.pg.exec(kSameAsUpdate));
            QCOMPARE(after, tableRows());
        } else {
            // No changed row is as much a failure as several, so the empty table gives the same
            // box as the full one.
            const QString box = Application->Title() + QStringLiteral(": Update failed.");
            QCOMPARE(dialogs.texts(), (QStringList{box, box}));
            QCOMPARE(dialogs.seen().first().icon, int(QMessageBox::Critical));
            // "Update all" stays enabled after a failure, so the user can press it again.
            QCOMPARE(buttonsFirst, QStringLiteral("01"));
            QCOMPARE(buttonsSecond, QStringLiteral("01"));
            // Not sorted here: the failed update must leave the rows in the order they were shown
            // in, too.
            QCOMPARE(gridFirst, gridSelected);
            QCOMPARE(gridSecond, gridSelected);
            QCOMPARE(tableRows(), before);   // the statement was undone
        }
    }

    // A column that does not fit its persistent field: the open fails with the field's
    // message, the grid stays empty under the five fields' titles and "Update all" disabled.
    void columnMismatch_data()
    {
        // The part after "ALTER TABLE teszt ".
        QTest::addColumn<QString>("change");
        // Empty when the column still fits and the open has to succeed.
        QTest::addColumn<QString>("message");   // as the error box shows it
        QTest::newRow("city varchar(30)") << "ALTER COLUMN city TYPE varchar(30)"
                                          << "Query1: Size mismatch for field 'city', expecting: 20 actual: 30.";
        // A shorter column is refused like a longer one: the sizes must be equal, 20 is not an
        // upper limit.
        QTest::newRow("city varchar(10)") << "ALTER COLUMN city TYPE varchar(10)"
                                          << "Query1: Size mismatch for field 'city', expecting: 20 actual: 10.";
        QTest::newRow("temp_lo int8") << "ALTER COLUMN temp_lo TYPE int8"
                                      << "Query1: Type mismatch for field 'temp_lo', expecting: Integer actual: LargeInt.";
        // The same goes for integers: the narrower type is refused although its values would fit.
        QTest::newRow("temp_lo int2") << "ALTER COLUMN temp_lo TYPE int2"
                                      << "Query1: Type mismatch for field 'temp_lo', expecting: Integer actual: SmallInt.";
        QTest::newRow("ssz int8") << "ALTER COLUMN ssz TYPE int8"
                                  << "Query1: Type mismatch for field 'ssz', expecting: Integer actual: LargeInt.";
        QTest::newRow("datum timestamp") << "ALTER COLUMN datum TYPE timestamp"
                                         << "Query1: Type mismatch for field 'datum', expecting: Date actual: DateTime.";
        // The select names every column: a missing one is the server's error.
        QTest::newRow("temp_hi missing") << "DROP COLUMN temp_hi" << "column teszt.temp_hi does not exist.";
        // Still text of length 20, so both type and size match the persistent field.
        QTest::newRow("city char(20) fits") << "ALTER COLUMN city TYPE char(20)" << "";
    }

    void columnMismatch()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);

        QVERIFY(f.pg.exec(QStringLiteral("ALTER TABLE teszt ") + change));
        // SELECT * because tableRows() names temp_hi, which one of the rows drops.
        const QString all = QStringLiteral("SELECT * FROM teszt ORDER BY ssz");
        // Read after the change, since a new type can alter how a value is written, as char(20)
        // pads the city with blanks.
        const QStringList before = f.pg.rows(all);
        Dialogs dialogs;
        QString buttonsAfter;
        QStringList gridBefore, gridAfter, titlesBefore, titlesAfter;
        bool active = false;
        QVERIFY(runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) {
            gridBefore = gridRows(w->DBGrid1);
            titlesBefore = gridTitles(w->DBGrid1);
            click(w->Button1);
            buttonsAfter = buttons(w);
            gridAfter = gridRows(w->DBGrid1);
            titlesAfter = gridTitles(w->DBGrid1);
            active = w->Query1->Active();
        }));
        // The persistent fields are the grid's columns, the query open or closed.
        const QStringList fields{"ssz", "city", "temp_lo", "temp_hi", "datum"};
        QCOMPARE(titlesBefore, fields);
        QCOMPARE(titlesAfter, fields);
        if (message.isEmpty()) {
            QCOMPARE(dialogs.texts(), QStringList());
            QCOMPARE(buttonsAfter, QStringLiteral("01"));
            QVERIFY(active);
            QCOMPARE(gridAfter.size(), before.size());
        } else {
            QCOMPARE(dialogs.texts(), QStringList{Application->Title() + QStringLiteral(": ") + message});
            // The same state as at opening: after a failed open the select can be tried again, and
            // there is nothing to update.
            QCOMPARE(buttonsAfter, QStringLiteral("10"));
            QVERIFY(!active);
            QCOMPARE(gridAfter, gridBefore);
            QCOMPARE(gridAfter, QStringList{QStringLiteral("||||")});   // one blank row
        }
        // For both outcomes: opening the query, or failing to, writes nothing.
        QCOMPARE(f.pg.rows(all), before);
    }

    // Grid changes go into the cache only: shown until the query closes, never written;
    // after the update (one row) the grid shows the table's real row.
    void cachedEdits_data()
    {
        // Tokens for play(). "cell:row,column" counts from 0, so "cell:0,3" is temp_hi in the
        // first row.
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("shown");   // the grid after the actions
        QTest::addColumn<QStringList>("dialogs");
        // The date of the demo row the test keeps, written the way shownRows() writes it.
        const QString date = QLocale::system().toString(QDate(2024, 3, 1), ShortDate::Format(QLocale::system()));
        // Down on the last row posts the edit into the cache and appends a row; Up drops
        // that untouched row again.
        QTest::newRow("typing edits") << "cell:0,3 type:55 key:Down key:Up"
                                      << QStringList{"1|Budapest|3|55|" + date} << QStringList();
        // Here the appended row was typed into, so Up keeps it: only temp_hi is filled, which
        // gives "|||77|".
        QTest::newRow("typing, appended row typed") << "cell:0,3 type:55 key:Down type:77 key:Up"
                                                    << QStringList{"1|Budapest|3|55|" + date, "|||77|"}
                                                    << QStringList();
        QTest::newRow("Esc twice") << "cell:0,3 type:55 key:Esc key:Esc"
                                   << QStringList{"1|Budapest|3|11|" + date} << QStringList();
        // The new row goes in above the current one. Its ssz stays empty, as do the other cells
        // nobody typed into.
        QTest::newRow("Insert and type") << "cell:0,1 key:Insert type:Eger key:Down"
                                         << QStringList{"|Eger|||", "1|Budapest|3|11|" + date} << QStringList();
        // The answer comes before the key because the key raises the question. The grid ends up
        // blank while the table still has its row.
        QTest::newRow("Ctrl+Delete, OK") << "cell:0,1 answer:OK key:Ctrl+Delete" << QStringList{"||||"}
                                         << QStringList{"Confirm: Delete record?"};
    }

    void cachedEdits()
    {
        QFETCH(QString, actions);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, dialogs);

        // One row, so that the "Update all" at the end is allowed to stand.
        QVERIFY(f.pg.exec(QStringLiteral("DELETE FROM teszt WHERE ssz <> 1")));
        const QStringList before = tableRows();
        Dialogs seen;
        QStringList gridAfterActions, gridAfterUpdate, tableAfterActions;
        QVERIFY(runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) {
            click(w->Button1);
            play(actions, w->DBGrid1, &seen);
            gridAfterActions = gridRows(w->DBGrid1);
            // Read while the window is open and the edits are still in the cache, before "Update
            // all" is pressed.
            tableAfterActions = tableRows();
            // The statement works on the table, not on the cache: even after the cached delete it
            // finds the one real row and succeeds.
            click(w->Button2);
            gridAfterUpdate = gridRows(w->DBGrid1);
        }));
        QCOMPARE(seen.texts(), dialogs);
        QCOMPARE(gridAfterActions, shown);
        QCOMPARE(tableAfterActions, before);
        QCOMPARE(gridAfterUpdate, shownRows());
        // The typed 55, the inserted Eger and the delete are all gone: the row is the table's own,
        // with only the update's two values changed.
        QVERIFY(gridAfterUpdate.value(0).startsWith(QLatin1String("1|Budapest|-100|100|")));
    }

    // The memos show their lines exactly and refuse typing.
    void memos_data()
    {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Memo1") << "Memo1" << kSelect + QStringList{QString()};
        QTest::newRow("Memo2") << "Memo2" << kModify;
    }

    void memos()
    {
        QFETCH(QString, memo);
        QFETCH(QStringList, lines);
        MemoLines seen;
        QVERIFY(runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) {
            // typeIntoMemo() returns the lines before and after the typing; both must equal the
            // stored ones, or the memo took the keys.
            seen = typeIntoMemo(w->findChild<TMemo*>(memo));
        }));
        QCOMPARE(seen.shown, lines);
        QCOMPARE(seen.afterTyping, lines);
    }
};

// The class is declared in a .cpp file, so its moc file has to be included here, below the class.
PGTESZT_WINDOWS_TEST_MAIN(UpdateAllWindowTest)
#include "UpdateAllWindowTest.moc"
