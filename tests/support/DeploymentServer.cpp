/*
 * Sets up a pgbouncer or a streaming standby for a test cluster by running the scripts, and hands
 * it out as an object that owns it. pooler() and standby() return one only when the script has
 * succeeded and the TestCluster on the new directory is valid; the destructor runs the same script
 * with "stop". caughtUp() and promote() are for a standby and poll it through psql until a
 * deadline. Failed steps are recorded with QTest::qFail at the caller's line and come back as
 * false or null.
 */
#include "DeploymentServer.h"

#include "TestTime.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest/QTest>

namespace {

constexpr int kScriptTimeoutMs = 240'000;

QString pgpoolerScript()
{
    return TestCluster::sourceDir() + QStringLiteral("/scripts/pgpooler");
}

} // namespace

DeploymentServer::DeploymentServer(QString script, const QString& dir)
    : m_script(std::move(script)), m_server(dir)
{
}

// There is no caller's line to blame here, so a timeout gives a warning and not a test failure.
DeploymentServer::~DeploymentServer()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_script, {QStringLiteral("stop"), m_server.dir()});
    if (!process.waitForFinished(kScriptTimeoutMs))
        qWarning("%s stop did not finish in time", qPrintable(m_script));
}

bool DeploymentServer::run(const QString& script, const QStringList& args, Where where)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(script, args);
    const bool finished = process.waitForFinished(kScriptTimeoutMs);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // A script that ran out of time is killed and waited for first, so that readAll below gets
    // what it had printed.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    QTest::qFail(qPrintable(QStringLiteral("%1 %2 failed:\n%3")
                                .arg(script, args.join(u' '), QString::fromUtf8(process.readAll()).trimmed())),
                 where.file_name(), int(where.line()));
    return false;
}

std::unique_ptr<DeploymentServer> DeploymentServer::pooler(const TestCluster& primary, const QString& dir,
                                                           const QString& mode, int poolSize, Where where)
{
    if (!run(pgpoolerScript(),
             {QStringLiteral("start"), dir, primary.dir(), QStringLiteral("--mode"), mode,
              QStringLiteral("--pool-size"), QString::number(poolSize)},
             where))
        return nullptr;
    // make_unique cannot reach the private constructor. From here on the object owns the running
    // pooler: if the check below fails, its destructor stops it again.
    std::unique_ptr<DeploymentServer> server(new DeploymentServer(pgpoolerScript(), dir));
    if (!server->m_server.isValid()) {
        QTest::qFail(qPrintable(server->m_server.error()), where.file_name(), int(where.line()));
        return nullptr;
    }
    return server;
}

std::unique_ptr<DeploymentServer> DeploymentServer::standby(const TestCluster& primary, const QString& dir,
                                                            Where where)
{
    if (!run(TestCluster::pgclusterScript(), {QStringLiteral("standby"), dir, primary.dir()}, where))
        return nullptr;
    std::unique_ptr<DeploymentServer> server(new DeploymentServer(TestCluster::pgclusterScript(), dir));
    if (!server->m_server.isValid()) {
        QTest::qFail(qPrintable(server->m_server.error()), where.file_name(), int(where.line()));
        return nullptr;
    }
    return server;
}

// Takes the primary's write position once, so that later writes do not move the target, then asks
// the standby every 50 ms whether its replay has reached it.
bool DeploymentServer::caughtUp(TestCluster& primary, Where where)
{
    const QString written = primary.psql(QStringLiteral("\\pset tuples_only on\n\\pset format unaligned\n"
                                                        "SELECT pg_current_wal_lsn();"),
                                         true, nullptr, where)
                                .trimmed();
    if (written.isEmpty())
        return false;
    // Compared as pg_lsn and not as text: 0/9000000 comes before 0/10000000, though as a string it
    // would sort after it.
    const QString check = QStringLiteral("\\pset tuples_only on\n\\pset format unaligned\n"
                                         "SELECT pg_last_wal_replay_lsn() >= '%1'::pg_lsn;")
                              .arg(written);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < TestTime::limit(30'000)) {
        if (m_server.psql(check, true, nullptr, where).trimmed() == u"t")
            return true;
        QThread::msleep(50);
    }
    QTest::qFail(qPrintable(QStringLiteral("the standby did not replay up to %1").arg(written)), where.file_name(),
                 int(where.line()));
    return false;
}

bool DeploymentServer::promote(Where where)
{
    if (!run(TestCluster::pgclusterScript(), {QStringLiteral("promote"), m_server.dir()}, where))
        return false;
    // The answer turns from t to f when recovery ends, and from then on the server takes writes.
    const QString check = QStringLiteral("\\pset tuples_only on\n\\pset format unaligned\n"
                                         "SELECT pg_is_in_recovery();");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < TestTime::limit(30'000)) {
        if (m_server.psql(check, true, nullptr, where).trimmed() == u"f")
            return true;
        QThread::msleep(50);
    }
    QTest::qFail("the standby was not promoted", where.file_name(), int(where.line()));
    return false;
}
