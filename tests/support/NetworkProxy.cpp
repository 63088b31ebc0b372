/*
 * Drives a Python proxy process over its standard input and output, one text line per command and
 * one per answer. The constructor starts it and reads its first line for the port; after that the
 * public calls go through command(), which writes a line and blocks until the answer is there.
 * Because answers carry no id, commands must not overlap: each answer is read before the next
 * command is sent.
 */
#include "NetworkProxy.h"

#include "TestCluster.h"

#include <QRegularExpression>
#include <QtTest/QTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Limits a single wait for output, not a whole command.
constexpr int kAnswerTimeoutMs = 10'000;

} // namespace

QString NetworkProxy::script()
{
    return TestCluster::sourceDir() + QStringLiteral("/tests/support/netproxy.py");
}

NetworkProxy::NetworkProxy(const TestCluster& cluster, int delayMs, Where where)
{
    if (!cluster.isValid()) {
        fail(QStringLiteral("no test cluster: %1").arg(cluster.error()), where);
        return;
    }
    if (!m_configDir.isValid()) {
        fail(QStringLiteral("no temporary folder: %1").arg(m_configDir.errorString()), where);
        return;
    }
    // The proxy's complaints reach the test's own error output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // PostgreSQL names its Unix socket after the port: port 5433 gives ".s.PGSQL.5433" in the
    // socket folder.
    const QString socket = QStringLiteral("%1/.s.PGSQL.%2").arg(cluster.socketDir()).arg(cluster.port());
    m_process.start(QStringLiteral("python3"),
                    {script(), QStringLiteral("--to-socket"), socket, QStringLiteral("--delay"),
                     QString::number(delayMs), QStringLiteral("--engine-config"), cluster.engineConfig(),
                     engineConfig()});
    if (!m_process.waitForStarted()) {
        fail(QStringLiteral("the network proxy did not start: %1").arg(m_process.errorString()), where);
        return;
    }
    // Nothing is sent here; the empty command just reads the line that names the port.
    const QString first = command(QString(), where);
    const QRegularExpressionMatch port = QRegularExpression(QStringLiteral("^port (\\d+)$")).match(first);
    if (!port.hasMatch()) {
        fail(QStringLiteral("the network proxy did not name its port (said: %1)").arg(first), where);
        return;
    }
    // Set only when all steps above have succeeded, so isRunning() stays false after an early
    // return.
    m_port = port.captured(1).toInt();
}

NetworkProxy::~NetworkProxy()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asked first; then ended by its process id, which is ours alone.
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        // Waits for the killed process to be collected before QProcess is destroyed.
        m_process.waitForFinished(3000);
    }
}

QString NetworkProxy::command(const QString& line, Where where)
{
    if (m_process.state() != QProcess::Running) {
        fail(QStringLiteral("the network proxy is not running"), where);
        return {};
    }
    if (!line.isEmpty())
        m_process.write(line.toUtf8() + '\n');
    // One line answers each command (an empty command: the line the proxy starts with).
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kAnswerTimeoutMs)) {
            fail(QStringLiteral("the network proxy did not answer \"%1\"").arg(line), where);
            return {};
        }
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

NetworkProxy::Counts NetworkProxy::counts(Where where)
{
    const QString answer = command(QStringLiteral("counts"), where);
    Counts counts;
    const QStringList words = answer.split(u' ', Qt::SkipEmptyParts);
    // value(0) gives an empty string when there are no words, so an empty answer from a failed
    // command also ends here, with the counts still at -1.
    if (words.value(0) != QLatin1String("counts")) {
        fail(QStringLiteral("the network proxy answered \"%1\" to counts").arg(answer), where);
        return counts;
    }
    // "counts total=3 serial=2 c1=2 c2=1" gives total 3, serial 2 and links {2, 1}. The links
    // follow the order of the words; the number after the c is not read.
    for (const QString& word : words.mid(1)) {
        const QString name = word.section(u'=', 0, 0);
        const int value = word.section(u'=', 1).toInt();
        if (name == QLatin1String("total"))
            counts.total = value;
        else if (name == QLatin1String("serial"))
            counts.serial = value;
        else if (name.startsWith(u'c'))
            counts.links << value;
    }
    return counts;
}

bool NetworkProxy::reset(Where where) { return ok(QStringLiteral("reset"), where); }
bool NetworkProxy::setDelay(int delayMs, Where where) { return ok(QStringLiteral("delay %1").arg(delayMs), where); }
bool NetworkProxy::stall(int autoResumeMs, Where where)
{
    // Zero or a negative time sends a bare "stall", which asks for no automatic resume.
    return ok(autoResumeMs > 0 ? QStringLiteral("stall %1").arg(autoResumeMs) : QStringLiteral("stall"), where);
}
bool NetworkProxy::resume(Where where) { return ok(QStringLiteral("resume"), where); }
bool NetworkProxy::drop(Where where) { return ok(QStringLiteral("drop"), where); }

void NetworkProxy::fail(const QString& message, Where where) const
{
    QTest::qFail(qPrintable(message), where.file_name(), int(where.line()));
}
