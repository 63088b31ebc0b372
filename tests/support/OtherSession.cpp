/*
 * Keeps one psql process open and feeds it statements through its standard input, while a second,
 * short-lived psql of TestCluster looks at the server's views to see what the first is doing. The
 * server process id links the two: pid() asks the session for it once, and the view queries and
 * the forced end use it.
 */
#include "OtherSession.h"

#include <QElapsedTimer>
#include <QThread>

OtherSession::OtherSession(TestCluster& pg, bool admin) : m_pg(pg)
{
    m_psql.setProcessEnvironment(pg.psqlEnvironment(admin));
    m_psql.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -A and -t leave bare values, which pid() can parse. ON_ERROR_STOP=0 keeps the session going
    // after a failed statement.
    m_psql.start(TestCluster::psqlPath(), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                           QStringLiteral("-t"), QStringLiteral("-v"),
                                           QStringLiteral("ON_ERROR_STOP=0")});
    m_started = m_psql.waitForStarted();
}

OtherSession::~OtherSession()
{
    end();
}

void OtherSession::send(const QString& sql)
{
    m_psql.write(sql.toUtf8() + '\n');
    m_psql.waitForBytesWritten();
}

int OtherSession::pid()
{
    // The answer is taken from the first line psql prints, so ask before sending statements that
    // return rows. Zero means not known yet, and the next call asks again.
    if (m_pid)
        return m_pid;
    send(QStringLiteral("SELECT pg_backend_pid();"));
    QElapsedTimer clock;
    clock.start();
    while (!m_psql.canReadLine() && clock.elapsed() < TestTime::limit(20000))
        m_psql.waitForReadyRead(100);
    m_pid = QString::fromUtf8(m_psql.readLine()).trimmed().toInt();
    return m_pid;
}

bool OtherSession::isWaiting()
{
    // Uses the stored id without asking for it, so pid() or hold() must have succeeded first.
    return watch(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 AND wait_event_type = 'Lock'")
                     .arg(m_pid));
}

bool OtherSession::watch(const QString& count)
{
    // As the superuser, who is not bound by a role's connection limit that a test may set.
    return m_pg.psql(count, true).trimmed() == QLatin1String("1");
}

bool OtherSession::hold(const QString& sql)
{
    if (pid() <= 0)
        return false;
    send(sql);
    // 'idle in transaction' shows that the statements have finished and the transaction is still
    // open; after an error the state would read 'idle in transaction (aborted)' and not match.
    const QString holding = QStringLiteral(
        "SELECT count(*) FROM pg_stat_activity a WHERE a.pid = %1 AND a.state = 'idle in transaction'"
        " AND EXISTS (SELECT FROM pg_locks l WHERE l.pid = a.pid AND l.granted"
        " AND l.relation = 'teszt'::regclass)").arg(m_pid);
    return poll([&] { return watch(holding); });
}

bool OtherSession::waitsForLock()
{
    return poll([this] { return isWaiting(); });
}

bool OtherSession::poll(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < TestTime::limit(20000)) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return false;
}

void OtherSession::end()
{
    if (m_psql.state() == QProcess::NotRunning)
        return;
    // At end of input psql quits once its current statement is done, and the server rolls back an
    // open transaction.
    m_psql.closeWriteChannel();
    if (!m_psql.waitForFinished(TestTime::limit(2000))) {
        // It waits for a lock the test still holds: end it from outside.
        if (m_pid)
            m_pg.execAdmin(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(m_pid));
        if (!m_psql.waitForFinished(TestTime::limit(10000)))
            m_psql.kill();
        m_psql.waitForFinished(2000);
    }
}
