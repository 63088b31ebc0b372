#pragma once

// Shared pieces of the test windows' tests: the application object as the program makes
// it, the connection the main window owns, a stand-in main window, modal runs driven by a
// script, the dialogs that come up on the way (recorded and answered), and the user's keys
// and clicks on grids.

#include "TestCluster.h"
#include "db/DbFixture.h"

#include "db/TDataSource.h"
#include "db/TDatabase.h"
#include "forms/TApplication.h"
#include "forms/TDBGrid.h"
#include "forms/TDBNavigator.h"
#include "forms/TForm.h"

#include <QCoreApplication>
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

// One server test's world: the cluster, the scripted login (the cluster's password), the
// connection component the main window would own, and an empty main window that owns the
// test windows.
class WindowsFixture {
public:
    WindowsFixture();
    ~WindowsFixture();

    // In initTestCase: a valid cluster, the engine's configuration, the connection open.
    bool setUp();

    TestCluster pg;
    std::unique_ptr<ScriptedLogin> login;
    std::unique_ptr<TDatabase> database;
    QPointer<TForm> mainWindow;
};

// Shows `form` modally and runs `script` from inside its loop; then asks the window to
// close, as the user does with the close box. Returns ShowModal's result.
int runModal(TForm* form, const std::function<void()>& script);

// The menu command of the shell, under the application's error trap: construct the window
// with `owner` as its owner, store it in `variable`, ShowModal (running `script` inside),
// Release; then the release message is delivered. Returns false when an error ended it
// (the error box has been shown then).
template <class T, class Variable>
bool runCommand(QWidget* owner, Variable& variable, const std::function<void(T*)>& script)
{
    const bool done = Application->Protect([&] {
        variable = new T(owner);
        T* window = variable;
        runModal(window, [&] { script(window); });
        variable->Release();
    });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return done;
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
// Clicks the cell of record `row`, field `column` (makes it current, as the user does).
void gridClickCell(TDBGrid* grid, int row, int column);
// The grid's column titles and its rows as shown ("a|b|c"), blank rows included.
QStringList gridTitles(TDBGrid* grid);
QStringList gridRows(TDBGrid* grid);
// Every row of the result, fetching as the user's scrolling would.
QStringList gridAllRows(TDBGrid* grid);

// Plays a user's actions, tokens separated by blanks:
//   cell:R,C      click the cell of row R, column C
//   type:TEXT     type TEXT (a "_" stands for a blank)
//   key:NAME      Insert, Delete, Ctrl+Delete, Down, Up, Esc, Enter, Tab, F2, Ctrl+Home, Ctrl+End
//   nav:NAME      a navigator button: First, Prior, Next, Last, Insert, Delete, Edit, Post,
//                 Cancel, Refresh
//   answer:TEXT   the next message box is answered with the button TEXT
void play(const QString& script, TDBGrid* grid, Dialogs* dialogs, TDBNavigator* navigator = nullptr);
// The navigator's buttons, First to Refresh: "1" enabled, "0" disabled.
QString navigatorState(TDBNavigator* navigator);

// The setting `path` ("Caption", "Font.Height", "SQL") of the object named `objectName`
// inside `root` (root itself when the name is root's).
QVariant settingOf(QObject* root, const QString& objectName, const QString& path);
// Published component references and handlers, in declaration order.
QStringList publishedNames(const QMetaObject* metaObject);
QStringList publishedMethods(const QMetaObject* metaObject);
