/*
 * Reads the connection settings of a running test cluster from its env file, then runs psql or the
 * pgcluster script as a separate process for each step. load() fills the members and sets m_valid
 * last; runPsql() and runPgcluster() refuse to work without it. The SQL calls narrow down to
 * runPsql(), and the calls that stop or start the server to runPgcluster(). Both hand their errors
 * to fail(), which either fails the running test or adds to the list given to collectFailures().
 * No database connection is kept between calls, so session settings and open transactions end with
 * the call.
 */
#include "TestCluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtTest/QTest>

#ifndef PGTESZT_SOURCE_DIR
#error "PGTESZT_SOURCE_DIR must name the source folder"
#endif

namespace {

constexpr int kPsqlTimeoutMs = 120'000;
constexpr int kPgclusterTimeoutMs = 240'000;

// Splits one value of the env file the way the shell would read it: single
// quotes, double quotes and backslashes, which is all pgcluster writes.
QString shellWord(const QString& text)
{
    QString out;
    // Quoted and bare pieces are joined as in a shell: 'it'\''s' gives it, then the escaped quote,
    // then s, so the result is it's.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\'') {
            const qsizetype end = text.indexOf(u'\'', i + 1);
            // Without a closing quote the rest of the text is taken, and i = stop then ends the
            // loop.
            const qsizetype stop = end < 0 ? text.size() : end;
            out += text.mid(i + 1, stop - i - 1);
            i = stop;
        } else if (c == u'"') {
            // Stops on the closing quote, which the outer loop's ++i steps over. A backslash here
            // makes the next character literal, so \" does not end the piece.
            for (++i; i < text.size() && text.at(i) != u'"'; ++i) {
                if (text.at(i) == u'\\' && i + 1 < text.size())
                    ++i;
                out += text.at(i);
            }
        } else if (c == u'\\' && i + 1 < text.size()) {
            out += text.at(++i);
        } else {
            out += c;
        }
    }
    return out;
}

QHash<QString, QString> readEnvFile(const QString& path, QString* error)
{
    // An open failure is the one thing reported through error. A key that appears twice keeps its
    // last value.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return values;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without an equals sign and lines that begin with one, since they name no
        // key.
        if (eq <= 0)
            continue;
        // Cuts at the first equals sign, so a value may contain more of them: "export
        // PGPASSWORD='a=b'" stores a=b under PGPASSWORD.
        values.insert(line.left(eq), shellWord(line.mid(eq + 1)));
    }
    return values;
}

} // namespace

QString TestCluster::psqlProgram()
{
    // The server's own client first: the cluster is PostgreSQL 15.
    const QString ours = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
    if (QFileInfo(ours).isExecutable())
        return ours;
    return QStandardPaths::findExecutable(QStringLiteral("psql"));
}

TestCluster::TestCluster()
{
    const QString dir = qEnvironmentVariable("PGTESZT_TEST_CLUSTER");
    if (dir.isEmpty()) {
        m_error = QStringLiteral("PGTESZT_TEST_CLUSTER is not set: run this test through ctest "
                                 "(fixture pg) or set it to a folder made by scripts/pgcluster start");
        return;
    }
    load(dir);
}

TestCluster::TestCluster(const QString& dir)
{
    load(dir);
}

void TestCluster::load(const QString& dir)
{
    m_dir = QDir(dir).absolutePath();
    const QHash<QString, QString> env = readEnvFile(m_dir + QStringLiteral("/env"), &m_error);
    // The error text doubles as the failure flag, so it must still be empty when load() begins.
    if (!m_error.isEmpty())
        return;

    const QStringList required = {
        QStringLiteral("PGHOST"), QStringLiteral("PGPORT"), QStringLiteral("PGUSER"),
        QStringLiteral("PGPASSWORD"), QStringLiteral("PGDATABASE"),
        QStringLiteral("PGTESZT_ADMIN_USER"), QStringLiteral("PGTESZT_ADMIN_PASSWORD"),
        QStringLiteral("PGTESZT_ENGINE_CONFIG"), QStringLiteral("PGTESZT_CLUSTER_DATA")};
    for (const QString& key : required) {
        // value() gives an empty string for an absent key, so a missing setting and an empty one
        // are refused alike.
        if (env.value(key).isEmpty()) {
            m_error = QStringLiteral("%1/env has no %2").arg(m_dir, key);
            return;
        }
    }
    bool portOk = false;
    m_port = env.value(QStringLiteral("PGPORT")).toInt(&portOk);
    if (!portOk || m_port <= 0) {
        m_error = QStringLiteral("%1/env has no valid PGPORT").arg(m_dir);
        return;
    }
    // PGHOST is used as the folder of the server's Unix socket; psql reads a host that begins with
    // a slash that way.
    m_socketDir = env.value(QStringLiteral("PGHOST"));
    m_database = env.value(QStringLiteral("PGDATABASE"));
    m_user = env.value(QStringLiteral("PGUSER"));
    m_password = env.value(QStringLiteral("PGPASSWORD"));
    m_adminUser = env.value(QStringLiteral("PGTESZT_ADMIN_USER"));
    m_adminPassword = env.value(QStringLiteral("PGTESZT_ADMIN_PASSWORD"));
    m_engineConfig = env.value(QStringLiteral("PGTESZT_ENGINE_CONFIG"));
    m_dataDir = env.value(QStringLiteral("PGTESZT_CLUSTER_DATA"));
    if (psqlProgram().isEmpty()) {
        m_error = QStringLiteral("psql not found (package postgresql-client-15)");
        return;
    }
    // Reached only when every check above has passed; any earlier return leaves the object invalid
    // with m_error set.
    m_valid = true;
}

void TestCluster::useEngineConfig() const
{
    qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(m_engineConfig));
}

QString TestCluster::psql(const QString& sql, bool admin, bool* ok, Where where)
{
    // "-f -" makes psql read the statements from standard input, so their length is not bound by
    // the limits of a command line.
    return runPsql({QStringLiteral("-f"), QStringLiteral("-")}, sql, admin, ok, where);
}

QStringList TestCluster::rows(const QString& sql, Where where)
{
    bool ok = false;
    QString out = psql(sql, false, &ok, where);
    // No output means no rows; "\n" is one row with one empty column.
    if (!ok || out.isEmpty())
        return {};
    // psql ends the last row with a newline too. Without the chop, "a\nb\n" would split into three
    // strings instead of two.
    if (out.endsWith(u'\n'))
        out.chop(1);
    return out.split(u'\n');
}

QString TestCluster::value(const QString& sql, Where where)
{
    bool ok = false;
    const QString out = psql(sql, false, &ok, where);
    if (!ok)
        return {};
    QStringList lines = out.split(u'\n');
    // "42\n" splits into "42" and an empty string, and the latter is dropped. "\n" is left as one
    // empty line, a valid row whose value is NULL or empty.
    if (lines.size() == 2 && lines.last().isEmpty())
        lines.removeLast();
    // No output also splits into one empty string, so it is tested separately. "1\n2\n" gives
    // three pieces and fails; so does a single value that contains a line break.
    if (out.isEmpty() || lines.size() != 1) {
        fail(QStringLiteral("expected exactly one row from: %1\ngot: %2").arg(sql, out), where);
        return {};
    }
    return lines.first();
}

bool TestCluster::exec(const QString& sql, Where where)
{
    bool ok = false;
    psql(sql, false, &ok, where);
    return ok;
}

bool TestCluster::execAdmin(const QString& sql, Where where)
{
    bool ok = false;
    psql(sql, true, &ok, where);
    return ok;
}

bool TestCluster::resetTable(Where where)
{
    // The superuser clears away whatever an earlier test left (another owner,
    // dependent views); vorn then creates the table, so vorn owns it.
    bool ok = false;
    // The lock timeout makes the DROP fail after 30 seconds when another session still holds the
    // table, well before runPsql() gives up at 120 seconds, so the test gets the server's own
    // message.
    runPsql({QStringLiteral("-f"), QStringLiteral("-")},
            QStringLiteral("SET lock_timeout = '30s';\nDROP TABLE IF EXISTS teszt CASCADE;\n"),
            true, &ok, where);
    if (!ok)
        return false;
    // -1 runs the file as one transaction: if a statement fails, no half-filled table stays
    // behind. The input is empty because the statements come from the file.
    runPsql({QStringLiteral("-1"), QStringLiteral("-f"), demoTableSql()}, QString(), false, &ok, where);
    return ok;
}

bool TestCluster::stopServer(bool immediate, Where where)
{
    return runPgcluster(immediate ? QStringLiteral("kill") : QStringLiteral("stoponly"), where);
}

bool TestCluster::startServer(Where where)
{
    return runPgcluster(QStringLiteral("startonly"), where);
}

bool TestCluster::restartServer(Where where)
{
    return runPgcluster(QStringLiteral("restart"), where);
}

bool TestCluster::isServerRunning() const
{
    QProcess process;
    // Merged output is left unread, as only the exit code matters. A stopped server is an answer
    // here, not a failed step, so nothing is recorded; a timeout also gives false.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(pgclusterScript(), {QStringLiteral("status"), m_dir});
    if (!process.waitForFinished(kPgclusterTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString TestCluster::literal(const QString& value)
{
    QString quoted = value;
    // Only quotes are doubled. A backslash stays as it is, which is right while the server's
    // standard_conforming_strings is on, its default.
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

QString TestCluster::sourceDir()
{
    return QStringLiteral(PGTESZT_SOURCE_DIR);
}

QString TestCluster::pgclusterScript()
{
    return sourceDir() + QStringLiteral("/scripts/pgcluster");
}

QString TestCluster::demoTableSql()
{
    return sourceDir() + QStringLiteral("/scripts/demo-table.sql");
}

QProcessEnvironment TestCluster::psqlEnvironment(bool admin) const
{
    // Only this cluster's settings reach psql; the password travels in the
    // environment, never on the command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries inside the loop is fine. PGSSLMODE or
    // PGSERVICE from the developer's shell would go, while PGTESZT_ENGINE_CONFIG stays.
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("PG")) && !key.startsWith(QLatin1String("PGTESZT_")))
            env.remove(key);
    }
    env.insert(QStringLiteral("PGHOST"), m_socketDir);
    env.insert(QStringLiteral("PGPORT"), QString::number(m_port));
    env.insert(QStringLiteral("PGDATABASE"), m_database);
    env.insert(QStringLiteral("PGUSER"), admin ? m_adminUser : m_user);
    env.insert(QStringLiteral("PGPASSWORD"), admin ? m_adminPassword : m_password);
    // Must match runPsql(), which writes the statements and reads the results as UTF-8.
    env.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("30"));
    env.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("pgteszt-test-support"));
    return env;
}

QString TestCluster::psqlPath()
{
    return psqlProgram();
}

QString TestCluster::runPsql(const QStringList& args, const QString& input, bool admin, bool* ok,
                             Where where)
{
    // Cleared first, so that each early return below reports failure without setting it again.
    if (ok)
        *ok = false;
    if (!m_valid) {
        fail(QStringLiteral("no test cluster: %1").arg(m_error), where);
        return {};
    }

    const QProcessEnvironment env = psqlEnvironment(admin);

    QProcess process;
    process.setProcessEnvironment(env);
    // -X keeps a personal psqlrc from changing the output, and -A with -t gives the bare rows that
    // rows() and value() split. ON_ERROR_STOP=1 stops at the first failed statement with a
    // non-zero exit code; without it psql would carry on and exit with 0, and the failure would go
    // unseen.
    const QStringList fullArgs = QStringList{QStringLiteral("-X"), QStringLiteral("-q"),
                                             QStringLiteral("-A"), QStringLiteral("-t"),
                                             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")}
                                 + args;
    process.start(psqlProgram(), fullArgs);
    if (!process.waitForStarted()) {
        fail(QStringLiteral("psql did not start: %1").arg(process.errorString()), where);
        return {};
    }
    process.write(input.toUtf8());
    // psql reads its script until end of file, so without this it would wait for more until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kPsqlTimeoutMs)) {
        process.kill();
        // The killed process must have ended before the local QProcess is destroyed.
        process.waitForFinished();
        fail(QStringLiteral("psql did not finish in time running:\n%1").arg(input), where);
        return {};
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(QStringLiteral("psql failed (exit %1)%2:\n%3\n%4")
                 .arg(process.exitCode())
                 .arg(admin ? QStringLiteral(" as superuser") : QString())
                 .arg(input.isEmpty() ? args.join(u' ') : input, err),
             where);
        // Output from statements that ran before the failing one is dropped; the caller gets an
        // empty result.
        return {};
    }
    if (ok)
        *ok = true;
    return out;
}

bool TestCluster::runPgcluster(const QString& command, Where where) const
{
    if (!m_valid) {
        fail(QStringLiteral("no test cluster: %1").arg(m_error), where);
        return false;
    }
    QProcess process;
    // The script's output and its errors come through one channel, so readAll() below puts both
    // into the failure text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(pgclusterScript(), {command, m_dir});
    if (!process.waitForFinished(kPgclusterTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        fail(QStringLiteral("pgcluster %1 did not finish in time").arg(command), where);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(QStringLiteral("pgcluster %1 failed:\n%2")
                 .arg(command, QString::fromUtf8(process.readAll()).trimmed()),
             where);
        return false;
    }
    return true;
}

void TestCluster::fail(const QString& message, Where where) const
{
    // Collected messages are stored without the caller's file and line, and the running test does
    // not fail. The list belongs to the caller and must outlive its use here, or be taken back
    // with nullptr.
    if (m_failures) {
        m_failures->append(message);
        return;
    }
    QTest::qFail(qPrintable(message), where.file_name(), int(where.line()));
}
