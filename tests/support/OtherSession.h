#pragma once

#include "TestCluster.h"

#include <QProcess>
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
    // The session's server process id (waits for psql to answer).
    int pid();
    // Waits until the session waits for a lock (true), or up to `timeoutMs` (false).
    bool waitsForLock(int timeoutMs = 20000);
    // True while its last statement has not finished (it waits for a lock).
    bool isWaiting();
    // Ends the session at once.
    void end();

private:
    TestCluster& m_pg;
    QProcess m_psql;
    bool m_started = false;
    int m_pid = 0;
};
