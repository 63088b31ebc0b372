#pragma once

// Shared pieces of the test windows' tests: the application object as the program makes
// it, the real main window (shell/menu) with the connection it owns, its menu commands run
// with a script inside the window they show, the dialogs that come up on the way (recorded
// and answered), the user's keys and clicks on grids, and the rows of settings tables.

#include "tests/support/NetworkProxy.h"
#include "tests/support/TestCluster.h"
#include "tests/db/DbFixture.h"
#include "tests/forms/GridTestSupport.h"

#include "db/TDataSource.h"
#include "db/TDatabase.h"
#include "forms/TApplication.h"
#include "forms/TDBGrid.h"
#include "forms/TDBNavigator.h"
#include "forms/TForm.h"
#include "shell/menu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// The test program's main: the application object first, as in the real program.
#define PGTESZT_WINDOWS_TEST_MAIN(TestClass)                                    \
    int main(int argc, char** argv)                                             \
    {                                                                           \
        TApplication app(argc, argv);                                           \
        app.Initialize();                                                       \
        TestClass test;                                                         \
        return QTest::qExec(&test, argc, argv);                                 \
    }

// A dialog as the user saw it.
struct SeenDialog {
    QString title;
    QString text;
    int icon = -1;                // QMessageBox::Icon
    QStringList buttons;
    QString answered;             // the button pressed
    bool applicationModal = false;
};

// Records every message box that comes up while it lives and answers it once the box's
// own loop runs (found as QApplication::activeModalWidget()): with the next queued button
// text, else with the box's default button.
class Dialogs : public QObject {
    Q_OBJECT

public:
    Dialogs();
    ~Dialogs() override;

    void answer(const QString& buttonText) { m_answers.append(buttonText); }
    const QList<SeenDialog>& seen() const { return m_seen; }
    int count() const { return int(m_seen.size()); }
    // "title: text" of each box, in order.
    QStringList texts() const;
    void clear() { m_seen.clear(); m_answers.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void act();

    QList<SeenDialog> m_seen;
    QStringList m_answers;
};

// One server test's world: the cluster, the scripted login (the cluster's password), and the
// program's real main window (shell/menu), which owns the connection and the test windows.
class WindowsFixture {
public:
    WindowsFixture();
    ~WindowsFixture();

    // In initTestCase: a valid cluster, the engine's configuration (the cluster's, or the
    // one named), the main window up with its connection open.
    bool setUp(const QString& engineConfig = QString());
    // The same, with the program's links going through a network proxy to the cluster (`net`:
    // the round trips counted, the link stalled, resumed or dropped).
    bool setUpThroughNetwork();

    TestCluster pg;
    std::unique_ptr<NetworkProxy> net;      // after setUpThroughNetwork()
    std::unique_ptr<ScriptedLogin> login;
    TDatabase* database = nullptr;      // the main window's Test_database
    QPointer<TMenuMain> mainWindow;
};

// Runs a script inside the next modal test window once it is up and active, then asks it
// to close, as the user does with the close box. `which` names the window (by default: the
// active modal window other than the main window). Gives up after a while: a command that
// ended without its window (its error box has been answered) leaves nothing to do, but a
// modal window still up then is closed, so that the command showing it returns at once,
// and the test fails naming it, instead of hanging until the watchdog.
class ModalWindowScript : public QObject {
public:
    explicit ModalWindowScript(std::function<void(TForm*)> script, std::function<TForm*()> which = {});
    bool ran() const { return m_ran; }

private:
    void poll();
    TForm* window() const;
    void giveUp();

    std::function<void(TForm*)> m_script;
    std::function<TForm*()> m_which;
    QElapsedTimer m_clock;
    bool m_ran = false;
};

// Chooses the main window's menu command that shows window class `windowClass`, as the
// menu bar does: its handler (shell/menu) under the application's error trap. Runs `script`
// inside the window once `window()` names it, it is modal and active; then asks it to close,
// as the user does with the close box; then the release message is delivered. Returns false
// when an error ended the command (the error box has been shown then).
bool runMenuHandler(TMenuMain* menu, const QMetaObject& windowClass, const std::function<TForm*()>& window,
                    const std::function<void(TForm*)>& script);

// The menu command of window class T, whose unit variable is `variable` (List, SDT1R_M, ...).
template <class T, class Variable>
bool runCommand(TMenuMain* menu, Variable& variable, const std::function<void(T*)>& script)
{
    return runMenuHandler(
        menu, T::staticMetaObject, [&variable]() -> TForm* { return variable; },
        [&script](TForm* window) { script(static_cast<T*>(window)); });
}

// --- the user at a memo

class TMemo;

// A memo's lines as shown, and again after the user clicked into it and typed ("xyz",
// Backspace, Delete, Return): a read-only memo shows the same lines both times.
struct MemoLines {
    QStringList shown;
    QStringList afterTyping;
};
MemoLines typeIntoMemo(TMemo* memo);

// --- the user at a grid

// Presses a key on the grid: into the open cell editor when there is one, else the table.
void gridKey(TDBGrid* grid, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types text into the grid's current cell, one character after the other.
void gridType(TDBGrid* grid, const QString& text);
// The grid's column titles and the rows on its screen as shown ("a|b|c"), blank rows included.
QStringList gridTitles(TDBGrid* grid);
QStringList gridRows(TDBGrid* grid);
// Every row of the result as the grid would show it, fetching as the user's scrolling would.
QStringList gridAllRows(TDBGrid* grid);

// Plays a user's actions, tokens separated by blanks:
//   cell:R,C      click the cell of row R, column C
//   type:TEXT     type TEXT (a "_" stands for a blank)
//   key:NAME      Insert, Delete, Ctrl+Delete, Down, Up, Esc, Enter, Tab, F2, Ctrl+Home, Ctrl+End,
//                 PageDown, PageUp
//   nav:NAME      a navigator button: First, Prior, Next, Last, Insert, Delete, Edit, Post,
//                 Cancel, Refresh
//   answer:TEXT   the next message box is answered with the button TEXT
void play(const QString& script, TDBGrid* grid, Dialogs* dialogs, TDBNavigator* navigator = nullptr);
// The navigator's buttons, First to Refresh: "1" enabled, "0" disabled.
QString navigatorState(TDBNavigator* navigator);

// --- a window's settings, one table row each

// The columns of a settings table: object, setting, expected.
void settingColumns();
// The row "object.setting": the setting of `object` is `expected`.
void settingRow(const char* object, const char* setting, const QVariant& expected);
// The rows every grid of the test windows shares: its options and its title font.
void gridDefaultRows(const char* grid);

// The setting `path` ("Caption", "Font.Height", "SQL") of the object named `objectName`
// inside `root` (root itself when the name is root's).
QVariant settingOf(QObject* root, const QString& objectName, const QString& path);
// Published component references and handlers, in declaration order.
QStringList publishedNames(const QMetaObject* metaObject);
QStringList publishedMethods(const QMetaObject* metaObject);
