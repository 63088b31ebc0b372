// The single-record update window: its stored settings, the select and the update with
// zero, one and three Pozsony rows (only exactly one changed row stays changed), a failed
// select, the hint of the select button, grid edits that stay in the cache, and the memos.

#include "WindowsTestSupport.h"

#include "forms/Graphics.h"
#include "forms/TMemo.h"
#include "windows/U_update.h"

#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <algorithm>

namespace {

// The spacing is part of the expected value. UpdateQuery's SQL is compared with this list as it
// stands, and Memo1 with the list plus three comment lines, so trimming a blank here makes both
// comparisons fail.
const QStringList kSelect{"SELECT  ", "      ssz, temp_hi , temp_lo, city ", "FROM ", "      teszt", "WHERE",
                          "      city=:s_city;"};
// The statement has no parameters and picks its rows by city, not by ssz, so it changes as many
// rows as hold Pozsony. update() relies on that to get zero, one or three changed rows.
const QStringList kModify{"UPDATE teszt", "SET", "  temp_lo = -100,", "  temp_hi = 100", "WHERE",
                          "  city='Pozsony'"};
// Run on a freshly reset table to produce the expected contents, so no test spells out the whole
// table. It must keep the same effect as kModify.
const QString kSameAsUpdate = QStringLiteral("UPDATE teszt SET temp_lo = -100, temp_hi = 100 WHERE city = 'Pozsony'");

// The select has no ORDER BY, so row order is not fixed and both sides are sorted before
// comparing. The list comes in by value, which leaves the caller's copy in its order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The tests that open the window through its menu command only record values inside the lambda and
// compare them after the window has closed. A failing QCOMPARE returns from the function it stands
// in, so inside the lambda it would leave just the lambda and the test would go on.
class UpdateWindowTest : public QObject {
    Q_OBJECT

private:
    // One fixture serves the whole run: the main window and its connection stay up across the
    // tests, while the table is put back before each of them.
    WindowsFixture f;

    QStringList tableRows()
    {
        // Ordering by ssz makes two snapshots comparable. The rows come through f.pg and not
        // through the window's query, so edits that sit in the query's cache do not show up here.
        return f.pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }

    QStringList pozsonyRows()
    {
        // The columns stand in the order of the window's own select, so a row reads like a grid
        // row, for example "5|9|1|Pozsony". There is no ORDER BY, so sort before comparing several
        // rows.
        return f.pg.rows(QStringLiteral("SELECT ssz, temp_hi, temp_lo, city FROM teszt WHERE city = 'Pozsony'"));
    }

    // Leaves `count` Pozsony rows in the demo table (it has one).
    bool setPozsonyRows(int count)
    {
        // The loop starts at 1 because one Pozsony row is already there. A count of 3 inserts two
        // rows, with temp_lo 1 and 2 and temp_hi 11 and 12; a count of 1 inserts nothing.
        if (count == 0)
            return f.pg.exec(QStringLiteral("DELETE FROM teszt WHERE city = 'Pozsony'"));
        for (int i = 1; i < count; ++i)
            if (!f.pg.exec(QStringLiteral("INSERT INTO teszt (city, temp_lo, temp_hi, datum)"
                                          " VALUES ('Pozsony', %1, %2, DATE '2024-03-05')").arg(i).arg(10 + i)))
                return false;
        return true;
    }

    // A mouse click on the inner Qt button, not a call of the handler, so the OnClick binding is
    // tested along with what the handler does.
    static void click(TButton* button) { QTest::mouseClick(button->Button(), Qt::LeftButton); }

    // Gives two digits, the select button first and the update button second, 1 for enabled. The
    // window opens as "10", a select turns it into "01", and a successful update leaves "00".
    static QString buttons(TDATAUpdate* w)
    {
        return QStringLiteral("%1%2").arg(w->BitBtn1->Enabled() ? 1 : 0).arg(w->Button1->Enabled() ? 1 : 0);
    }

private slots:
    // Qt Test runs this once before the other slots, and a failure here skips them all, so a
    // missing cluster is not reported again by every test.
    void initTestCase() { QVERIFY(f.setUp()); }

    // Runs before every test function and again before every data row. failedSelect drops the
    // table and counts on this to bring it back for the tests after it.
    void init() { QVERIFY(f.pg.resetTable()); }

    void settings_data()
    {
        // The columns must exist before the first row is added.
        settingColumns();
        const auto row = settingRow;
        // The names in angle brackets are not properties: settings() catches them and lists the
        // class's own meta-object instead. The comparison is exact, so the names must follow the
        // order in which the class declares them.
        row("DATAUpdate", "<published>", QStringList{"BitBtn1", "UpdateQuery", "DBGrid1", "DataSource1", "UpdateSQL1",
                                                     "Button1", "Memo1", "Memo2"});
        row("DATAUpdate", "<handlers>", QStringList{"BitBtn1Click", "Button1Click"});
        row("DATAUpdate", "Caption", QStringLiteral("DATAUpdate (1 record)"));
        row("DATAUpdate", "Left", 222);
        row("DATAUpdate", "Top", 197);
        row("DATAUpdate", "Width", 416);
        row("DATAUpdate", "Height", 375);
        row("DATAUpdate", "Position", QStringLiteral("poDesigned"));
        row("DATAUpdate", "BorderStyle", QStringLiteral("bsSizeable"));
        // Flag values are compared as key names joined by "|", and plain enum values as a single
        // key name.
        row("DATAUpdate", "BorderIcons", QStringLiteral("biSystemMenu|biMinimize|biMaximize"));
        row("DATAUpdate", "Font.Name", QStringLiteral("MS Sans Serif"));
        row("DATAUpdate", "Font.Height", -11);
        row("DATAUpdate", "Font.Color", Graphics::clWindowText);
        row("DATAUpdate", "Font.Charset", Graphics::DEFAULT_CHARSET);
        row("DATAUpdate", "Font.Style", QString());
        row("DATAUpdate", "Color", Graphics::clBtnFace);
        row("DATAUpdate", "OldCreateOrder", false);
        row("DATAUpdate", "PixelsPerInch", 96);
        row("DATAUpdate", "TextHeight", 13);
        // An object property that points nowhere reads as an empty name, and an event without a
        // handler as an empty method name, so both expect an empty string.
        row("DATAUpdate", "ActiveControl", QString());
        row("DATAUpdate", "OnCreate", QString());
        row("DATAUpdate", "ShowHint", false);

        row("BitBtn1", "Left", 48);
        row("BitBtn1", "Top", 0);
        row("BitBtn1", "Width", 97);
        row("BitBtn1", "Height", 25);
        row("BitBtn1", "Kind", QStringLiteral("bkCustom"));
        row("BitBtn1", "Caption", QStringLiteral("SELECT (Pozsony)"));
        row("BitBtn1", "Hint", QStringLiteral("Eredmény: OK"));
        row("BitBtn1", "ShowHint", true);
        row("BitBtn1", "ParentShowHint", false);
        row("BitBtn1", "Enabled", true);
        row("BitBtn1", "TabOrder", 0);
        row("BitBtn1", "OnClick", QStringLiteral("BitBtn1Click"));

        row("DBGrid1", "Left", 8);
        row("DBGrid1", "Top", 168);
        row("DBGrid1", "Width", 385);
        row("DBGrid1", "Height", 169);
        row("DBGrid1", "Align", QStringLiteral("alNone"));
        row("DBGrid1", "DataSource", QStringLiteral("DataSource1"));
        row("DBGrid1", "BorderStyle", QStringLiteral("bsSingle"));
        // Adds six more rows for DBGrid1: its options and the five title font settings.
        gridDefaultRows("DBGrid1");
        row("DBGrid1", "TabOrder", 1);

        row("Button1", "Left", 256);
        row("Button1", "Top", 0);
        row("Button1", "Width", 89);
        row("Button1", "Height", 25);
        row("Button1", "Caption", QStringLiteral("Update 1 record"));
        row("Button1", "Enabled", false);
        // The hint text is the same as on BitBtn1, but ShowHint is false here. hints() checks that
        // no tip comes up for this button.
        row("Button1", "Hint", QStringLiteral("Eredmény: OK"));
        row("Button1", "ShowHint", false);
        row("Button1", "ParentShowHint", true);
        row("Button1", "TabOrder", 2);
        row("Button1", "OnClick", QStringLiteral("Button1Click"));

        row("Memo1", "Left", 8);
        row("Memo1", "Top", 32);
        row("Memo1", "Width", 185);
        row("Memo1", "Height", 129);
        row("Memo1", "ReadOnly", true);
        row("Memo1", "TabOrder", 3);
        row("Memo1", "Lines", kSelect + QStringList{"--", "-- Comment:", "-- s_city:='Pozsony'"});
        row("Memo2", "Left", 208);
        row("Memo2", "Top", 32);
        row("Memo2", "Width", 185);
        row("Memo2", "Height", 129);
        row("Memo2", "ReadOnly", true);
        row("Memo2", "TabOrder", 4);
        // The memo has one empty line after the statement, which ModifySQL below does not have.
        row("Memo2", "Lines", kModify + QStringList{QString()});

        row("UpdateQuery", "DatabaseName", QStringLiteral("teszt"));
        row("UpdateQuery", "SQL", kSelect);
        // One parameter reads as name, field type, parameter type and value, the format built by
        // paramsText. The value is stored with the query, which is why the tests can select
        // without supplying a city.
        row("UpdateQuery", "Params", QStringLiteral("s_city ftString ptUnknown Pozsony"));
        row("UpdateQuery", "Active", false);
        // cachedEdits depends on this setting: grid changes are held back in the query instead of
        // being written to the table.
        row("UpdateQuery", "CachedUpdates", true);
        row("UpdateQuery", "UpdateObject", QStringLiteral("UpdateSQL1"));
        row("UpdateQuery", "UniDirectional", true);
        row("UpdateQuery", "Constrained", true);
        row("UpdateQuery", "ParamCheck", true);
        row("UpdateQuery", "RequestLive", false);
        row("UpdateQuery", "ObjectView", false);

        row("DataSource1", "DataSet", QStringLiteral("UpdateQuery"));
        row("DataSource1", "AutoEdit", false);

        row("UpdateSQL1", "DataSet", QStringLiteral("UpdateQuery"));
        row("UpdateSQL1", "ModifySQL", kModify);
        row("UpdateSQL1", "InsertSQL", QStringList{"insert into teszt", "  (temp_lo, temp_hi)", "values",
                                                   "  (:temp_lo, :temp_hi)"});
        row("UpdateSQL1", "DeleteSQL", QStringList{"delete from teszt", "where", "  ssz = :OLD_ssz"});
    }

    void settings()
    {
        QFETCH(QString, object);
        QFETCH(QString, setting);
        QFETCH(QVariant, expected);

        // Built directly and not shown, so the values are those the window has right after
        // construction. Each data row gets a fresh window.
        TDATAUpdate window(f.mainWindow);
        // The name lists are wrapped in a QVariant because the expected column holds variants, and
        // QCOMPARE wants the same type on both sides.
        if (setting == QLatin1String("<published>"))
            QCOMPARE(QVariant(publishedNames(&TDATAUpdate::staticMetaObject)), expected);
        else if (setting == QLatin1String("<handlers>"))
            QCOMPARE(QVariant(publishedMethods(&TDATAUpdate::staticMetaObject)), expected);
        else
            QCOMPARE(settingOf(&window, object, setting), expected);
    }

    // Select, then update twice: only exactly one Pozsony row lets the update stand.
    void update_data()
    {
        QTest::addColumn<int>("pozsony");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("no Pozsony row") << 0 << false;
        QTest::newRow("one Pozsony row") << 1 << true;
        QTest::newRow("three Pozsony rows") << 3 << false;
    }

    void update()
    {
        QFETCH(int, pozsony);
        QFETCH(bool, succeeds);

        QVERIFY(setPozsonyRows(pozsony));
        // Both snapshots must be taken before the window runs, since a successful update changes
        // these very rows.
        const QStringList before = tableRows();
        const QStringList selected = pozsonyRows();
        // Must exist before the command runs: a message box blocks in its own loop until this
        // object answers it. No answer is queued here, so the default button is pressed.
        Dialogs dialogs;
        QString focusAtStart, buttonsAtStart, buttonsSelected, buttonsFirst, buttonsSecond;
        QStringList titles, gridSelected, gridFirst, gridSecond;
        QVERIFY(runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
            // Focus lies on the Qt button inside BitBtn1 and not on BitBtn1 itself, hence the
            // ancestor test.
            focusAtStart = w->BitBtn1->isAncestorOf(QApplication::focusWidget()) ? QStringLiteral("BitBtn1")
                                                                                 : QStringLiteral("elsewhere");
            buttonsAtStart = buttons(w);
            click(w->BitBtn1);
            buttonsSelected = buttons(w);
            titles = gridTitles(w->DBGrid1);
            gridSelected = gridAllRows(w->DBGrid1);
            click(w->Button1);
            buttonsFirst = buttons(w);
            gridFirst = gridRows(w->DBGrid1);
            // Only a failed update leaves the button enabled, and then a second try has to fail in
            // the same way. After a success the second set of values just repeats the first.
            if (w->Button1->Enabled())
                click(w->Button1);
            buttonsSecond = buttons(w);
            gridSecond = gridRows(w->DBGrid1);
        }));
        QCOMPARE(focusAtStart, QStringLiteral("BitBtn1"));
        QCOMPARE(buttonsAtStart, QStringLiteral("10"));
        QCOMPARE(buttonsSelected, QStringLiteral("01"));
        QCOMPARE(titles, (QStringList{"ssz", "temp_hi", "temp_lo", "city"}));
        // An empty result still shows one blank grid row: four empty cells joined by "|" give
        // "|||".
        QCOMPARE(sorted(gridSelected), pozsony == 0 ? QStringList{"|||"} : sorted(selected));

        if (succeeds) {
            QCOMPARE(dialogs.texts(), QStringList());
            QCOMPARE(buttonsFirst, QStringLiteral("00"));
            // Only ssz is taken from the old row. With "5|9|1|Pozsony" selected, section 0 is "5"
            // and the expected row is "5|100|-100|Pozsony".
            QCOMPARE(gridFirst, QStringList{selected.first().section(QLatin1Char('|'), 0, 0) + "|100|-100|Pozsony"});
            QCOMPARE(buttonsSecond, QStringLiteral("00"));
            const QStringList after = tableRows();
            // The window's result is already held in after, so the table can be reset and changed
            // by the plain statement. Comparing whole tables also shows that no other row was
            // touched.
            QVERIFY(f.pg.resetTable());
            QVERIFY(f.pg.exec(kSameAsUpdate));
            QCOMPARE(after, tableRows());
        } else {
            const QString box = Application->Title() + QStringLiteral(": Update failed.");
            // Two boxes, one for each click on the update button.
            QCOMPARE(dialogs.texts(), (QStringList{box, box}));
            QCOMPARE(dialogs.seen().first().icon, int(QMessageBox::Critical));
            QCOMPARE(buttonsFirst, QStringLiteral("01"));
            QCOMPARE(buttonsSecond, QStringLiteral("01"));
            QCOMPARE(gridFirst, gridSelected);
            QCOMPARE(gridSecond, gridSelected);
            QCOMPARE(tableRows(), before);   // the statement was undone
        }
    }

    // The select fails: the engine's error, and the window stays as it was opened.
    void failedSelect()
    {
        // The main window's connection is already open, so only the select can notice that the
        // table is gone.
        QVERIFY(f.pg.exec(QStringLiteral("DROP TABLE teszt")));
        Dialogs dialogs;
        QString buttonsAfter;
        // Starts as true so that a script that never ran cannot pass the check for a closed query.
        bool active = true;
        QVERIFY(runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
            click(w->BitBtn1);
            buttonsAfter = buttons(w);
            active = w->UpdateQuery->Active();
        }));
        QCOMPARE(dialogs.count(), 1);
        QVERIFY2(dialogs.seen().first().text.contains(QLatin1String("relation \"teszt\" does not exist")),
                 qPrintable(dialogs.seen().first().text));
        QCOMPARE(buttonsAfter, QStringLiteral("10"));
        QVERIFY(!active);
    }

    // The pop-up hint shows on "SELECT (Pozsony)" only.
    void hints_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shown");
        QTest::newRow("SELECT (Pozsony)") << "BitBtn1" << "Eredmény: OK";
        QTest::newRow("Update 1 record") << "Button1" << "";
    }

    void hints()
    {
        QFETCH(QString, button);
        QFETCH(QString, shown);
        // Tells a script that never reached the question apart from a button that shows no tip,
        // which gives an empty string.
        QString tip = QStringLiteral("<not asked>");
        QVERIFY(runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
            if (button == QLatin1String("Button1"))
                click(w->BitBtn1);   // enabled only after the select
            auto* target = w->findChild<TButton*>(button);
            QVERIFY(target->Enabled());
            // Removes a tip that may still be up, so that isVisible below speaks for this event
            // alone.
            QToolTip::hideText();
            // The mouse rests on the button: Qt asks the widget under it for its tool tip.
            QWidget* under = target->Button();
            const QPoint local = under->rect().center();
            QHelpEvent rest(QEvent::ToolTip, local, under->mapToGlobal(local));
            // sendEvent delivers at once, so the tip can be read on the next line without waiting.
            QApplication::sendEvent(under, &rest);
            tip = QToolTip::isVisible() ? QToolTip::text() : QString();
            QToolTip::hideText();
        }));
        QCOMPARE(tip, shown);
    }

    // Grid changes go into the query's cache only: shown until the query closes, never
    // written; after the update the grid shows the table's real rows.
    void cachedEdits_data()
    {
        // The steps are written in the small language of play(). "cell:0,3" clicks row 0, column
        // 3, which is city, so the typed "Eger" lands in the last of the four cells.
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("shown");   // the grid after the actions
        QTest::addColumn<QStringList>("dialogs");
        const QStringList confirm{QStringLiteral("Confirm: Delete record?")};
        QTest::newRow("Insert and type") << "cell:0,3 key:Insert type:Eger key:Down"
                                         << QStringList{"|||Eger", "5|9|1|Pozsony"} << QStringList();
        // The answer stands before the key because the key press opens the confirm box and does
        // not return until the box is closed.
        QTest::newRow("Ctrl+Delete, OK") << "cell:0,0 answer:OK key:Ctrl+Delete" << QStringList{"|||"} << confirm;
        QTest::newRow("Down on the last row appends") << "cell:0,3 key:Down type:Eger key:Up"
                                                      << QStringList{"5|9|1|Pozsony", "|||Eger"} << QStringList();
        QTest::newRow("Ctrl+Delete, Cancel") << "cell:0,0 answer:Cancel key:Ctrl+Delete"
                                             << QStringList{"5|9|1|Pozsony"} << confirm;
        // Column 2 is temp_lo. It still reads 1 after 77 was typed, so a stored row does not take
        // typed text.
        QTest::newRow("typing into a stored row") << "cell:0,2 type:77 key:Up" << QStringList{"5|9|1|Pozsony"}
                                                  << QStringList();
    }

    void cachedEdits()
    {
        QFETCH(QString, actions);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, dialogs);

        const QStringList before = tableRows();
        Dialogs seen;
        QStringList gridAfterActions, gridAfterUpdate;
        QStringList tableAfterActions;
        QVERIFY(runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
            click(w->BitBtn1);
            play(actions, w->DBGrid1, &seen);
            gridAfterActions = gridRows(w->DBGrid1);
            // Read while the window is still open and before the update, so it shows whether the
            // edits alone wrote anything.
            tableAfterActions = tableRows();
            click(w->Button1);
            gridAfterUpdate = gridRows(w->DBGrid1);
        }));
        QCOMPARE(seen.texts(), dialogs);
        QCOMPARE(gridAfterActions, shown);
        QCOMPARE(tableAfterActions, before);
        // The same row is expected whatever the actions were: the pending inserts and deletes are
        // gone from the grid, and the comparison below shows that they did not reach the table.
        QCOMPARE(gridAfterUpdate, QStringList{QStringLiteral("5|100|-100|Pozsony")});
        const QStringList after = tableRows();
        QVERIFY(f.pg.resetTable());
        QVERIFY(f.pg.exec(kSameAsUpdate));
        QCOMPARE(after, tableRows());
    }

    // The memos show their lines exactly and refuse typing.
    void memos_data()
    {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Memo1") << "Memo1" << kSelect + QStringList{"--", "-- Comment:", "-- s_city:='Pozsony'"};
        QTest::newRow("Memo2") << "Memo2" << kModify + QStringList{QString()};
    }

    void memos()
    {
        QFETCH(QString, memo);
        QFETCH(QStringList, lines);
        MemoLines seen;
        QVERIFY(runCommand<TDATAUpdate>(f.mainWindow, DATAUpdate, [&](TDATAUpdate* w) {
            // Both lists come from one visit to the window: the lines before typing and those
            // after it.
            seen = typeIntoMemo(w->findChild<TMemo*>(memo));
        }));
        QCOMPARE(seen.shown, lines);
        QCOMPARE(seen.afterTyping, lines);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the .moc include that follows has to stay;
// without it the meta-object code is not compiled in.
PGTESZT_WINDOWS_TEST_MAIN(UpdateWindowTest)
#include "UpdateWindowTest.moc"
