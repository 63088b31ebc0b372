// The navigator: which buttons are enabled in each state of its data set, what a click
// does (directly, whatever AutoEdit says), the delete confirmation, its look and hints.

#include "ControlsFixture.h"
#include "db/EDBEngineError.h"

#include <QAccessible>

#include "forms/NavigatorGlyphs.h"

#include <QHelpEvent>
#include <QImage>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>

using Nav = TDBNavigator;

class DBNavigatorTest : public DbServerTest {
    Q_OBJECT

private:
    QStringList table()
    {
        return pg.rows(QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
    }
    // The enabled buttons as letters, First to Refresh, '-' for a disabled one.
    static QString enabledButtons(TDBNavigator* navigator)
    {
        static const char letters[] = "FPNLIDEpCR";
        QString s;
        for (int i = 0; i < Nav::ButtonCount; ++i)
            s += navigator->ButtonAt(i)->isEnabled() ? QChar::fromLatin1(letters[i]) : QLatin1Char('-');
        return s;
    }
    // The same as assistive tools read it: each button found by its accessible name (the
    // hint), enabled or not by its accessible state.
    static QString accessibleButtons(TDBNavigator* navigator)
    {
        static const char letters[] = "FPNLIDEpCR";
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(navigator);
        QString s;
        for (int i = 0; i < Nav::ButtonCount; ++i) {
            QAccessibleInterface* button = nullptr;
            for (int c = 0; bar && c < bar->childCount() && !button; ++c)
                if (bar->child(c)->text(QAccessible::Name) == Nav::HintText(Nav::ButtonKind(i)))
                    button = bar->child(c);
            if (!button)
                return QStringLiteral("no button named ") + Nav::HintText(Nav::ButtonKind(i));
            s += button->role() == QAccessible::Button && !button->state().disabled
                     ? QChar::fromLatin1(letters[i])
                     : QLatin1Char('-');
        }
        return s;
    }
    static void click(TDBNavigator* navigator, Nav::TNavigateBtn button)
    {
        QTest::mouseClick(navigator->Button(button), Qt::LeftButton);
    }
    static bool sameImage(const QPixmap& a, const QPixmap& b)
    {
        return a.toImage().convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
    }

    const QStringList demo = demoRows();

private slots:
    // F First, P Prior, N Next, L Last, I Insert, D Delete, E Edit, p Post, C Cancel,
    // R Refresh.
    void theButtonsFollowTheDataSetsState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("closed") << "closed" << "----------";
        QTest::newRow("empty") << "empty" << "----I-E--R";
        QTest::newRow("first row") << "first" << "--NLIDE--R";
        QTest::newRow("middle row") << "middle" << "FPNLIDE--R";
        QTest::newRow("last row") << "last" << "FP--IDE--R";
        QTest::newRow("editing") << "editing" << "--NLID-pCR";
        QTest::newRow("inserting") << "inserting" << "FPNLID-pCR";
        QTest::newRow("read-only, first row") << "read-only" << "--NL------";
        QTest::newRow("read-only, last row") << "read-only last" << "FP--------";
        QTest::newRow("after a failed open") << "failed" << "----------";
    }
    void theButtonsFollowTheDataSetsState()
    {
        QFETCH(QString, state);
        QFETCH(QString, enabled);
        if (state == u"empty")
            QVERIFY(pg.exec("DELETE FROM teszt"));
        const bool live = !state.startsWith(u"read-only");
        QStringList sql = orderedLiveSql();
        if (state == u"failed")
            sql = {QStringLiteral("SELECT nothing FROM no_such_table")};
        GridWindow w(sql, live, false);
        QVERIFY(w.show());
        if (state == u"failed") {
            Dialogs dialogs;
            // The open fails with the server's complaint, and the query stays closed.
            QVERIFY_THROWS_EXCEPTION(EDBEngineError, w.query->Open());
            QVERIFY(!w.query->Active());
        } else if (state != u"closed") {
            w.query->Open();
        }
        if (state == u"middle") w.query->Next();
        if (state == u"last" || state == u"read-only last") w.query->Last();
        if (state == u"editing") w.query->Edit();
        if (state == u"inserting") w.query->Insert();
        QCOMPARE(enabledButtons(w.navigator), enabled);
        QCOMPARE(accessibleButtons(w.navigator), enabled);

        // A click on a disabled button does nothing at all.
        const int row = w.query->Active() ? w.query->CurrentIndex() : -1;
        const DB::TDataSetState before = w.query->State();
        for (int i = 0; i < Nav::ButtonCount; ++i)
            if (!w.navigator->ButtonAt(i)->isEnabled())
                QTest::mouseClick(w.navigator->ButtonAt(i), Qt::LeftButton);
        QCOMPARE(w.query->State(), before);
        if (w.query->Active())
            QCOMPARE(w.query->CurrentIndex(), row);
        QCOMPARE(table(), state == u"empty" ? QStringList{} : demo);
    }

    // The buttons act on the data set directly: moves, Edit with AutoEdit off, Cancel,
    // Insert and Post, Refresh; the keyboard focus stays on the grid.
    void clicksCallTheDataSetDirectly()
    {
        GridWindow w(orderedLiveSql(), true, false);
        w.query->Open();
        QVERIFY(w.show());
        click(w.navigator, Nav::nbNext);
        QCOMPARE(w.query->CurrentIndex(), 1);
        QCOMPARE(w.grid->View()->currentIndex().row(), 1);
        click(w.navigator, Nav::nbLast);
        QCOMPARE(w.query->CurrentIndex(), 5);
        QVERIFY(w.query->Eof());
        click(w.navigator, Nav::nbPrior);
        QCOMPARE(w.query->CurrentIndex(), 4);
        click(w.navigator, Nav::nbFirst);
        QCOMPARE(w.query->CurrentIndex(), 0);
        QVERIFY(w.query->Bof());
        QCOMPARE(enabledButtons(w.navigator), QStringLiteral("--NLIDE--R"));
        QVERIFY(w.grid->View()->hasFocus());

        click(w.navigator, Nav::nbEdit);   // AutoEdit is off: the button edits all the same
        QCOMPARE(w.query->State(), DB::dsEdit);
        w.query->FieldByName(QStringLiteral("temp_hi"))->SetAsInteger(12);
        click(w.navigator, Nav::nbCancel);
        QCOMPARE(w.query->State(), DB::dsBrowse);
        QCOMPARE(shownCell(w.grid, 0, 2), QStringLiteral("11"));

        // A new row posted with nothing typed: a row of empty values.
        click(w.navigator, Nav::nbInsert);
        QCOMPARE(w.query->State(), DB::dsInsert);
        QCOMPARE(enabledButtons(w.navigator), QStringLiteral("FPNLID-pCR"));
        click(w.navigator, Nav::nbPost);
        QCOMPARE(w.query->State(), DB::dsBrowse);
        QCOMPARE(table(), demo + QStringList{"|||"});

        QVERIFY(pg.exec("INSERT INTO teszt (city) VALUES ('Eger')"));
        click(w.navigator, Nav::nbRefresh);
        QCOMPARE(w.query->BufferedCount(), 8);
        QCOMPARE(shownCell(w.grid, 7, 0), QStringLiteral("Eger"));
        QVERIFY(w.grid->View()->hasFocus());
    }

    // A screen reader's press is a click, run once its request has returned: a move, and
    // Delete with its confirmation (which would otherwise hold the tool until it closes).
    void pressesOfAssistiveTools()
    {
        GridWindow w(orderedLiveSql(), true, false);
        w.query->Open();
        QVERIFY(w.show());
        const auto actions = [&](Nav::TNavigateBtn button) {
            return QAccessible::queryAccessibleInterface(w.navigator->Button(button))->actionInterface();
        };
        QCOMPARE(actions(Nav::nbFirst)->actionNames(), QStringList{});   // disabled: nothing to do
        QCOMPARE(actions(Nav::nbNext)->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        actions(Nav::nbNext)->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(w.query->CurrentIndex(), 0);   // not inside the tool's request
        QTRY_COMPARE(w.query->CurrentIndex(), 1);

        Dialogs dialogs;
        dialogs.answer(QStringLiteral("OK"));
        actions(Nav::nbDelete)->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(dialogs.seen.isEmpty());
        QTRY_COMPARE(dialogs.texts(), QStringList{QStringLiteral("Delete record?")});
        QTRY_COMPARE(table().size(), demo.size() - 1);
    }

    // On an empty table Edit starts a new row: the blank row becomes it.
    void editOnAnEmptyTableStartsANewRow()
    {
        QVERIFY(pg.exec("DELETE FROM teszt"));
        GridWindow w(orderedLiveSql(), true, false);
        w.query->Open();
        QVERIFY(w.show());
        QCOMPARE(shownRows(w.grid), QStringList{"|||"});
        click(w.navigator, Nav::nbEdit);
        QCOMPARE(w.query->State(), DB::dsInsert);
        QCOMPARE(shownRows(w.grid), QStringList{"|||"});
        QCOMPARE(enabledButtons(w.navigator), QStringLiteral("FPNLID-pCR"));
        type(w.grid, QStringLiteral("Eger"));
        click(w.navigator, Nav::nbPost);
        QCOMPARE(table(), QStringList{"Eger|||"});
        QCOMPARE(shownRows(w.grid), QStringList{"Eger|||"});
        QCOMPARE(enabledButtons(w.navigator).mid(4), QStringLiteral("IDE--R"));
    }

    // Delete asks first while ConfirmDelete is on; only OK deletes.
    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("confirmation, OK") << true << "OK" << true;
        QTest::newRow("confirmation, Cancel") << true << "Cancel" << false;
        QTest::newRow("confirmation, Esc") << true << "Esc" << false;
        QTest::newRow("no confirmation") << false << "" << true;
    }
    void deleteAsksFirst()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        GridWindow w(orderedLiveSql(), true, false);
        w.navigator->SetConfirmDelete(confirm);
        w.query->Open();
        QVERIFY(w.show());
        w.query->MoveTo(1);
        Dialogs dialogs;
        if (!answer.isEmpty())
            dialogs.answer(answer);
        click(w.navigator, Nav::nbDelete);
        if (confirm) {
            QCOMPARE(dialogs.seen.size(), 1);
            QCOMPARE(dialogs.seen[0].title, QStringLiteral("Confirm"));
            QCOMPARE(dialogs.seen[0].text, QStringLiteral("Delete record?"));
        } else {
            paintNow(w.navigator);
            QCOMPARE(dialogs.seen.size(), 0);
        }
        QStringList expected = demo;
        if (deleted)
            expected.removeAt(1);
        QCOMPARE(table(), expected);
        QCOMPARE(shownCell(w.grid, 1, 0), deleted ? QStringLiteral("Pécs") : QStringLiteral("Győr"));
    }

    // Delete while a row is edited deletes the stored row; on a new row it drops the row
    // and sends nothing.
    void deleteOfAPendingRow_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::newRow("edited row") << false;
        QTest::newRow("new row") << true;
    }
    void deleteOfAPendingRow()
    {
        QFETCH(bool, newRow);
        GridWindow w(orderedLiveSql(), true, false);
        w.query->Open();
        QVERIFY(w.show());
        w.query->MoveTo(2);
        click(w.navigator, newRow ? Nav::nbInsert : Nav::nbEdit);
        w.query->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Changed"));
        Dialogs dialogs;
        click(w.navigator, Nav::nbDelete);
        QCOMPARE(dialogs.texts(), QStringList{"Delete record?"});
        QCOMPARE(w.query->State(), DB::dsBrowse);
        QStringList expected = demo;
        if (!newRow)
            expected.removeAt(2);
        QCOMPARE(table(), expected);
        QCOMPARE(w.query->BufferedCount(), int(expected.size()));
        QCOMPARE(shownCell(w.grid, 2, 0), newRow ? QStringLiteral("Pécs") : QStringLiteral("Szeged"));
    }

    // An error of a click goes to the error box; the loop goes on.
    void anErrorOfAClickGoesToTheErrorBox()
    {
        GridWindow w(orderedLiveSql(), true, false);
        w.query->Open();
        QVERIFY(w.show());
        QVERIFY(pg.exec("UPDATE teszt SET temp_hi = 77 WHERE city = 'Budapest'"));
        Dialogs dialogs;
        click(w.navigator, Nav::nbEdit);
        QCOMPARE(dialogs.texts(), QStringList{"Record not found or changed by another user."});
        QCOMPARE(w.query->State(), DB::dsBrowse);
        click(w.navigator, Nav::nbRefresh);
        click(w.navigator, Nav::nbEdit);
        QCOMPARE(w.query->State(), DB::dsEdit);
        QCOMPARE(dialogs.seen.size(), 1);
    }

    // Ten buttons of 24 pixels in a 240-pixel navigator, none takes the focus, each with
    // its own picture in an enabled and a disabled look; a flat look without Ctl3D.
    void theButtonsLookAndPlace()
    {
        TDBNavigator navigator;
        navigator.SetBounds(8, 8, 240, 25);
        QCOMPARE(navigator.focusPolicy(), Qt::NoFocus);
        QList<QImage> pictures;
        for (int i = 0; i < Nav::ButtonCount; ++i) {
            QToolButton* b = navigator.ButtonAt(i);
            QCOMPARE(b->geometry(), QRect(24 * i, 0, 24, 25));
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            QVERIFY(!b->isEnabled());   // no data source
            const QPixmap normal = b->icon().pixmap(16, QIcon::Normal);
            const QPixmap disabled = b->icon().pixmap(16, QIcon::Disabled);
            QVERIFY(!normal.isNull());
            QVERIFY(!sameImage(normal, disabled));
            QVERIFY(sameImage(normal, NavigatorGlyphs::Picture(i, true)));
            QVERIFY(!pictures.contains(normal.toImage()));
            pictures << normal.toImage();
        }
        QCOMPARE(navigator.Button(Nav::nbRefresh), navigator.ButtonAt(9));

        navigator.SetVisibleButtons(Nav::nbFirst | Nav::nbPrior | Nav::nbNext | Nav::nbLast);
        QCOMPARE(navigator.ButtonAt(3)->geometry(), QRect(180, 0, 60, 25));
        QVERIFY(navigator.ButtonAt(4)->isHidden());

        QVERIFY(navigator.Effective3D());
        navigator.SetCtl3D(false);
        QVERIFY(!navigator.ParentCtl3D());
        QVERIFY(!navigator.Effective3D());
    }

    void theHintsShowOnlyWhenHintsAreOn_data()
    {
        QTest::addColumn<bool>("showHint");
        QTest::newRow("hints off") << false;
        QTest::newRow("hints on") << true;
    }
    void theHintsShowOnlyWhenHintsAreOn()
    {
        QFETCH(bool, showHint);
        const QStringList hints{"First record", "Prior record", "Next record", "Last record", "Insert record",
                                "Delete record", "Edit record", "Post edit", "Cancel edit", "Refresh data"};
        QWidget host;
        auto* navigator = new TDBNavigator(&host);
        navigator->SetBounds(8, 8, 240, 25);
        navigator->SetShowHint(showHint);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        for (int i = 0; i < Nav::ButtonCount; ++i) {
            QCOMPARE(Nav::HintText(Nav::ButtonKind(i)), hints[i]);
            QToolTip::hideText();
            QToolButton* b = navigator->ButtonAt(i);
            QHelpEvent help(QEvent::ToolTip, b->rect().center(), b->mapToGlobal(b->rect().center()));
            QCoreApplication::sendEvent(b, &help);
            QCOMPARE(QToolTip::isVisible(), showHint);
            if (showHint)
                QCOMPARE(QToolTip::text(), hints[i]);
            // Assistive tools hear the hint as the button's name either way; it is no
            // tool-tip of the button.
            QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), hints[i]);
            QVERIFY(b->toolTip().isEmpty());
        }
        QToolTip::hideText();
    }
};

PGTESZT_CONTROLS_TEST_MAIN(DBNavigatorTest)
#include "DBNavigatorTest.moc"
