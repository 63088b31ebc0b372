// The four test windows through the real main window and its menu bar: each command shows
// its window modally over a blocked main window and destroys it after it closes; a list
// window that cannot read its table never appears; a command chosen twice starts afresh.

#include "WindowsTestSupport.h"

#include "windows/U_update.h"
#include "forms/TMenuBar.h"
#include "shell/menu.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Clicks the menu bar item with this caption, as the user does: through the window
// system, so that a window blocked by a modal one does not get the click.
bool clickMenu(TForm* window, const QString& caption)
{
    TMenuBar* bar = window->MenuBar();
    if (!bar || !window->windowHandle())
        return false;
    for (QAction* action : bar->actions())
        if (action->text() == caption) {
            const QPoint at = bar->mapTo(window, bar->actionGeometry(action).center());
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            return true;
        }
    return false;
}

} // namespace

class MenuCommandsTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    std::unique_ptr<ScriptedLogin> login;

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        pg.useEngineConfig();
        login = std::make_unique<ScriptedLogin>(pg.password());
        // The program body's steps up to the message loop.
        Application->CreateForm(MenuMain);
        MenuMain->Show();
        QVERIFY(QTest::qWaitForWindowActive(MenuMain));
        QCOMPARE(login->count(), 1);
        QVERIFY(MenuMain->Test_database->Connected());
    }

    void init() { QVERIFY(pg.resetTable()); }

    // The four commands sit directly on the menu bar of the window at its stored size, on
    // one row as designed (in the design face's stand-in), and the client area starts
    // below the bar.
    void everyCommandOnTheBar()
    {
        TMenuBar* bar = MenuMain->MenuBar();
        QVERIFY(bar);
        QCOMPARE(MenuMain->BoundsRect().size(), QSize(430, 375));
        QCOMPARE(bar->width(), 430);   // no window manager (offscreen): no frame
        const QList<QAction*> actions = bar->actions();
        QCOMPARE(actions.size(), 4);
        QStringList cut;
        for (QAction* action : actions) {
            const QRect r = bar->actionGeometry(action);
            if (r.isEmpty() || r.right() >= bar->width() || r.bottom() >= bar->height())
                cut << action->text();
        }
        QCOMPARE(cut, QStringList());
        const QRect first = bar->actionGeometry(actions[0]);
        const QRect fourth = bar->actionGeometry(actions[3]);
        QVERIFY2(fourth.top() == first.top(), qPrintable(QStringLiteral("fourth item at %1,%2")
                                                             .arg(fourth.x()).arg(fourth.y())));
        QCOMPARE(bar->height(), bar->heightForWidth(2000));
        QCOMPARE(MenuMain->ClientRect(), QRect(0, bar->height(), 430, 375 - bar->height()));
        // The first row as before: the places a user (and the end-to-end test) clicks.
        QCOMPARE(bar->actionAt(QPoint(20, 10)), actions[0]);
        QCOMPARE(bar->actionAt(QPoint(110, 10)), actions[1]);
    }

    // Each command: its window, modal over the main window (whose menu does nothing
    // meanwhile), kept in the unit's variable, destroyed after it closes.
    void commands_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("caption");
        QTest::newRow("1. Lista ") << "1. Lista " << "TList" << "List";
        QTest::newRow("2. Standard manipulation") << "2. Standard manipulation" << "TSDT1R_M"
                                                  << "STD (1 record) manipulation";
        QTest::newRow("3. Data Update 1 record") << "3. Data Update 1 record" << "TDATAUpdate"
                                                 << "DATAUpdate (1 record)";
        QTest::newRow("4. Data Update 'all'") << "4. Data Update 'all'" << "Tn_Update" << "n_Update";
    }

    void commands()
    {
        QFETCH(QString, menu);
        QFETCH(QString, windowClass);
        QFETCH(QString, caption);

        Dialogs dialogs;
        QPointer<TForm> shown;
        QString className, title;
        QObject* owner = nullptr;
        int testWindows = -1;
        QObject* variable = nullptr;
        QObject* window = nullptr;
        auto unitVariable = [&]() -> QObject* {
            return windowClass == QLatin1String("TList") ? static_cast<QObject*>(List)
                 : windowClass == QLatin1String("TSDT1R_M") ? static_cast<QObject*>(SDT1R_M)
                 : windowClass == QLatin1String("TDATAUpdate") ? static_cast<QObject*>(DATAUpdate)
                                                               : static_cast<QObject*>(n_Update);
        };
        ModalWindowScript when([&](TForm* w) {
            shown = w;
            window = w;
            className = QString::fromLatin1(w->metaObject()->className());
            title = w->windowTitle();
            owner = w->Owner();
            // A second command while the window is up does nothing.
            clickMenu(MenuMain, QStringLiteral("1. Lista "));
            testWindows = int(MenuMain->findChildren<TForm*>().size());
            variable = unitVariable();
        });
        QVERIFY(clickMenu(MenuMain, menu));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(when.ran());
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(className, windowClass);
        QCOMPARE(title, caption);
        QCOMPARE(owner, static_cast<QObject*>(MenuMain));
        QCOMPARE(testWindows, 1);
        QCOMPARE(variable, window);
        QVERIFY(shown.isNull());   // released and destroyed
        QCOMPARE(unitVariable(), nullptr);   // and the unit's variable does not point at it
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(MenuMain->isEnabled() && MenuMain->isVisible());
    }

    // The list's query cannot open: the error box with the engine's text, no window, the
    // variable as it was, the main window usable; the command works again afterwards.
    void listWithoutTable()
    {
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE teszt")));
        Dialogs dialogs;
        TList* const earlier = List;
        ModalWindowScript never([](TForm*) {});
        QVERIFY(clickMenu(MenuMain, QStringLiteral("1. Lista ")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!never.ran());
        QCOMPARE(dialogs.count(), 1);
        QCOMPARE(dialogs.seen().first().title, Application->Title());
        QCOMPARE(dialogs.seen().first().icon, int(QMessageBox::Critical));
        QVERIFY2(dialogs.seen().first().text.contains(QLatin1String("relation \"teszt\" does not exist")),
                 qPrintable(dialogs.seen().first().text));
        QCOMPARE(List, earlier);
        QCOMPARE(MenuMain->findChildren<TList*>().size(), 0);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        QVERIFY(pg.resetTable());
        int rows = -1;
        ModalWindowScript when([&](TForm* w) { rows = int(gridAllRows(static_cast<TList*>(w)->DBGrid1).size()); });
        QVERIFY(clickMenu(MenuMain, QStringLiteral("1. Lista ")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(when.ran());
        QCOMPARE(rows, pg.value(QStringLiteral("SELECT count(*) FROM teszt")).toInt());
        QCOMPARE(dialogs.count(), 1);
    }

    // The same command twice: the first window is gone before the second comes, and the
    // second starts from its stored state.
    void sameCommandTwice()
    {
        Dialogs dialogs;
        QPointer<TForm> first;
        ModalWindowScript once([&](TForm* w) {
            first = w;
            auto* window = static_cast<TDATAUpdate*>(w);
            QTest::mouseClick(window->BitBtn1->Button(), Qt::LeftButton);
            QVERIFY(!window->BitBtn1->Enabled());
        });
        QVERIFY(clickMenu(MenuMain, QStringLiteral("3. Data Update 1 record")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(once.ran());

        bool firstGone = false, selectEnabled = false, updateEnabled = true, queryActive = true;
        ModalWindowScript twice([&](TForm* w) {
            firstGone = first.isNull();
            auto* window = static_cast<TDATAUpdate*>(w);
            selectEnabled = window->BitBtn1->Enabled();
            updateEnabled = window->Button1->Enabled();
            queryActive = window->UpdateQuery->Active();
        });
        QVERIFY(clickMenu(MenuMain, QStringLiteral("3. Data Update 1 record")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(twice.ran());
        QVERIFY(firstGone);
        QVERIFY(selectEnabled);
        QVERIFY(!updateEnabled);
        QVERIFY(!queryActive);
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(login->count(), 1);   // the connection stayed open: no second login
    }
};

PGTESZT_WINDOWS_TEST_MAIN(MenuCommandsTest)
#include "MenuCommandsTest.moc"
