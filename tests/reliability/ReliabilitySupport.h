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
