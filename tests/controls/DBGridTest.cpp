// The grid over an open, empty or closed query: what it shows, rows read as it scrolls,
// the current cell following the data set, and a read-only result refusing every change.

#include "ControlsFixture.h"

#include "forms/DBGridIndicator.h"
#include "forms/DBGridModel.h"
#include "db/RowWindow.h"
#include "db/TField.h"
#include "tests/support/EngineTrace.h"

#include <QAccessible>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QTableView>

class DBGridTest : public DbServerTest {
    Q_OBJECT

private:
    QStringList table()
    {
        return pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }

private slots:
    // The list window's query: titled columns in field order, numbers right-aligned,
    // dates in the short format, an empty value as an empty cell, the arrow on row one.
    void anOpenQueryShowsItsFieldsInOrder()
    {
        GridWindow w(listSql(), false, true);
        w.query->Open();
        QVERIFY(w.show());
        QCOMPARE(titles(w.grid), (QStringList{"city", "temp_lo", "temp_hi", "datum"}));
        const QStringList rows = shownRows(w.grid);
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.mid(0, 3), (QStringList{"Budapest|3|11|" + shortDate(2024, 3, 1),
                                              "Győr|-2|7|" + shortDate(2024, 3, 2),
                                              "Pozsony|1|9|" + shortDate(2024, 3, 3)}));
        // The two rows of 4 March come together, in the server's order; the row without a
        // date where the server puts it (last, ascending).
        QCOMPARE(QSet<QString>(rows.begin() + 3, rows.begin() + 5),
                 (QSet<QString>{"Pécs|5|14|" + shortDate(2024, 3, 4), "Szeged|4|15|" + shortDate(2024, 3, 4)}));
        QCOMPARE(rows.at(5), QStringLiteral("Debrecen|0|10|"));

        QAbstractItemModel* model = w.grid->View()->model();
        const auto alignment = [&](int column) {
            return model->data(model->index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(alignment(0), Qt::AlignLeft);
        QCOMPARE(alignment(1), Qt::AlignRight);
        QCOMPARE(alignment(2), Qt::AlignRight);
        QCOMPARE(markAt(w.grid, 0), DBGridIndicator::ArrowMark);
        QCOMPARE(markAt(w.grid, 1), DBGridIndicator::NoMark);
        QCOMPARE(currentRecord(w.grid), 0);
        QVERIFY(w.grid->View()->selectionModel()->isSelected(w.grid->View()->currentIndex()));
        QVERIFY(w.grid->View()->verticalHeader()->isVisible());
        QVERIFY(w.grid->View()->horizontalHeader()->isVisible());
        QVERIFY(w.grid->View()->showGrid());
        QVERIFY(w.grid->View()->horizontalHeader()->sectionsMovable());
        QCOMPARE(w.grid->View()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

        // Assistive tools read a table with the same titles and cells.
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(w.grid->View());
        QVERIFY(view && view->tableInterface());
        QCOMPARE(view->role(), QAccessible::Table);
        QAccessibleTableInterface* table = view->tableInterface();
        QCOMPARE(table->columnCount(), 4);
        QCOMPARE(table->rowCount(), 6);
        QStringList accessibleTitles, headerCells, firstRow;
        for (int c = 0; c < table->columnCount(); ++c) {
            accessibleTitles << table->columnDescription(c);
            QAccessibleTableCellInterface* cell = table->cellAt(0, c)->tableCellInterface();
            // Qt hands out each header cell as a new interface that it does not keep: handed
            // to its cache (uniqueId) it can be freed there.
            const QList<QAccessibleInterface*> header = cell->columnHeaderCells();
            QCOMPARE(header.size(), 1);
            headerCells << header.first()->text(QAccessible::Name);
            for (QAccessibleInterface* headerCell : header)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(headerCell));
            firstRow << table->cellAt(0, c)->text(QAccessible::Name);
        }
        QCOMPARE(accessibleTitles, (QStringList{"city", "temp_lo", "temp_hi", "datum"}));
        QCOMPARE(headerCells, accessibleTitles);
        QCOMPARE(firstRow.join(QLatin1Char('|')), rows.at(0));
    }

    void anEmptyQueryShowsTitledColumnsOverOneBlankRow()
    {
        QVERIFY(pg.exec("DELETE FROM teszt"));
        GridWindow w(listSql(), false, true);
        w.query->Open();
        QVERIFY(w.show());
        QCOMPARE(titles(w.grid), (QStringList{"city", "temp_lo", "temp_hi", "datum"}));
        QCOMPARE(shownRows(w.grid), QStringList{"|||"});
        QCOMPARE(markAt(w.grid, 0), DBGridIndicator::NoMark);
        QVERIFY(!w.grid->View()->selectionModel()->hasSelection());   // the blank row is no record
    }

    // Closed: one blank, untitled column over one blank row; open: the fields; closed
    // again: the blank column once more.
    void aClosedQueryShowsOneBlankUntitledColumn()
    {
        GridWindow w(listSql(), false, true);
        QVERIFY(w.show());
        QCOMPARE(titles(w.grid), QStringList{""});
        QCOMPARE(shownRows(w.grid), QStringList{""});
        w.query->Open();
        QCOMPARE(titles(w.grid).size(), 4);
        QCOMPARE(shownRows(w.grid).size(), 6);
        w.query->Close();
        QCOMPARE(titles(w.grid), QStringList{""});
        QCOMPARE(shownRows(w.grid), QStringList{""});
        QCOMPARE(markAt(w.grid, 0), DBGridIndicator::NoMark);
        QVERIFY(!w.grid->View()->selectionModel()->hasSelection());
    }

    // The current cell is painted as selected only while the focus is in the grid (the
    // default options do not show the selection always), wherever the focus went.
    void theCurrentCellLooksSelectedOnlyWithTheFocus_data()
    {
        QTest::addColumn<QString>("focus");      // grid, editor (the cell's), other
        QTest::addColumn<bool>("alwaysShow");    // dgAlwaysShowSelection added to the defaults
        QTest::addColumn<bool>("painted");
        QTest::newRow("focus in the grid") << "grid" << false << true;
        QTest::newRow("focus in another control") << "other" << false << false;
        QTest::newRow("focus back in the grid") << "back" << false << true;
        QTest::newRow("another control, always shown") << "other" << true << true;
    }
    void theCurrentCellLooksSelectedOnlyWithTheFocus()
    {
        QFETCH(QString, focus);
        QFETCH(bool, alwaysShow);
        QFETCH(bool, painted);
        GridWindow w(orderedLiveSql(), false, true);
        QVERIFY(!w.grid->Options().testFlag(TDBGrid::dgAlwaysShowSelection));
        if (alwaysShow)
            w.grid->SetOptions(w.grid->Options() | TDBGrid::dgAlwaysShowSelection);
        w.query->Open();
        QVERIFY(w.show());
        w.query->MoveTo(2);
        if (focus != u"grid") {
            w.other->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(w.other->hasFocus());
        }
        if (focus == u"back") {
            w.grid->SetFocus();
            QTRY_VERIFY(w.grid->View()->hasFocus());
        }
        QTableView* view = w.grid->View();
        QVERIFY(view->selectionModel()->isSelected(view->currentIndex()));   // the model keeps it
        QCOMPARE(w.grid->ShowsSelection(), painted);
        // What the screen shows: the share of the current cell (a city, left-aligned, so
        // most of the cell is background) painted in the highlight colour.
        const QImage image = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(view->currentIndex()).adjusted(1, 1, -2, -2);
        QVERIFY(!cell.isEmpty());
        // Near the palette's highlight (the style may shade it a little), far from the base.
        const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
        const auto near = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 40;
        };
        QVERIFY(!near(highlight, view->palette().color(QPalette::Active, QPalette::Base)));
        const auto highlighted = [&](const QRect& r) {
            int count = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    count += near(QColor(image.pixel(x, y)), highlight);
            return count * 2 > r.width() * r.height();
        };
        QCOMPARE(highlighted(cell), painted);
        // Another row's cell never looks selected.
        QVERIFY(!highlighted(view->visualRect(view->model()->index(0, 0)).adjusted(1, 1, -2, -2)));
    }

    // A large result shows its first rows without reading the rest; more come as the
    // user pages down, and Ctrl+End goes to the very last row. The view only ever holds a
    // screenful of rows (Qt keeps geometry for every row it is told of); the scroll bar
    // stands for all the rows known.
    void rowsAreReadAsTheGridScrolls()
    {
        QVERIFY(pg.exec("INSERT INTO teszt (city, temp_lo, temp_hi, datum) "
                        "SELECT 'Row ' || n, n, n + 1, DATE '2030-01-01' + (n % 1000) "
                        "FROM generate_series(1, 100000) AS n"));
        GridWindow w(listSql(), false, true);
        w.query->Open();
        QVERIFY(w.show());
        paintNow(w.grid);
        const int first = w.query->BufferedCount();
        QVERIFY2(first < 1000, qPrintable(QString::number(first)));
        QVERIFY(w.query->CanFetchMore());
        DBGridModel* model = w.grid->Model();
        QTableView* view = w.grid->View();
        const int whole = model->WholeRows();
        // The rows the grid has room for, every one of them seen.
        QVERIFY2(whole > 3 && whole < 40, qPrintable(QString::number(whole)));
        QVERIFY(model->rowCount() == whole || model->rowCount() == whole + 1);
        QVERIFY(view->rowViewportPosition(model->rowCount() - 1) < view->viewport()->height());
        QCOMPARE(model->RecordCount(), first);
        QCOMPARE(view->verticalScrollBar()->maximum(), first - whole + 1);   // one more: rows to come

        for (int i = 0; i < 40; ++i)
            press(w.grid, Qt::Key_PageDown);
        QCOMPARE(w.query->CurrentIndex(), 40 * whole);
        QVERIFY(w.query->BufferedCount() > first);
        QCOMPARE(currentRecord(w.grid), w.query->CurrentIndex());
        QCOMPARE(model->TopRecord(), w.query->CurrentIndex() - whole + 1);   // at the bottom
        QCOMPARE(shownCell(w.grid, w.query->CurrentIndex(), 1), model->FieldAt(1)->DisplayText());
        QCOMPARE(view->verticalScrollBar()->value(), model->TopRecord());
        QVERIFY(model->rowCount() <= whole + 1);

        press(w.grid, Qt::Key_End, Qt::ControlModifier);
        QTRY_VERIFY(w.query->RowCountKnown());   // the count comes after the last rows are shown
        QCOMPARE(w.query->BufferedCount(), 100006);
        QCOMPARE(w.query->CurrentIndex(), 100005);
        QCOMPARE(currentRecord(w.grid), 100005);
        QCOMPARE(markAt(w.grid, 100005), DBGridIndicator::ArrowMark);
        QCOMPARE(model->TopRecord(), 100006 - whole);
        QCOMPARE(view->verticalScrollBar()->maximum(), 100006 - whole);
        QCOMPARE(view->verticalScrollBar()->value(), 100006 - whole);
        QVERIFY(model->rowCount() <= whole + 1);
        QCOMPARE(view->verticalHeader()->count(), model->rowCount());
        press(w.grid, Qt::Key_Up);
        QCOMPARE(model->TopRecord(), 100006 - whole);   // still on the screen: nothing moves
        press(w.grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(w.query->CurrentIndex(), 0);
        QCOMPARE(currentRecord(w.grid), 0);
        QCOMPARE(model->TopRecord(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QCOMPARE(view->currentIndex().row(), 0);
    }

    // Dragging the scroll bar's thumb over a large result reads nothing on the way: where
    // it is let go, the current record jumps there and a screenful around it is read.
    void aDraggedThumbJumpsWithoutReadingTheWay_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::newRow("to the middle") << 0.5;
        QTest::newRow("to a quarter") << 0.25;
        QTest::newRow("to the bottom") << 1.0;
    }
    void aDraggedThumbJumpsWithoutReadingTheWay()
    {
        QFETCH(double, fraction);
        QVERIFY(pg.exec("INSERT INTO teszt (city, temp_lo, temp_hi, datum) "
                        "SELECT 'Row ' || n, n, n + 1, DATE '2030-01-01' + (n % 1000) "
                        "FROM generate_series(1, 100000) AS n"));
        GridWindow w(listSql(), false, true);
        w.query->Open();
        QVERIFY(w.show());
        press(w.grid, Qt::Key_End, Qt::ControlModifier);   // every row known (counted)
        QTRY_VERIFY(w.query->RowCountKnown());
        press(w.grid, Qt::Key_Home, Qt::ControlModifier);
        const int rows = w.query->BufferedCount();
        QCOMPARE(rows, 100006);

        // The rows read from the server: the engine's trace of FETCH statements.
        const EngineTrace reads(QStringLiteral("FETCH "));
        dragScrollThumb(w.grid, fraction, 20);
        const int expected = int(fraction * (rows - 1));
        QVERIFY2(qAbs(w.query->CurrentIndex() - expected) <= rows / 100,
                 qPrintable(QStringLiteral("%1, not about %2").arg(w.query->CurrentIndex()).arg(expected)));
        QCOMPARE(currentRecord(w.grid), w.query->CurrentIndex());
        paintNow(w.grid);
        QVERIFY2(reads.count() <= 4, qPrintable(QString::number(reads.count())));
        QVERIFY(w.query->HeldCount() <= RowWindow::kHeldRows);
    }

    // The grid's current row is the data set's: moves made on the data set show in the
    // grid, and the user's keys and clicks move the data set.
    void theCurrentRowIsTheDataSets()
    {
        GridWindow w(orderedLiveSql(), false, true);
        w.query->Open();
        QVERIFY(w.show());
        w.query->MoveTo(3);
        QCOMPARE(currentRecord(w.grid), 3);
        QCOMPARE(markAt(w.grid, 3), DBGridIndicator::ArrowMark);
        w.query->Last();
        QCOMPARE(currentRecord(w.grid), 5);

        clickCell(w.grid, 1, 2);
        QCOMPARE(w.query->CurrentIndex(), 1);
        QCOMPARE(w.grid->View()->currentIndex(), w.grid->Model()->IndexOfRecord(1, 2));
        QCOMPARE(markAt(w.grid, 1), DBGridIndicator::ArrowMark);
        QCOMPARE(markAt(w.grid, 5), DBGridIndicator::NoMark);

        press(w.grid, Qt::Key_Down);
        QCOMPARE(w.query->CurrentIndex(), 2);
        press(w.grid, Qt::Key_Up);
        press(w.grid, Qt::Key_Up);
        QCOMPARE(w.query->CurrentIndex(), 0);
        press(w.grid, Qt::Key_Up);   // at the top: stays
        QCOMPARE(w.query->CurrentIndex(), 0);
        QVERIFY(w.query->Bof());

        // Tab goes along the row, then on to the next row's first cell.
        w.grid->SetSelectedIndex(3);
        press(w.grid, Qt::Key_Tab);
        QCOMPARE(w.query->CurrentIndex(), 1);
        QCOMPARE(w.grid->SelectedIndex(), 0);
        press(w.grid, Qt::Key_Backtab);
        QCOMPARE(w.query->CurrentIndex(), 0);
        QCOMPARE(w.grid->SelectedIndex(), 3);
        QCOMPARE(currentRecord(w.grid), 0);
    }

    // RequestLive off: typing opens the cell's editor and is dropped, Insert, Ctrl+Delete
    // and Down on the last row do nothing, no message comes up, and the table stays.
    void aReadOnlyGridRefusesEveryChangeSilently()
    {
        const QStringList before = table();
        GridWindow w(listSql(), false, true);
        w.query->Open();
        QVERIFY(w.show());
        QVERIFY(!w.query->CanModify());
        Dialogs dialogs;
        const int beeps = TDBGrid::BeepCount();

        w.grid->SetSelectedIndex(1);          // temp_lo of Budapest: 3
        type(w.grid, QStringLiteral("7"));
        QVERIFY(w.grid->EditorMode());
        QCOMPARE(w.grid->Editor()->text(), QStringLiteral("3"));
        press(w.grid, Qt::Key_Backspace);
        press(w.grid, Qt::Key_Delete);
        QCOMPARE(w.grid->Editor()->text(), QStringLiteral("3"));
        press(w.grid, Qt::Key_Escape);
        QVERIFY(!w.grid->EditorMode());

        w.grid->SetSelectedIndex(0);
        press(w.grid, Qt::Key_F2);
        QVERIFY(w.grid->EditorMode());
        QCOMPARE(w.grid->Editor()->text(), QStringLiteral("Budapest"));
        type(w.grid, QStringLiteral("Pest"));
        QCOMPARE(w.grid->Editor()->text(), QStringLiteral("Budapest"));
        press(w.grid, Qt::Key_Escape);
        press(w.grid, Qt::Key_Return);
        QVERIFY(w.grid->EditorMode());
        press(w.grid, Qt::Key_Escape);

        press(w.grid, Qt::Key_Insert);
        press(w.grid, Qt::Key_Delete, Qt::ControlModifier);
        press(w.grid, Qt::Key_End, Qt::ControlModifier);
        press(w.grid, Qt::Key_Down);
        QCOMPARE(w.query->State(), DB::dsBrowse);
        QCOMPARE(w.query->BufferedCount(), 6);
        QCOMPARE(w.grid->View()->model()->rowCount(), 6);
        QCOMPARE(w.query->CurrentIndex(), 5);
        paintNow(w.grid);
        QCOMPARE(dialogs.seen.size(), 0);
        QCOMPARE(TDBGrid::BeepCount(), beeps);
        QCOMPARE(table(), before);
    }

    // A character the column's field never takes sounds the beep, whether or not the row
    // may change; any other is silent.
    void aCharacterTheFieldNeverTakesBeeps_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("beeps");
        for (bool live : {false, true}) {
            const char* kind = live ? "pending row" : "read-only";
            QTest::addRow("%s: letter in temp_lo", kind) << live << 1 << "x" << 1;
            QTest::addRow("%s: point in temp_hi", kind) << live << 2 << "." << 1;
            QTest::addRow("%s: digits and signs in temp_lo", kind) << live << 1 << "-+09" << 0;
            QTest::addRow("%s: letter in city", kind) << live << 0 << "x" << 0;
            QTest::addRow("%s: letter in datum", kind) << live << 3 << "x" << 0;
        }
    }
    void aCharacterTheFieldNeverTakesBeeps()
    {
        QFETCH(bool, live);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(int, beeps);
        GridWindow w(orderedLiveSql(), live, false);
        w.query->Open();
        QVERIFY(w.show());
        if (live)
            w.query->Edit();
        w.grid->SetSelectedIndex(column);
        const QString value = shownCell(w.grid, 0, column);
        const int before = TDBGrid::BeepCount();
        type(w.grid, typed);
        QCOMPARE(TDBGrid::BeepCount() - before, beeps);
        QVERIFY(w.grid->EditorMode());
        // A refused character is not taken; on a read-only result nothing is.
        const QString expected = !live || beeps > 0 ? value : typed;
        QCOMPARE(w.grid->Editor()->text(), expected);
    }
};

PGTESZT_CONTROLS_TEST_MAIN(DBGridTest)
#include "DBGridTest.moc"
