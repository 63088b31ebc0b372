#pragma once

#include "CallSite.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestCluster;

// The network between the program and the test cluster: tests/support/netproxy.py on
// 127.0.0.1, relaying to the cluster's Unix socket with a delay each way, counting the round
// trips the program waits for, and able to stall the link or drop it. The proxy runs while
// this object lives; the destructor ends it (by its process id when it does not go by itself).
//
//     NetworkProxy net(pg);
//     QVERIFY(net.isRunning());
//     qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(net.engineConfig()));
//     QVERIFY(net.reset());
//     ... the action ...
//     QCOMPARE(net.counts().total, 1);
//
// A step that fails records a failure of the current test function at the caller's line and
// returns false (or counts of -1).
class NetworkProxy
{
public:
    using Where = CallSite;

    struct Counts {
        int total = -1;          // round trips of all connections, each counted on its own
        int serial = -1;         // the waits of all connections together (two at once: one)
        QList<int> links;        // per connection, in the order they were opened
    };

    explicit NetworkProxy(const TestCluster& cluster, int delayMs = 0, Where where = Where::current());
    ~NetworkProxy();
    NetworkProxy(const NetworkProxy&) = delete;
    NetworkProxy& operator=(const NetworkProxy&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running && m_port > 0; }
    int port() const { return m_port; }

    Counts counts(Where where = Where::current());
    bool reset(Where where = Where::current());
    bool setDelay(int delayMs, Where where = Where::current());
    // Stops relaying in both directions (a new connection, a cancel request too, gets
    // nowhere), the sockets kept open; with `autoResumeMs`, the proxy relays again by itself
    // after that time, even while the test's own thread is blocked.
    bool stall(int autoResumeMs = 0, Where where = Where::current());
    bool resume(Where where = Where::current());
    bool drop(Where where = Where::current());

    // An engine configuration whose alias `teszt` reaches the cluster through the proxy
    // (the cluster's own engine.ini with HOST and PORT replaced), without TLS: the test
    // server offers none, and asking for it would cost a round trip of its own.
    QString engineConfig() const { return m_configDir.filePath(QStringLiteral("engine.ini")); }

    static QString script();

private:
    QString command(const QString& line, Where where);
    bool ok(const QString& line, Where where) { return command(line, where) == QLatin1String("ok"); }
    void fail(const QString& message, Where where) const;

    QTemporaryDir m_configDir;
    QProcess m_process;
    int m_port = 0;
};
