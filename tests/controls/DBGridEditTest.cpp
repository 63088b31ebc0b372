// Changing rows through the grid of a live query, as in the record maintenance window
// (AutoEdit off, a navigator beside the grid), and through the grid of a query that caches
// its changes: what reaches the table, what stays pending, and what the error box says.

#include "ControlsFixture.h"

#include "db/TUpdateSQL.h"
#include "forms/DBGridIndicator.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

class DBGridEditTest : public DbServerTest {
    Q_OBJECT

private:
    QStringList table()
    {
        return pg.rows(QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }
    QString xmin(const QString& city)
    {
        return pg.value(QStringLiteral("SELECT xmin FROM teszt WHERE city = %1").arg(TestCluster::literal(city)));
    }
    static void click(TDBNavigator* navigator, TDBNavigator::TNavigateBtn button)
    {
        QTest::mouseClick(navigator->Button(button), Qt::LeftButton);
    }
    // The record maintenance window's arrangement, rows in the order of ssz.
    static std::unique_ptr<GridWindow> maintenance()
    {
        auto w = std::make_unique<GridWindow>(orderedLiveSql(), true, false);
        w->query->Open();
        return w;
    }

    const QStringList demo = demoRows();

private slots:
    // AutoEdit off: the cell's editor opens and shows the value, the typed text is dropped,
    // and nothing is said or sent.
    void typingBeforeEditChangesNothing()
    {
        auto w = maintenance();
        QVERIFY(w->show());
        Dialogs dialogs;
        w->grid->SetSelectedIndex(0);
        type(w->grid, QStringLiteral("Pest"));
        QVERIFY(w->grid->EditorMode());
        QCOMPARE(w->grid->Editor()->text(), QStringLiteral("Budapest"));
        QCOMPARE(w->query->State(), DB::dsBrowse);
        press(w->grid, Qt::Key_Down);
        QCOMPARE(w->query->CurrentIndex(), 1);
        QCOMPARE(dialogs.seen.size(), 0);
        QCOMPARE(table(), demo);
    }

    // Edit (navigator), type over a cell, then leave the row: the row is written without
    // the Post button, whichever way the user leaves it.
    void aChangedRowIsWrittenWhenTheUserMovesOff_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("Down") << "Down";
        QTest::newRow("Up") << "Up";
        QTest::newRow("click on another row") << "click";
        QTest::newRow("Tab past the last column") << "Tab";
        QTest::newRow("navigator Next") << "Next";
        QTest::newRow("wheel towards the user") << "wheel down";
        QTest::newRow("wheel away from the user") << "wheel up";
        QTest::newRow("wheel over the scroll bar") << "wheel on bar";
        QTest::newRow("scroll bar's down arrow") << "bar down";
        QTest::newRow("scroll bar's up arrow") << "bar up";
        QTest::newRow("scroll bar's thumb to the bottom") << "thumb";
    }
    // A grid a few rows high, so that its vertical scroll bar has somewhere to go.
    static void makeShort(GridWindow* w)
    {
        w->grid->SetBounds(8, 40, 500, 3 * w->grid->View()->verticalHeader()->defaultSectionSize()
                                              + w->grid->View()->horizontalHeader()->height() + 4);
    }
    // Scrolling: the wheel over the cells or the bar, the bar's arrows, its thumb.
    static void scroll(GridWindow* w, const QString& how)
    {
        if (how == u"wheel down") turnWheel(w->grid, -1);
        else if (how == u"wheel up") turnWheel(w->grid, 1);
        else if (how == u"wheel on bar") turnWheel(w->grid, -1, true);
        else if (how == u"bar down") clickScrollBar(w->grid, true);
        else if (how == u"bar up") clickScrollBar(w->grid, false);
        else if (how == u"thumb") dragScrollThumb(w->grid, 1.0, 5);
        else QFAIL(qPrintable(how));
    }
    void aChangedRowIsWrittenWhenTheUserMovesOff()
    {
        QFETCH(QString, leave);
        auto w = maintenance();
        const bool scrolling = leave.startsWith(u"wheel") || leave.startsWith(u"bar") || leave == u"thumb";
        if (scrolling)
            makeShort(w.get());
        QVERIFY(w->show());
        Dialogs dialogs;
        w->query->MoveTo(2);   // Pécs
        QCOMPARE(currentRecord(w->grid), 2);
        click(w->navigator, TDBNavigator::nbEdit);
        QCOMPARE(markAt(w->grid, 2), DBGridIndicator::EditMark);
        w->grid->SetSelectedIndex(leave == u"Tab" ? 3 : 1);
        if (leave == u"Tab") {
            type(w->grid, shortDate(2024, 12, 24));
        } else {
            type(w->grid, QStringLiteral("-7"));
            QCOMPARE(w->grid->Editor()->text(), QStringLiteral("-7"));
        }
        QCOMPARE(table(), demo);   // nothing sent while typing

        if (leave == u"Down") press(w->grid, Qt::Key_Down);
        else if (leave == u"Up") press(w->grid, Qt::Key_Up);
        else if (leave == u"click") clickCell(w->grid, 4, 0);
        else if (leave == u"Tab") press(w->grid, Qt::Key_Tab);
        else if (scrolling) scroll(w.get(), leave);
        else click(w->navigator, TDBNavigator::nbNext);

        QCOMPARE(w->query->State(), DB::dsBrowse);
        QStringList expected = demo;
        expected[2] = leave == u"Tab" ? "Pécs|5|14|2024-12-24" : "Pécs|-7|14|2024-03-04";
        QCOMPARE(table(), expected);
        const int now = leave == u"Up" || leave.endsWith(u"up") ? 1
                      : leave == u"click" ? 4
                      : leave == u"thumb" ? 5 : 3;
        QCOMPARE(w->query->CurrentIndex(), now);
        QCOMPARE(currentRecord(w->grid), now);
        // The written row as the grid shows it (it may be off a short grid's screen by now).
        QCOMPARE(w->grid->Model()->RecordData(2, 1).toString(), leave == u"Tab" ? QStringLiteral("5") : QStringLiteral("-7"));
        QCOMPARE(dialogs.seen.size(), 0);
    }

    // An edit without a change is dropped when the user moves on: nothing is written.
    void anUnchangedRowIsNotWritten()
    {
        auto w = maintenance();
        QVERIFY(w->show());
        const QString before = xmin(QStringLiteral("Budapest"));
        click(w->navigator, TDBNavigator::nbEdit);
        press(w->grid, Qt::Key_F2);
        QVERIFY(w->grid->EditorMode());
        press(w->grid, Qt::Key_Down);
        QCOMPARE(w->query->State(), DB::dsBrowse);
        QCOMPARE(xmin(QStringLiteral("Budapest")), before);
    }

    // Down on the last row appends a new row; its typed values are inserted when the user
    // moves off it. Down on an untouched new row does not append another.
    void downOnTheLastRowAppends()
    {
        auto w = maintenance();
        QVERIFY(w->show());
        press(w->grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(w->query->CurrentIndex(), 5);
        press(w->grid, Qt::Key_Down);
        QCOMPARE(w->query->State(), DB::dsInsert);
        QCOMPARE(w->query->CurrentIndex(), 6);
        QCOMPARE(currentRecord(w->grid), 6);
        QCOMPARE(markAt(w->grid, 6), DBGridIndicator::InsertMark);
        QCOMPARE(shownCell(w->grid, 6, 0), QString());
        press(w->grid, Qt::Key_Down);   // untouched: stays the one new row
        QCOMPARE(w->query->BufferedCount(), 7);

        w->grid->SetSelectedIndex(0);
        type(w->grid, QStringLiteral("Eger"));
        press(w->grid, Qt::Key_Tab);
        type(w->grid, QStringLiteral("6"));
        press(w->grid, Qt::Key_Tab);
        type(w->grid, QStringLiteral("16"));
        press(w->grid, Qt::Key_Tab);
        type(w->grid, shortDate(2024, 3, 9));
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QStringLiteral("6"));
        press(w->grid, Qt::Key_Down);   // written, and another new row after it
        QCOMPARE(table(), demo + QStringList{"Eger|6|16|2024-03-09"});
        QCOMPARE(w->query->State(), DB::dsInsert);
        QCOMPARE(w->query->CurrentIndex(), 7);
        press(w->grid, Qt::Key_Up);     // the untouched one goes
        QCOMPARE(w->query->State(), DB::dsBrowse);
        QCOMPARE(w->query->BufferedCount(), 7);
        QCOMPARE(table(), demo + QStringList{"Eger|6|16|2024-03-09"});
    }

    // Insert starts a new row before the current one; Post writes it.
    void insertStartsANewRowBeforeTheCurrentOne()
    {
        auto w = maintenance();
        QVERIFY(w->show());
        w->query->MoveTo(1);
        w->grid->SetSelectedIndex(0);
        press(w->grid, Qt::Key_Insert);
        QCOMPARE(w->query->State(), DB::dsInsert);
        QCOMPARE(w->query->CurrentIndex(), 1);
        QCOMPARE(shownCell(w->grid, 1, 0), QString());
        QCOMPARE(shownCell(w->grid, 2, 0), QStringLiteral("Győr"));
        QCOMPARE(markAt(w->grid, 1), DBGridIndicator::InsertMark);
        type(w->grid, QStringLiteral("Eger"));
        click(w->navigator, TDBNavigator::nbPost);
        QCOMPARE(w->query->State(), DB::dsBrowse);
        QCOMPARE(table(), demo + QStringList{"Eger|||"});
        // Nothing around it changed meanwhile: the new row stays where it was typed, and
        // still the current one.
        QCOMPARE(shownCell(w->grid, 1, 0), QStringLiteral("Eger"));
        QCOMPARE(shownCell(w->grid, 2, 0), QStringLiteral("Győr"));
        QCOMPARE(w->query->CurrentIndex(), 1);
        QCOMPARE(currentRecord(w->grid), 1);
    }

    // Ctrl+Delete asks first ("Confirm", "Delete record?", OK the default); only OK deletes.
    void ctrlDeleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("OK") << "OK" << true;
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("Esc") << "Esc" << false;
    }
    void ctrlDeleteAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        auto w = maintenance();
        QVERIFY(w->show());
        w->query->MoveTo(3);   // Szeged
        Dialogs dialogs;
        dialogs.answer(answer);
        press(w->grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].title, QStringLiteral("Confirm"));
        QCOMPARE(dialogs.seen[0].text, QStringLiteral("Delete record?"));
        QCOMPARE(dialogs.seen[0].icon, QMessageBox::Question);
        QCOMPARE(dialogs.seen[0].buttons, (QStringList{"OK", "Cancel"}));
        QCOMPARE(dialogs.seen[0].defaultButton, QStringLiteral("OK"));
        QStringList expected = demo;
        if (deleted)
            expected.removeAt(3);
        QCOMPARE(table(), expected);
        QCOMPARE(w->query->BufferedCount(), int(expected.size()));
        QCOMPARE(shownCell(w->grid, 3, 0), deleted ? QStringLiteral("Pozsony") : QStringLiteral("Szeged"));
        QCOMPARE(currentRecord(w->grid), 3);
    }

    // A new row that was never posted is dropped by Ctrl+Delete; nothing is sent.
    void deletingANewRowSendsNothing()
    {
        auto w = maintenance();
        QVERIFY(w->show());
        press(w->grid, Qt::Key_Insert);
        type(w->grid, QStringLiteral("Eger"));
        Dialogs dialogs;
        press(w->grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(dialogs.texts(), QStringList{"Delete record?"});
        QCOMPARE(w->query->State(), DB::dsBrowse);
        QCOMPARE(w->query->BufferedCount(), 6);
        QCOMPARE(shownCell(w->grid, 0, 0), QStringLiteral("Budapest"));
        QCOMPARE(table(), demo);
    }

    // Esc first puts the cell's text back, the second Esc drops the pending row.
    void escRevertsTheCellThenDropsTheRow_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::newRow("edited row") << false;
        QTest::newRow("new row") << true;
    }
    void escRevertsTheCellThenDropsTheRow()
    {
        QFETCH(bool, newRow);
        auto w = maintenance();
        QVERIFY(w->show());
        w->query->MoveTo(1);
        w->grid->SetSelectedIndex(0);
        if (newRow)
            press(w->grid, Qt::Key_Insert);
        else
            click(w->navigator, TDBNavigator::nbEdit);
        // One value written into its field (Tab), another still in the cell.
        type(w->grid, QStringLiteral("Eger"));
        press(w->grid, Qt::Key_Tab);
        type(w->grid, QStringLiteral("42"));
        QCOMPARE(w->grid->Editor()->text(), QStringLiteral("42"));
        press(w->grid, Qt::Key_Escape);
        QCOMPARE(w->query->State(), newRow ? DB::dsInsert : DB::dsEdit);
        QCOMPARE(shownCell(w->grid, 1, 1), newRow ? QString() : QStringLiteral("-2"));
        QCOMPARE(shownCell(w->grid, 1, 0), QStringLiteral("Eger"));
        press(w->grid, Qt::Key_Escape);
        QCOMPARE(w->query->State(), DB::dsBrowse);
        QCOMPARE(w->query->BufferedCount(), 6);
        QCOMPARE(shownCell(w->grid, 1, 0), QStringLiteral("Győr"));
        QCOMPARE(markAt(w->grid, 1), DBGridIndicator::ArrowMark);
        press(w->grid, Qt::Key_Down);
        QCOMPARE(table(), demo);
    }

    // Typed text that does not convert stops the post with the field's message; the row
    // stays pending with what was typed, and nothing reaches the table.
    void aValueThatDoesNotConvertKeepsTheRowPending_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("date") << 3 << "31.31.31" << "'31.31.31' is not a valid date.";
        QTest::newRow("integer out of range") << 1 << "99999999999"
                                              << "'99999999999' is not a valid integer value for field 'temp_lo'";
    }
    void aValueThatDoesNotConvertKeepsTheRowPending()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        auto w = maintenance();
        QVERIFY(w->show());
        click(w->navigator, TDBNavigator::nbEdit);
        w->grid->SetSelectedIndex(column);
        type(w->grid, typed);
        Dialogs dialogs;
        click(w->navigator, TDBNavigator::nbPost);
        QCOMPARE(dialogs.texts(), QStringList{message});
        QCOMPARE(dialogs.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(w->query->State(), DB::dsEdit);
        QVERIFY(w->grid->EditorMode());
        QCOMPARE(w->grid->Editor()->text(), typed);
        QCOMPARE(table(), demo);

        // Moving off tries again and stays on the row; the grid stays on it too.
        press(w->grid, Qt::Key_Down);
        QCOMPARE(dialogs.texts(), (QStringList{message, message}));
        QCOMPARE(w->query->CurrentIndex(), 0);
        QCOMPARE(currentRecord(w->grid), 0);
        QCOMPARE(w->query->State(), DB::dsEdit);
        QCOMPARE(w->grid->Editor()->text(), typed);
        clickCell(w->grid, 3, 0);
        QCOMPARE(dialogs.seen.size(), 3);
        QCOMPARE(w->query->CurrentIndex(), 0);
        QCOMPARE(currentRecord(w->grid), 0);
        QVERIFY(w->grid->EditorMode());
        QCOMPARE(w->grid->Editor()->text(), typed);

        // Corrected, the row goes.
        press(w->grid, Qt::Key_Escape);
        type(w->grid, column == 3 ? shortDate(2024, 3, 7) : QStringLiteral("8"));
        press(w->grid, Qt::Key_Down);
        QCOMPARE(w->query->State(), DB::dsBrowse);
        QStringList expected = demo;
        expected[0] = column == 3 ? "Budapest|3|11|2024-03-07" : "Budapest|8|11|2024-03-01";
        QCOMPARE(table(), expected);
    }

    // A required column left empty: "Field 'city' must have a value", the grid goes to
    // that column, the row stays pending.
    void anEmptyRequiredFieldKeepsTheRowPending()
    {
        QVERIFY(pg.exec("ALTER TABLE teszt ALTER COLUMN city SET NOT NULL"));
        auto w = maintenance();
        QVERIFY(w->show());
        press(w->grid, Qt::Key_Insert);
        w->grid->SetSelectedIndex(2);
        type(w->grid, QStringLiteral("12"));
        Dialogs dialogs;
        click(w->navigator, TDBNavigator::nbPost);
        QCOMPARE(dialogs.texts(), QStringList{"Field 'city' must have a value."});
        QCOMPARE(w->query->State(), DB::dsInsert);
        QCOMPARE(w->grid->SelectedIndex(), 0);
        QCOMPARE(shownCell(w->grid, 0, 2), QStringLiteral("12"));
        QCOMPARE(table(), demo);

        type(w->grid, QStringLiteral("Eger"));
        click(w->navigator, TDBNavigator::nbPost);
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(w->query->State(), DB::dsBrowse);
        QCOMPARE(table(), demo + QStringList{"Eger||12|"});
    }

    // The server refuses the row: its error in the error box, the row pending as typed,
    // the record and the view where they were, however the user tried to move on.
    void aRowTheServerRefusesStaysPending_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("Down") << "Down";
        QTest::newRow("wheel") << "wheel down";
        QTest::newRow("wheel over the scroll bar") << "wheel on bar";
        QTest::newRow("scroll bar's arrow") << "bar down";
        QTest::newRow("scroll bar's track") << "bar page";
        QTest::newRow("scroll bar's thumb") << "thumb";
    }
    void aRowTheServerRefusesStaysPending()
    {
        QFETCH(QString, leave);
        QVERIFY(pg.exec("ALTER TABLE teszt ADD CONSTRAINT lo_below_hi CHECK (temp_lo <= temp_hi)"));
        auto w = maintenance();
        makeShort(w.get());
        QVERIFY(w->show());
        click(w->navigator, TDBNavigator::nbEdit);
        w->grid->SetSelectedIndex(1);
        type(w->grid, QStringLiteral("50"));
        Dialogs dialogs;
        if (leave == u"Down") press(w->grid, Qt::Key_Down);
        else if (leave == u"bar page") clickScrollBar(w->grid, true, true);
        else scroll(w.get(), leave);
        QCOMPARE(dialogs.seen.size(), 1);
        QVERIFY2(dialogs.seen[0].text.contains(QStringLiteral("lo_below_hi")), qPrintable(dialogs.seen[0].text));
        QCOMPARE(w->query->State(), DB::dsEdit);
        QCOMPARE(w->query->CurrentIndex(), 0);
        QCOMPARE(currentRecord(w->grid), 0);
        QCOMPARE(w->grid->View()->verticalScrollBar()->value(), 0);   // the view did not move either
        QCOMPARE(w->grid->View()->verticalScrollBar()->sliderPosition(), 0);
        QCOMPARE(shownCell(w->grid, 0, 1), QStringLiteral("50"));
        QCOMPARE(table(), demo);
        click(w->navigator, TDBNavigator::nbCancel);
        QCOMPARE(shownCell(w->grid, 0, 1), QStringLiteral("3"));
        QCOMPARE(table(), demo);
    }

    // Leaving the grid for another control: an untouched new row goes, typed text is
    // written into its field (the row stays pending).
    void leavingTheGrid()
    {
        auto w = maintenance();
        QVERIFY(w->show());
        press(w->grid, Qt::Key_Insert);
        QCOMPARE(w->query->BufferedCount(), 7);
        w->other->setFocus(Qt::TabFocusReason);
        QCOMPARE(w->query->State(), DB::dsBrowse);
        QCOMPARE(w->query->BufferedCount(), 6);

        w->grid->SetFocus();
        click(w->navigator, TDBNavigator::nbEdit);
        w->grid->SetSelectedIndex(0);
        type(w->grid, QStringLiteral("Pest"));
        w->other->setFocus(Qt::TabFocusReason);
        QVERIFY(!w->grid->EditorMode());
        QCOMPARE(w->query->State(), DB::dsEdit);
        QCOMPARE(w->query->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Pest"));
        click(w->navigator, TDBNavigator::nbPost);
        QStringList expected = demo;
        expected[0] = "Pest|3|11|2024-03-01";
        QCOMPARE(table(), expected);
    }

    // A query that caches its changes through an update-statement set: typed values, new
    // rows and deletions show in the grid but never reach the table, and are gone when
    // the query closes.
    void aCachingQuerysChangesNeverReachTheTable()
    {
        const QStringList before = table();
        GridWindow w({QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz")}, false, true);
        auto* updates = new TUpdateSQL(w.host.get());
        updates->SetModifySQL({QStringLiteral("UPDATE teszt SET temp_lo = -100")});
        w.query->SetCachedUpdates(true);
        w.query->SetUpdateObject(updates);
        w.query->Open();
        QVERIFY(w.query->CanModify());
        QVERIFY(w.show());
        Dialogs dialogs;

        w.grid->SetSelectedIndex(1);
        type(w.grid, QStringLiteral("42"));           // AutoEdit on: typing starts the edit
        QCOMPARE(w.query->State(), DB::dsEdit);
        press(w.grid, Qt::Key_Down);                  // into the cache
        QCOMPARE(w.query->State(), DB::dsBrowse);
        press(w.grid, Qt::Key_Insert);
        w.grid->SetSelectedIndex(0);
        type(w.grid, QStringLiteral("Cache"));
        press(w.grid, Qt::Key_Up);
        w.query->MoveTo(3);                           // Pécs
        dialogs.answer(QStringLiteral("OK"));
        press(w.grid, Qt::Key_Delete, Qt::ControlModifier);

        QCOMPARE(dialogs.texts(), QStringList{"Delete record?"});
        QCOMPARE(shownRows(w.grid), (QStringList{
            "Budapest|42|11|" + shortDate(2024, 3, 1), "Cache|||", "Győr|-2|7|" + shortDate(2024, 3, 2),
            "Szeged|4|15|" + shortDate(2024, 3, 4), "Pozsony|1|9|" + shortDate(2024, 3, 3), "Debrecen|0|10|"}));
        QCOMPARE(table(), before);

        w.query->Close();
        w.query->Open();
        QCOMPARE(shownRows(w.grid).size(), 6);
        QCOMPARE(shownCell(w.grid, 0, 1), QStringLiteral("3"));
        QCOMPARE(table(), before);
    }
};

PGTESZT_CONTROLS_TEST_MAIN(DBGridEditTest)
#include "DBGridEditTest.moc"
