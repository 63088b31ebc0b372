// The list window: its stored settings, every row ordered by date in a grid that refuses
// every change, an empty table, a missing table and a fresh read on each opening.

#include "WindowsTestSupport.h"
#include "db/ShortDate.h"

#include "db/EDBEngineError.h"
#include "forms/DBGridModel.h"
#include "forms/Graphics.h"
#include "windows/u_list.h"

#include <QDate>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>

// Most tests open the window through runCommand(), which hands it to a lambda. The lambda copies
// what it sees into locals, and the checks follow once the command is over. They stand outside
// because a failed QCOMPARE in a lambda returns from the lambda only, not from the test.
class ListWindowTest : public QObject {
    Q_OBJECT

private:
    WindowsFixture f;

    // The rows as the grid must show them, read with plain SQL in the window's order.
    QStringList expectedRows()
    {
        QStringList rows;
        for (const QString& line : f.pg.rows(QStringLiteral(
                 "SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY datum"))) {
            // Relies on no city containing a bar. split() keeps empty parts, so the date is cell 3
            // even when it is NULL.
            QStringList cells = line.split(QLatin1Char('|'));
            const QDate date = QDate::fromString(cells.at(3), Qt::ISODate);
            // A NULL date arrives as empty text, which parses to an invalid QDate and stays an
            // empty cell.
            cells[3] = date.isValid() ? QLocale::system().toString(date, ShortDate::Format(QLocale::system())) : QString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Rows of equal date come in the server's order, which is not fixed: sorts each run of
    // equal dates so that two readings compare.
    static QStringList tiesSorted(QStringList rows)
    {
        // Sections count from 0, so section 3 is the date in city|temp_lo|temp_hi|datum.
        auto date = [](const QString& row) { return row.section(QLatin1Char('|'), 3); };
        // i marks the start of a run and j the first row past it. With dates A, B, B, C the runs
        // are [0,1), [1,3) and [3,4), so only rows 1 and 2 can change places. The runs themselves
        // stay where they are, so a wrong order of dates still fails the comparison.
        for (qsizetype i = 0; i < rows.size();) {
            qsizetype j = i + 1;
            while (j < rows.size() && date(rows.at(j)) == date(rows.at(i)))
                ++j;
            std::sort(rows.begin() + i, rows.begin() + j);
            i = j;
        }
        return rows;
    }

    QStringList tableRows()
    {
        return f.pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }

private slots:
    void initTestCase() { QVERIFY(f.setUp()); }

    void init() { QVERIFY(f.pg.resetTable()); }

    void settings_data()
    {
        settingColumns();
        const QStringList published{QStringLiteral("DataSource1"), QStringLiteral("Query1"),
                                    QStringLiteral("DBGrid1")};
        const auto row = settingRow;
        // The two names in angle brackets are no properties: settings() answers them from the
        // meta-object of the window class, so a component or handler added there must be listed
        // here too.
        row("List", "<published>", published);
        row("List", "<handlers>", QStringList());
        row("List", "Caption", QStringLiteral("List"));
        row("List", "Left", 192);
        row("List", "Top", 107);
        row("List", "Width", 409);
        row("List", "Height", 375);
        row("List", "Position", QStringLiteral("poDesigned"));
        row("List", "BorderStyle", QStringLiteral("bsSizeable"));
        row("List", "BorderIcons", QStringLiteral("biSystemMenu|biMinimize|biMaximize"));
        row("List", "Font.Name", QStringLiteral("MS Sans Serif"));
        row("List", "Font.Height", -11);
        row("List", "Font.Color", Graphics::clWindowText);
        row("List", "Font.Charset", Graphics::DEFAULT_CHARSET);
        row("List", "Font.Style", QString());
        row("List", "Color", Graphics::clBtnFace);
        row("List", "OldCreateOrder", false);
        row("List", "PixelsPerInch", 96);
        row("List", "TextHeight", 13);
        row("List", "ActiveControl", QString());
        row("List", "OnCreate", QString());

        row("DBGrid1", "Left", 16);
        row("DBGrid1", "Top", 64);
        row("DBGrid1", "Width", 361);
        row("DBGrid1", "Height", 273);
        row("DBGrid1", "Align", QStringLiteral("alNone"));
        row("DBGrid1", "DataSource", QStringLiteral("DataSource1"));
        gridDefaultRows("DBGrid1");
        row("DBGrid1", "BorderStyle", QStringLiteral("bsSingle"));
        row("DBGrid1", "TabOrder", 0);
        row("DBGrid1", "Enabled", true);

        row("DataSource1", "DataSet", QStringLiteral("Query1"));
        row("DataSource1", "AutoEdit", true);

        row("Query1", "DatabaseName", QStringLiteral("teszt"));
        // The statement is compared line by line, as a list. Its ORDER BY is what the order checks
        // in the other tests rest on.
        row("Query1", "SQL", QStringList{QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt"),
                                         QStringLiteral("ORDER BY datum;")});
        // The query opens while the window is being constructed, which is why missingTable()
        // expects the constructor itself to throw.
        row("Query1", "Active", true);
        // Without RequestLive the result is read-only, the state that refusesChanges() puts to the
        // test.
        row("Query1", "RequestLive", false);
        row("Query1", "ParamCheck", true);
        row("Query1", "Params", QString());
        row("Query1", "CachedUpdates", false);
        row("Query1", "UniDirectional", false);
        row("Query1", "ObjectView", false);
        row("Query1", "UpdateObject", QString());
    }

    void settings()
    {
        QFETCH(QString, object);
        QFETCH(QString, setting);
        QFETCH(QVariant, expected);

        // Built directly rather than through runCommand(), a fresh window for each data row;
        // leaving the function destroys it.
        TList window(f.mainWindow);
        if (setting == QLatin1String("<published>"))
            QCOMPARE(QVariant(publishedNames(&TList::staticMetaObject)), expected);
        else if (setting == QLatin1String("<handlers>"))
            QCOMPARE(QVariant(publishedMethods(&TList::staticMetaObject)), expected);
        else
            QCOMPARE(settingOf(&window, object, setting), expected);
    }

    // Every row, ordered by date: equal dates together, the row without a date last
    // (where the server puts nulls in ascending order), the grid focused.
    void rowsInDateOrder()
    {
        QVERIFY(f.pg.exec(QStringLiteral("INSERT INTO teszt (city, temp_lo, temp_hi, datum) VALUES"
                                         " ('Sopron', 2, 8, DATE '2024-02-28')")));
        const QStringList expected = expectedRows();
        // Checks the expectation itself first: Debrecen is the row without a date, so its line
        // comes last and ends with the bar before an empty cell.
        QVERIFY(expected.last().startsWith(QLatin1String("Debrecen|")));
        QVERIFY(expected.last().endsWith(QLatin1Char('|')));

        Dialogs dialogs;
        QStringList titles, rows;
        bool gridFocused = false, mainDisabled = false;
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) {
            titles = gridTitles(w->DBGrid1);
            rows = gridAllRows(w->DBGrid1);
            // Focus on any widget inside the grid counts, since the one that takes the keys may be
            // a child. Without a focus widget the result is false.
            gridFocused = w->DBGrid1->isAncestorOf(QApplication::focusWidget());
            // Either sign of modality will do: Qt blocks input to the other windows while a modal
            // one is open, but leaves their enabled flag as it is.
            mainDisabled = !f.mainWindow->isEnabled() || QApplication::activeModalWidget() == w;
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(titles, (QStringList{"city", "temp_lo", "temp_hi", "datum"}));
        // Both sides are sorted within equal dates because the server may return ties in any
        // order. The last row can be compared as it stands, being the only one without a date.
        QCOMPARE(tiesSorted(rows), tiesSorted(expected));
        QCOMPARE(rows.last(), expected.last());
        QVERIFY(gridFocused);
        QVERIFY(mainDisabled);
        QVERIFY(f.mainWindow->isEnabled());
    }

    // Ctrl+End on a big table: the grid shows the table's last rows at once and its scroll
    // bar sized on the rows known; Up goes to the row before, whether or not the count has
    // come; once it has, the grid knows every row and its scroll bar spans them, and what it
    // shows has not moved.
    void lastRowsOfABigTable()
    {
        constexpr int rows = 30000;
        // Every column is derived from g, so a row can be computed from its number alone. Each g
        // has its own date, so the order has no ties, and the position in the list, temp_lo and g
        // are the same number.
        QVERIFY(f.pg.exec(QStringLiteral("TRUNCATE teszt RESTART IDENTITY;"
                                         "INSERT INTO teszt (city, temp_lo, temp_hi, datum)"
                                         " SELECT 'City ' || g, g, g + 5, DATE '1900-01-01' + g"
                                         " FROM generate_series(1, %1) g;"
                                         "CREATE INDEX IF NOT EXISTS teszt_datum ON teszt (datum); ANALYZE teszt")
                              .arg(rows)));
        auto shown = [](int number) {
            const QDate date = QDate(1900, 1, 1).addDays(number);
            // The first arg() fills both %1 markers. Row 1 gives City 1|1|6| followed by 2 January
            // 1900 in the locale's format.
            return QStringLiteral("City %1|%1|%2|%3")
                .arg(number)
                .arg(number + 5)
                .arg(QLocale::system().toString(date, ShortDate::Format(QLocale::system())));
        };
        Dialogs dialogs;
        QStringList screenAtEnd, screenBeforeCount, screenAfterCount;
        int lastValue = 0, upValue = 0, afterValue = 0, records = 0, barRows = 0, current = -1;
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) {
            TDBGrid* grid = w->DBGrid1;
            // The field reads the current record, and temp_lo equals the row number, so its value
            // tells which row the cursor is on.
            TField* tempLo = w->Query1->FieldByName(QStringLiteral("temp_lo"));
            gridKey(grid, Qt::Key_End, Qt::ControlModifier);
            // Takes only the rows on screen, not the whole result as gridAllRows() does.
            screenAtEnd = gridRows(grid);
            lastValue = tempLo->AsInteger();
            gridKey(grid, Qt::Key_Up);
            upValue = tempLo->AsInteger();
            screenBeforeCount = gridRows(grid);
            // Runs the event loop until the count arrives. The screen was read just before, so the
            // comparison below shows whether a late count moved anything.
            QTRY_VERIFY(w->Query1->RowCountKnown());
            screenAfterCount = gridRows(grid);
            afterValue = tempLo->AsInteger();
            records = grid->Model()->RecordCount();
            QScrollBar* bar = grid->View()->verticalScrollBar();
            // A scroll bar's maximum is its range less one page, so adding the page step gives the
            // rows it spans: with 15 rows on screen, 29985 + 15 = 30000.
            barRows = bar->maximum() + bar->pageStep();
            current = grid->Model()->RecordOf(grid->View()->currentIndex().row());
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        QVERIFY(!screenAtEnd.isEmpty());
        QCOMPARE(screenAtEnd.last(), shown(rows));
        // The screen must hold consecutive rows up to the end: with 15 of them, the first is 30000
        // - 15 + 1 = 29986.
        QCOMPARE(screenAtEnd.first(), shown(rows - screenAtEnd.size() + 1));
        QCOMPARE(lastValue, rows);
        QCOMPARE(upValue, rows - 1);
        QCOMPARE(screenAfterCount, screenBeforeCount);
        QCOMPARE(afterValue, rows - 1);
        QCOMPARE(records, rows);
        QCOMPARE(barRows, rows);
        // Records count from 0 and row numbers from 1, so row 29999, reached with Up, is record
        // 29998.
        QCOMPARE(current, rows - 2);
    }

    // The read-only result refuses every change the user tries, without a message.
    void refusesChanges_data()
    {
        // Each script is carried out by play(): cell:row,column picks a cell, both counted from 0,
        // key: presses a key and type: enters text.
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("beeps");
        QTest::newRow("digit in temp_lo") << "cell:0,1 type:7" << 0;
        // The only case that beeps, once, because a letter cannot belong to a number; the others
        // must be refused in silence.
        QTest::newRow("letter in temp_lo") << "cell:0,1 type:x" << 1;
        QTest::newRow("text in city") << "cell:0,0 type:Bécs" << 0;
        QTest::newRow("F2 then text") << "cell:0,0 key:F2 type:abc" << 0;
        QTest::newRow("Enter, type, Enter") << "cell:0,2 key:Enter type:99 key:Enter" << 0;
        // Insert, Ctrl+Delete and Down on the last row would insert, delete or append a record in
        // an editable grid. Here they must do nothing, not even ask for confirmation.
        QTest::newRow("Insert") << "cell:2,0 key:Insert type:Eger" << 0;
        QTest::newRow("Ctrl+Delete") << "cell:2,0 key:Ctrl+Delete" << 0;
        QTest::newRow("Down on the last row") << "key:Ctrl+End key:Down type:Eger" << 0;
    }

    void refusesChanges()
    {
        QFETCH(QString, actions);
        QFETCH(int, beeps);

        const QStringList before = tableRows();
        Dialogs dialogs;
        QStringList shownBefore, shownAfter;
        // Neither -1 nor dsInactive matches an expected result, so the checks fail if the lambda
        // never runs.
        int beepsSeen = -1;
        DB::TDataSetState state = DB::dsInactive;
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) {
            shownBefore = gridAllRows(w->DBGrid1);
            // The count is a running total for the whole class, so only the difference belongs to
            // this script.
            const int beepsAtStart = TDBGrid::BeepCount();
            play(actions, w->DBGrid1, &dialogs);
            beepsSeen = TDBGrid::BeepCount() - beepsAtStart;
            // Read before the Esc below, which would cancel an open edit and hide that it had
            // begun.
            state = w->Query1->State();
            // Leaving the row would post a pending change.
            play(QStringLiteral("key:Esc key:Ctrl+Home key:Ctrl+End"), w->DBGrid1, &dialogs);
            shownAfter = gridAllRows(w->DBGrid1);
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(beepsSeen, beeps);
        QCOMPARE(state, DB::dsBrowse);
        QCOMPARE(shownAfter, shownBefore);
        QCOMPARE(tableRows(), before);
    }

    void emptyTable()
    {
        QVERIFY(f.pg.exec(QStringLiteral("DELETE FROM teszt")));
        Dialogs dialogs;
        QStringList titles, rows;
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) {
            titles = gridTitles(w->DBGrid1);
            rows = gridAllRows(w->DBGrid1);
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(titles, (QStringList{"city", "temp_lo", "temp_hi", "datum"}));
        // An empty result still shows one row; its four empty cells joined by three bars give this
        // text.
        QCOMPARE(rows, QStringList{QStringLiteral("|||")});
    }

    // The table is missing: the construction fails with the engine's error, no window is
    // shown, and the main window stays usable; the command works again once the table is back.
    void missingTable()
    {
        QVERIFY(f.pg.exec(QStringLiteral("DROP TABLE teszt")));
        // The construction itself fails with the engine's error.
        QString raised;
        try {
            // If the constructor returned normally, raised would stay empty and the check below
            // would fail.
            TList window(f.mainWindow);
        } catch (const EDBEngineError& e) {
            raised = e.Message();
        }
        QVERIFY2(raised.contains(QLatin1String("relation \"teszt\" does not exist")), qPrintable(raised));
        // The failed construction must leave no half-built window behind among the main window's
        // children.
        QCOMPARE(f.mainWindow->findChildren<TList*>().size(), 0);

        Dialogs dialogs;
        // Kept to show that a failed opening leaves the global pointer as it was, not aimed at a
        // window that no longer exists.
        TList* const earlier = List;
        bool scriptRan = false;
        // Here the same error must not escape: it turns into one message box, the script is not
        // called and runCommand() returns false.
        QVERIFY(!runCommand<TList>(f.mainWindow, List, [&](TList*) { scriptRan = true; }));
        QVERIFY(!scriptRan);
        QCOMPARE(List, earlier);
        QCOMPARE(f.mainWindow->findChildren<TList*>().size(), 0);
        QCOMPARE(dialogs.count(), 1);
        const SeenDialog box = dialogs.seen().first();
        QCOMPARE(box.title, Application->Title());
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QVERIFY2(box.text.contains(QLatin1String("relation \"teszt\" does not exist")), qPrintable(box.text));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(f.mainWindow->isEnabled());
        QVERIFY(f.mainWindow->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        QVERIFY(f.pg.resetTable());
        QStringList rows;
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) { rows = gridAllRows(w->DBGrid1); }));
        QCOMPARE(rows.size(), expectedRows().size());
        // Still the one box from the failed opening, so the second opening added none.
        QCOMPARE(dialogs.count(), 1);
    }

    // Each opening reads the table afresh; the window is gone after its command.
    void reopenReadsAfresh()
    {
        QStringList first, second;
        // A QPointer becomes null when its object is destroyed, so the check after the command
        // shows that the window was deleted and not merely hidden.
        QPointer<TList> firstWindow;
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) {
            firstWindow = w;
            first = gridAllRows(w->DBGrid1);
        }));
        QVERIFY(firstWindow.isNull());
        QVERIFY(f.pg.exec(QStringLiteral("INSERT INTO teszt (city, temp_lo, temp_hi, datum) VALUES"
                                         " ('Eger', 6, 16, DATE '2024-01-15')")));
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) { second = gridAllRows(w->DBGrid1); }));
        QCOMPARE(second.size(), first.size() + 1);
        // The new row comes first because 2024-01-15 is earlier than every date in the demo table;
        // a later position would mean that the order was lost.
        QVERIFY(second.first().startsWith(QLatin1String("Eger|6|16|")));
        QCOMPARE(tiesSorted(second), tiesSorted(expectedRows()));
    }

    // Resizing: the grid keeps its place and its size.
    void resizeKeepsGrid()
    {
        QRect before, after;
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) {
            before = w->DBGrid1->geometry();
            w->resize(w->width() + 120, w->height() + 80);
            after = w->DBGrid1->geometry();
        }));
        // The same Left, Top, Width and Height that settings_data() lists for DBGrid1, so the
        // stored values are applied without scaling.
        QCOMPARE(before, QRect(16, 64, 361, 273));
        QCOMPARE(after, before);
    }
};

PGTESZT_WINDOWS_TEST_MAIN(ListWindowTest)
#include "ListWindowTest.moc"
