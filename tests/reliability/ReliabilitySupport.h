#pragma once

// Pieces the reliability tests share: the real main window with its connection and menu,
// the real login dialog answered as a user would, the faults the server can suffer, and a
// watchdog that turns a hang into a failure.

#include "tests/windows/WindowsTestSupport.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TForm;
class TMenuItem;
class TQuery;

// Ends the test program with a failure when a step takes longer than `seconds`: a test
// that hangs (a statement waiting for ever, a dialog nobody answers) fails instead of
// blocking. Arm one per test function.
class Watchdog {
public:
    Watchdog(const char* what, int seconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Answers the real login dialog (TLoginDialog) each time it comes up: types the password
// into its password field and presses OK, or presses Cancel. Records what each one showed.
class LoginAnswerer : public QObject {
    Q_OBJECT

public:
    explicit LoginAnswerer(QString password);
    ~LoginAnswerer() override;

    void cancelNext() { m_cancelNext = true; }
    int count() const { return int(shown.size()); }
    QStringList shown;   // "database|user|password field empty" of each login

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void act();
    QString m_password;
    bool m_cancelNext = false;
};

// The ways the server can fail a running program.
enum class Fault {
    Stop,        // the server stops (immediate mode) and stays down until started
    Terminate,   // the admin role ends every backend of user vorn
    Restart,     // the server restarts (fast mode)
};
QString faultName(Fault fault);
bool injectFault(TestCluster& pg, Fault fault);

// Chooses a menu command of the main window (as the menu bar does: inside the error trap)
// and runs `script` inside the test window it shows, once that window is up and active;
// then closes the window with a close request. Returns whether a test window came up.
bool runMenuCommand(TMenuItem* item, const std::function<void(TForm*)>& script);

// Clicks a button of a window as the user does.
void clickButton(QObject* window, const char* name);

// A query as the user meets it: "closed", "edit", "insert" or "browse".
QString queryState(TQuery* query);

// What the user does in a window, step by step, and what the test does between the steps.
struct WindowSteps {
    // play()'s tokens, "click:NAME" for a button of the window, "idle" for the user away for
    // 2.5 s (longer than the 1 s limits the tests give the server).
    QString script;
    std::function<void()> between;                      // before each step
    std::function<bool(const QString& token)> own;      // a token of the test's own: true when done
};

// Chooses a window from the main window's menu ("list", "record", "update" for the
// single-record update, "updateAll"), takes its steps, and says what it shows then: `state`
// of its query (queryState() when none is given), then ", N rows" that the grid reads to
// the end; "no window" when none came up.
QString runWindow(const QString& window, const WindowSteps& steps, Dialogs& dialogs,
                  const std::function<QString(TQuery*)>& state = {});

// The boxes a test expects, as Dialogs records them: the program's title before each text
// but the delete confirmation's. `patterns`: the texts are regular expressions.
QStringList titledBoxes(const QStringList& texts, bool patterns = false);

// The demo table as a test compares it, and as it should be: made afresh, with `setup` and
// then `expected` run on it ("" for none).
QStringList tableRows(TestCluster& pg);
QStringList expectedTable(TestCluster& pg, const QString& setup, const QString& expected);

// The wait box as the user met it; what the test did while it was up.
struct WaitSeen {
    bool shown = false;
    QString text;
};

// Answers the wait box once it is up: runs `during` (with the box), then presses Esc when
// `cancel`, else leaves the box to go away by itself.
class WaitBoxAnswer : public QObject {
public:
    explicit WaitBoxAnswer(bool cancel, std::function<void()> during = {});
    WaitSeen seen;

private:
    void poll();

    bool m_cancel;
    std::function<void()> m_during;
    QTimer m_timer;
};
