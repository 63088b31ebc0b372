#include "OtherSession.h"

#include <QElapsedTimer>
#include <QThread>

OtherSession::OtherSession(TestCluster& pg, bool admin) : m_pg(pg)
{
    m_psql.setProcessEnvironment(pg.psqlEnvironment(admin));
    m_psql.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
    if (m_pid)
        return m_pid;
    send(QStringLiteral("SELECT pg_backend_pid();"));
    QElapsedTimer clock;
    clock.start();
    while (!m_psql.canReadLine() && clock.elapsed() < 20000)
        m_psql.waitForReadyRead(100);
    m_pid = QString::fromUtf8(m_psql.readLine()).trimmed().toInt();
    return m_pid;
}

bool OtherSession::isWaiting()
{
    return m_pg.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 AND wait_event_type = 'Lock'")
                          .arg(m_pid))
           == QLatin1String("1");
}

bool OtherSession::waitsForLock(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (isWaiting())
            return true;
        QThread::msleep(50);
    }
    return false;
}

void OtherSession::end()
{
    if (m_psql.state() == QProcess::NotRunning)
        return;
    m_psql.closeWriteChannel();
    if (!m_psql.waitForFinished(2000)) {
        // It waits for a lock the test still holds: end it from outside.
        if (m_pid)
            m_pg.execAdmin(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(m_pid));
        if (!m_psql.waitForFinished(10000))
            m_psql.kill();
        m_psql.waitForFinished(2000);
    }
}
