#pragma once

#include "CallSite.h"
#include "TestCluster.h"

#include <QString>
#include <QStringList>
#include <memory>

// A server the scripts set up in front of or beside the test cluster, as users deploy
// PostgreSQL: a pgbouncer (scripts/pgpooler) or a streaming standby made with
// pg_basebackup -R (scripts/pgcluster standby). Its `env` and `engine.ini` lie in `dir`;
// `server()` reaches it as the test cluster is reached. Stopped, by the process id its
// script recorded, and removed when destroyed.
//
// A step that fails records a failure of the current test function at the caller's line
// and returns false (or null), as TestCluster's steps do.
class DeploymentServer {
public:
    using Where = CallSite;

    // `mode`: "session" or "transaction".
    static std::unique_ptr<DeploymentServer> pooler(const TestCluster& primary, const QString& dir,
                                                    const QString& mode, int poolSize,
                                                    Where where = Where::current());
    static std::unique_ptr<DeploymentServer> standby(const TestCluster& primary, const QString& dir,
                                                     Where where = Where::current());
    ~DeploymentServer();
    DeploymentServer(const DeploymentServer&) = delete;
    DeploymentServer& operator=(const DeploymentServer&) = delete;

    TestCluster& server() { return m_server; }

    // A standby: waits until it has replayed everything `primary` has written so far.
    bool caughtUp(TestCluster& primary, Where where = Where::current());
    // A standby: becomes a primary, and waits until it accepts changes.
    bool promote(Where where = Where::current());

private:
    DeploymentServer(QString script, const QString& dir);
    static bool run(const QString& script, const QStringList& args, Where where);

    QString m_script;
    TestCluster m_server;
};
