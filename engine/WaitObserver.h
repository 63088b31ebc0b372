#pragma once

#include <QString>
#include <chrono>

namespace engine {

// What the server says about a statement that has not answered yet.
struct WaitReport {
    bool lockWait = false;   // it waits for a lock
    int holderPid = 0;       // the first other session it waits for; 0 when none is known
    QString holderQuery;     // what that session runs, or ran last
};

// The upper layers' part in a statement that does not answer at once. The engine calls it on
// the thread that sent the statement, from inside the call that waits; it knows nothing of
// windows, so the observer decides what the user sees and whether the statement is cancelled.
class WaitObserver {
public:
    virtual ~WaitObserver() = default;

    // The statement has not answered within a moment.
    virtual void waitStarted() = 0;
    // Called every few hundredths of a second until the answer comes. `report` is what the
    // server said when last asked (from about a second on), else null. True asks the engine
    // to cancel the statement, which then fails with the server's text.
    virtual bool stillWaiting(std::chrono::milliseconds elapsed, const WaitReport* report) = 0;
    // The wait is over, however it ended.
    virtual void waitFinished() noexcept = 0;

    // The process's one observer; none (the default) waits silently.
    static void install(WaitObserver* observer);
    static WaitObserver* installed();
};

} // namespace engine
