// The menu bar: items in rows that wrap at the bar's width (an item wider than the bar
// gets a row of its own), the first row as a plain QMenuBar places it; clicks and
// keyboard menu mode; a window's client area below the bar however many rows it has.

#include "FormsTestSupport.h"

#include "forms/TMenuBar.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Four items as the main window has them.
const QStringList commands = {QStringLiteral("1. Lista "), QStringLiteral("2. Standard manipulation"),
                              QStringLiteral("3. Data Update 1 record"), QStringLiteral("4. Data Update 'all'")};

// A window holding a line edit (which has the focus) above a bar of these items. A
// caption starting with "~" is a hidden item, with "!" a disabled one; each item, when
// triggered, adds its caption to `chosen`.
struct BarWindow {
    QWidget window;
    QLineEdit* edit;
    TMenuBar* bar;
    QStringList chosen;

    explicit BarWindow(const QStringList& captions)
    {
        edit = new QLineEdit(&window);
        bar = new TMenuBar(&window);
        for (QString caption : captions) {
            auto* action = new QAction(&window);
            if (caption.startsWith(QLatin1Char('~'))) {
                action->setVisible(false);
                caption.remove(0, 1);
            } else if (caption.startsWith(QLatin1Char('!'))) {
                action->setEnabled(false);
                caption.remove(0, 1);
            }
            action->setText(caption);
            QObject::connect(action, &QAction::triggered, &window, [this, caption] { chosen << caption; });
            bar->addAction(action);
        }
    }

    // The bar alone sets its width; the window is tall enough for any number of rows.
    void setBarWidth(int width)
    {
        window.resize(std::max(width, 50), 400);
        bar->setGeometry(0, 100, width, bar->heightForWidth(width));
    }

    QAction* item(const QString& caption) const
    {
        for (QAction* action : bar->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    }
};

// The row of each item (-1 for an item with no place): rows counted by distinct tops.
QList<int> rowsOf(TMenuBar* bar)
{
    QList<int> tops;
    for (QAction* action : bar->actions())
        if (const QRect r = bar->actionGeometry(action); !r.isEmpty() && !tops.contains(r.top()))
            tops << r.top();
    std::sort(tops.begin(), tops.end());
    QList<int> rows;
    for (QAction* action : bar->actions()) {
        const QRect r = bar->actionGeometry(action);
        rows << (r.isEmpty() ? -1 : int(tops.indexOf(r.top())));
    }
    return rows;
}

} // namespace

class MenuBarTest : public QObject {
    Q_OBJECT

private:
    DescriptionFiles m_files;

private slots:
    // On one row, items sit and measure exactly as on a QMenuBar of the same width, and
    // the bar is as high: the main window's first row looks as it always did.
    void firstRowAsAQMenuBar()
    {
        QWidget window;
        window.resize(900, 200);
        auto* bar = new TMenuBar(&window);
        auto* reference = new QMenuBar(&window);
        reference->setNativeMenuBar(false);
        for (const QString& caption : commands) {
            auto* action = new QAction(caption, &window);
            bar->addAction(action);
            reference->addAction(action);
        }
        bar->setGeometry(0, 0, 900, bar->heightForWidth(900));
        reference->setGeometry(0, 0, 900, reference->sizeHint().height());
        QCOMPARE(bar->heightForWidth(900), reference->sizeHint().height());
        for (QAction* action : bar->actions())
            QCOMPARE(bar->actionGeometry(action), reference->actionGeometry(action));
    }

    // Items fill a row left to right and wrap when the next would cross the right edge.
    // `fitsThrough` n: the bar is exactly wide enough (plus `slack`) for items 0..n on
    // one row, as measured on a wide bar.
    void rows_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("fitsThrough");
        QTest::addColumn<int>("slack");
        QTest::addColumn<QList<int>>("rows");
        // Items of one width (a face may give each digit a width of its own).
        const QStringList same(5, QStringLiteral("Item"));
        QTest::newRow("all fit, to the pixel") << commands << 3 << 0 << QList<int>{0, 0, 0, 0};
        QTest::newRow("a pixel short: the last wraps") << commands << 3 << -1 << QList<int>{0, 0, 0, 1};
        QTest::newRow("two a row") << same << 1 << 0 << QList<int>{0, 0, 1, 1, 2};
        QTest::newRow("one a row") << same.mid(0, 3) << 0 << 0 << QList<int>{0, 1, 2};
        QTest::newRow("wider than the bar: a row of its own")
            << QStringList{QStringLiteral("Item 1"), QStringLiteral("A caption much wider than the whole bar"),
                           QStringLiteral("Item 3")}
            << 0 << 2 << QList<int>{0, 1, 2};
        QTest::newRow("a hidden item takes no room")
            << QStringList{QStringLiteral("Item 1"), QStringLiteral("~A hidden caption that is wide"),
                           QStringLiteral("Item 3")}
            << 2 << 0 << QList<int>{0, -1, 0};
        QTest::newRow("a disabled item keeps its place")
            << QStringList{QStringLiteral("Item 1"), QStringLiteral("!Item 2"), QStringLiteral("Item 3")}
            << 1 << 0 << QList<int>{0, 0, 1};
    }
    void rows()
    {
        QFETCH(QStringList, captions);
        QFETCH(int, fitsThrough);
        QFETCH(int, slack);
        QFETCH(QList<int>, rows);
        BarWindow w(captions);
        w.setBarWidth(3000);
        const QList<QAction*> actions = w.bar->actions();
        QList<QRect> wide;
        for (QAction* action : actions)
            wide << w.bar->actionGeometry(action);
        const int oneRow = w.bar->height();
        const int rowHeight = wide.first().height();
        const int frame = w.bar->style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, w.bar);
        const int width = wide[fitsThrough].right() + 1 + frame + slack;

        // Narrowed: the bar places its items anew.
        w.setBarWidth(width);
        QCOMPARE(rowsOf(w.bar), rows);
        const int rowCount = *std::max_element(rows.begin(), rows.end()) + 1;
        QCOMPARE(w.bar->heightForWidth(width), oneRow + (rowCount - 1) * rowHeight);
        QCOMPARE(w.bar->height(), w.bar->heightForWidth(width));
        for (int i = 0; i < actions.size(); ++i) {
            const QRect r = w.bar->actionGeometry(actions[i]);
            if (rows[i] < 0) {
                QVERIFY(r.isEmpty());
                continue;
            }
            // Rows stacked without gaps, each starting where the first does, item sizes kept.
            QCOMPARE(r.size(), wide[i].size());
            QCOMPARE(r.top(), wide.first().top() + rows[i] * rowHeight);
            QVERIFY(r.bottom() < w.bar->height());
            int before = i - 1;
            while (before >= 0 && rows[before] < 0)
                --before;
            if (before < 0 || rows[before] != rows[i])
                QCOMPARE(r.left(), wide.first().left());
            // Inside the bar, unless the item alone is wider than the bar.
            if (wide.first().left() + wide[i].width() <= width - frame)
                QVERIFY2(r.right() < width - frame, qPrintable(actions[i]->text()));
            QCOMPARE(w.bar->actionAt(r.center()), actions[i]);
        }

        // Wide again: one row as at first.
        w.setBarWidth(3000);
        QCOMPARE(w.bar->height(), oneRow);
        for (int i = 0; i < actions.size(); ++i)
            QCOMPARE(w.bar->actionGeometry(actions[i]), wide[i]);
    }

    // A click chooses exactly the item under it, on release; a disabled item does nothing.
    void click_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("chosen");
        const QStringList three = {QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("Item 3")};
        QTest::newRow("first") << three << "Item 1" << QStringList{QStringLiteral("Item 1")};
        QTest::newRow("last") << three << "Item 3" << QStringList{QStringLiteral("Item 3")};
        QTest::newRow("on the second row") << commands << "4. Data Update 'all'"
                                           << QStringList{QStringLiteral("4. Data Update 'all'")};
        QTest::newRow("disabled")
            << QStringList{QStringLiteral("Item 1"), QStringLiteral("!Item 2"), QStringLiteral("Item 3")} << "Item 2"
            << QStringList();
    }
    void click()
    {
        QFETCH(QStringList, captions);
        QFETCH(QString, target);
        QFETCH(QStringList, chosen);
        BarWindow w(captions);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Narrow enough that the four commands take two rows.
        w.setBarWidth(3000);
        w.setBarWidth(w.bar->actionGeometry(w.bar->actions().value(2)).right() + 4);
        QAction* action = w.item(target);
        QVERIFY(action);
        const QRect r = w.bar->actionGeometry(action);
        QVERIFY(!r.isEmpty());
        const QPoint at = w.bar->mapTo(&w.window, r.center());
        QTest::mousePress(w.window.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(w.chosen, QStringList());   // not on press
        QTest::mouseRelease(w.window.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(w.chosen, chosen);
        // A click beside the items chooses nothing.
        const QPoint empty = w.bar->mapTo(&w.window, QPoint(w.bar->width() - 2, w.bar->height() - 2));
        if (!w.bar->actionAt(QPoint(w.bar->width() - 2, w.bar->height() - 2))) {
            QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, empty);
            QCOMPARE(w.chosen, chosen);
        }
    }

    // Menu mode from the keyboard: the highlighted item after each key, and what was
    // chosen. The control with the focus sees none of those keys and keeps the focus;
    // once menu mode is over, typing reaches it again.
    void keyboard_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("highlighted");
        QTest::addColumn<QStringList>("chosen");
        const QStringList none;
        const QString one = QStringLiteral("Item 1"), two = QStringLiteral("Item 2"), four = QStringLiteral("Item 4");
        QTest::newRow("F10, Right, Return: the second")
            << QStringList{"F10", "Right", "Return"} << QStringList{one, two, ""} << QStringList{two};
        QTest::newRow("F10, Escape: nothing") << QStringList{"F10", "Escape"} << QStringList{one, ""} << none;
        QTest::newRow("Alt alone, Enter: the first")
            << QStringList{"Alt", "Enter"} << QStringList{one, ""} << QStringList{one};
        QTest::newRow("past a disabled item onto the second row, Space")
            << QStringList{"F10", "Right", "Right", "Space"} << QStringList{one, two, four, ""} << QStringList{four};
        QTest::newRow("Left from the first: round to the last")
            << QStringList{"F10", "Left", "Return"} << QStringList{one, four, ""} << QStringList{four};
        QTest::newRow("Right from the last: round to the first")
            << QStringList{"F10", "Left", "Right", "Return"} << QStringList{one, four, one, ""} << QStringList{one};
        QTest::newRow("Alt leaves") << QStringList{"F10", "Right", "Alt"} << QStringList{one, two, ""} << none;
        QTest::newRow("F10 leaves") << QStringList{"F10", "F10"} << QStringList{one, ""} << none;
        QTest::newRow("other keys stay in the bar")
            << QStringList{"F10", "a", "Tab", "Escape"} << QStringList{one, one, one, ""} << none;
    }
    void keyboard()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, highlighted);
        QFETCH(QStringList, chosen);
        BarWindow w({QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("!Item 3"),
                     QStringLiteral("Item 4")});
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.edit->setFocus();
        // Item 4 on a second row.
        w.setBarWidth(3000);
        w.setBarWidth(w.bar->actionGeometry(w.bar->actions().value(2)).right() + 4);
        QCOMPARE(rowsOf(w.bar), (QList<int>{0, 0, 0, 1}));
        QCOMPARE(w.bar->activeAction(), nullptr);

        QStringList seen;
        for (const QString& key : keys) {
            QWindow* window = w.window.windowHandle();
            if (key == QLatin1String("Alt"))
                QTest::keyClick(window, Qt::Key_Alt);
            else if (key == QLatin1String("F10"))
                QTest::keyClick(window, Qt::Key_F10);
            else if (key == QLatin1String("Right"))
                QTest::keyClick(window, Qt::Key_Right);
            else if (key == QLatin1String("Left"))
                QTest::keyClick(window, Qt::Key_Left);
            else if (key == QLatin1String("Return"))
                QTest::keyClick(window, Qt::Key_Return);
            else if (key == QLatin1String("Enter"))
                QTest::keyClick(window, Qt::Key_Enter);
            else if (key == QLatin1String("Space"))
                QTest::keyClick(window, Qt::Key_Space, {});
            else if (key == QLatin1String("Escape"))
                QTest::keyClick(window, Qt::Key_Escape);
            else if (key == QLatin1String("Tab"))
                QTest::keyClick(window, Qt::Key_Tab);
            else
                QTest::keyClick(window, key.at(0).toLatin1());
            QAction* active = w.bar->activeAction();
            seen << (active ? active->text() : QString());
        }
        QCOMPARE(seen, highlighted);
        QCOMPARE(w.chosen, chosen);
        QVERIFY(!w.bar->inMenuMode());
        QCOMPARE(QApplication::focusWidget(), w.edit);
        QCOMPARE(w.edit->text(), QString());
        QTest::keyClick(w.window.windowHandle(), 'x');
        QCOMPARE(w.edit->text(), QStringLiteral("x"));
        QCOMPARE(w.chosen, chosen);
    }

    // A window's bar wraps at the window's width: the client area starts below however
    // many rows it has, and the aligned controls follow when the width or a caption
    // changes the number of rows.
    // Assistive tools see a menu bar of menu items: the shown items, each named by its
    // caption exactly (blanks kept, mnemonic marks gone), a disabled one marked so and
    // without an action, and a press action that runs the command from the event loop.
    void accessibleItems_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::newRow("the main window's") << commands << commands << QList<bool>{true, true, true, true};
        QTest::newRow("hidden and disabled") << QStringList{"A ", "~B", "!C", "D"} << QStringList{"A ", "C", "D"}
                                             << QList<bool>{true, false, true};
        QTest::newRow("mnemonic marks") << QStringList{"&File", "Fish && Chips", "end&"}
                                        << QStringList{"File", "Fish & Chips", "end"} << QList<bool>{true, true, true};
    }
    void accessibleItems()
    {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, enabled);
        BarWindow w(captions);
        w.setBarWidth(600);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));

        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.bar);
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::MenuBar);
        QCOMPARE(bar->childCount(), names.size());
        QStringList expectedChosen;
        for (int i = 0; i < names.size(); ++i) {
            QAccessibleInterface* item = bar->child(i);
            QVERIFY(item && item->isValid());
            QCOMPARE(item->role(), QAccessible::MenuItem);
            QCOMPARE(item->text(QAccessible::Name), names[i]);
            QCOMPARE(item->parent(), bar);
            QCOMPARE(bar->indexOfChild(item), i);
            QCOMPARE(item->state().disabled, !enabled[i]);
            QCOMPARE(bar->childAt(item->rect().center().x(), item->rect().center().y()), item);
            auto* action = static_cast<QAction*>(item->object());
            QCOMPARE(w.bar->actionGeometry(action).size(), item->rect().size());
            QAccessibleActionInterface* actions = item->actionInterface();
            QVERIFY(actions);
            QCOMPARE(actions->actionNames(),
                     enabled[i] ? QStringList{QAccessibleActionInterface::pressAction()} : QStringList{});
            actions->doAction(QAccessibleActionInterface::pressAction());
            if (enabled[i])
                expectedChosen << action->text();
        }
        QVERIFY(w.chosen.isEmpty());   // not inside the tool's request
        QTRY_COMPARE(w.chosen, expectedChosen);

        // Under a modal window no command can be chosen, by a tool either.
        QDialog modal;
        modal.setModal(true);
        modal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&modal));
        for (int i = 0; i < names.size(); ++i) {
            QAccessibleInterface* item = bar->child(i);
            QVERIFY(item->state().disabled);
            QCOMPARE(item->actionInterface()->actionNames(), QStringList{});
            item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        modal.close();
        QCoreApplication::processEvents();
        QCOMPARE(w.chosen, expectedChosen);
        QCOMPARE(bar->child(0)->state().disabled, !enabled[0]);
    }

    void windowClientAreaFollowsTheRows()
    {
        const QString caption = QStringLiteral("A command with a caption long enough");
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  Width = 2008\n"
            "  Height = 375\n"
            "  Menu = MainMenu1\n"
            "  object MainMenu1: TMainMenu\n"
            "    object Item1: TMenuItem\n"
            "      Caption = '%1 1'\n"
            "    end\n"
            "    object Item2: TMenuItem\n"
            "      Caption = '%1 2'\n"
            "    end\n"
            "    object Item3: TMenuItem\n"
            "      Caption = '%1 3'\n"
            "    end\n"
            "  end\n"
            "  object Panel1: TPanel\n"
            "    Align = alClient\n"
            "  end\n"
            "end\n").arg(caption)));
        TMenuBar* bar = form.MenuBar();
        QVERIFY(bar);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(2008, 375));
        QCOMPARE(rowsOf(bar), (QList<int>{0, 0, 0}));
        const int oneRow = bar->height();
        const int rowHeight = bar->actionGeometry(bar->actions().first()).height();
        QCOMPARE(form.Panel1->geometry(), QRect(0, oneRow, 2008, 375 - oneRow));

        // Narrow: each item alone on its row; the panel moves down and shrinks.
        const int narrow = bar->actionGeometry(bar->actions().first()).right() + 10;
        form.resize(narrow, 348);
        QCOMPARE(rowsOf(bar), (QList<int>{0, 1, 2}));
        QCOMPARE(bar->geometry(), QRect(0, 0, narrow, oneRow + 2 * rowHeight));
        QCOMPARE(form.ClientRect(), QRect(0, bar->height(), narrow, 348 - bar->height()));
        QCOMPARE(form.ClientHeight(), 348 - bar->height());
        QCOMPARE(form.Panel1->geometry(), form.ClientRect());
        form.SetClientHeight(200);
        QCOMPARE(form.height(), 200 + bar->height());
        QCOMPARE(form.Panel1->geometry(), QRect(0, bar->height(), narrow, 200));

        // Shorter captions and a hidden item: one row again, at the same width.
        form.Item1->SetCaption(QStringLiteral("1"));
        form.findChild<TMenuItem*>(QStringLiteral("Item2"))->SetCaption(QStringLiteral("2"));
        form.findChild<TMenuItem*>(QStringLiteral("Item3"))->SetVisible(false);
        QCOMPARE(rowsOf(bar), (QList<int>{0, 0, -1}));
        QCOMPARE(bar->height(), oneRow);
        QCOMPARE(form.Panel1->geometry(), QRect(0, oneRow, narrow, 200 + 2 * rowHeight));
    }
};

PGTESZT_FORMS_TEST_MAIN(MenuBarTest)
#include "MenuBarTest.moc"
