#pragma once

#include "TestCluster.h"
#include "TestTime.h"

#include <QProcess>
#include <functional>
#include <QString>

// Another user's session on the test cluster, kept open between steps: a psql that runs
// each statement as it is sent and keeps its transaction, so it can hold locks, queue
// behind the program's and let go when the test says. Ends (its transaction rolled back)
// when destroyed.
class OtherSession {
public:
    // `admin`: as the superuser (who is not bound by a role's connection limit).
    explicit OtherSession(TestCluster& pg, bool admin = false);
    ~OtherSession();
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;

    bool started() const { return m_started; }
    // Sends statements; they run as soon as the session is free.
    void send(const QString& sql);
    // Sends statements that lock teszt in a transaction ("BEGIN; LOCK TABLE teszt ...;")
    // and waits until they have run: the session sits idle in its transaction and the
    // server shows it holding a lock on teszt. False when that does not happen in time.
    bool hold(const QString& sql);
    // The session's server process id (waits for psql to answer).
    int pid();
    // Waits until the session waits for a lock (true), or gives up (false).
    bool waitsForLock();
    // True while its last statement has not finished (it waits for a lock).
    bool isWaiting();
    // Ends the session at once.
    void end();

private:
    // Polls the condition until it holds (true) or the limit passes (false).
    bool poll(const std::function<bool()>& condition);
    // Whether a query of the server's views counts exactly one row of this session.
    bool watch(const QString& count);

    TestCluster& m_pg;
    QProcess m_psql;
    bool m_started = false;
    int m_pid = 0;
};
