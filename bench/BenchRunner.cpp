// pgteszt's benchmark against the programs a user would pick instead.
//
//   pgteszt-bench [--runs N] [--sizes 10000,100000,1000000] [--posts N] [--delay MS] [--pgteszt PATH]
//                 [--verbose]
//
// --delay is the one-way delay of the network the user actions are measured over (default 20 ms
// each way: a 40 ms round trip). --verbose prints every sample on standard error as it is taken.
// Needs a throwaway cluster (scripts/pgcluster) in the environment: PGHOST, PGPORT, PGUSER,
// PGPASSWORD, PGDATABASE and PGTESZT_ENGINE_CONFIG. It rebuilds the table teszt for each size,
// once without and once with an index on datum, runs pgteszt's programs and the peers in turn
// (one unmeasured round first, then N measured rounds, so both meet the same noise) and prints
// one Markdown table of medians with the ratio of pgteszt to each peer. Before the sizes, the
// user actions run over a network (a delaying proxy, tests/support/netproxy.py) against libpq
// sending the same work as one pipeline. Progress goes to
// standard error. The start-up row needs a display (DISPLAY, e.g. under xvfb-run) or runs
// offscreen.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable. runProcess walks it to build the
// child's environment with the overrides put in.
extern char** environ;

namespace {

// The stream buffers what it gets, so messages end in Qt::endl, which flushes them out while the
// long measurements go on.
QTextStream& progress()
{
    static QTextStream stream(stderr);
    return stream;
}

// std::exit runs the destructors of static objects but not those of locals on the stack, so a
// NetworkProxy alive at this moment is not stopped by its destructor. Its script then sees its
// input end as this process goes.
[[noreturn]] void fail(const QString& message)
{
    progress() << "pgteszt-bench: " << message << Qt::endl;
    std::exit(1);
}

// The steady clock does not jump when the system time is set. On Linux it counts from the same
// origin in every process, which lets startup() subtract a start time taken here from a stamp
// printed by the child.
qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------- child processes

struct Run {
    // Stays -1 until the child has been waited for. Afterwards it is the exit status, 127 when the
    // program could not be executed, or 128 plus the signal number when a signal ended it.
    int exitCode = -1;
    qint64 startNs = 0;       // monotonic, just before the fork
    double wallMs = 0;        // fork to exit
    // Linux gives ru_maxrss in KiB, so the callers divide by 1024 for the MiB of the report.
    qint64 maxRssKiB = 0;     // the child's peak resident memory
    QByteArray out;           // standard output, when captured
    QByteArray err;

    // "key=value" lines of the output.
    std::optional<double> value(const QByteArray& key) const
    {
        for (const QByteArray& line : out.split('\n')) {
            const int eq = line.indexOf('=');
            // Without a '=' eq is -1 and left() gives the whole line. The eq > 0 test below keeps
            // such lines out, along with those that have nothing before the '='.
            const QByteArray name = line.left(eq).trimmed();
            // The last word before the '=' is what counts, so the line "list: open_ms=12.5" is
            // found under open_ms. When there is no space, lastIndexOf gives -1 and mid(0)
            // compares the whole name.
            if (eq > 0 && name.mid(name.lastIndexOf(' ') + 1) == key) {
                bool ok = false;
                const double v = line.mid(eq + 1).trimmed().toDouble(&ok);
                if (ok)
                    return v;
            }
        }
        return std::nullopt;
    }
};

// Runs a program to its end; its standard output goes to a pipe (captureOut) or /dev/null,
// its standard error to a file read afterwards. `env` entries are "NAME=value" overrides.
Run runProcess(const QStringList& argv, const QStringList& env = {}, bool captureOut = true)
{
    // A file rather than a second pipe: the loop below drains standard output alone, and a child
    // that filled an unread pipe with error text would block for good.
    QTemporaryFile errFile;
    if (!errFile.open())
        fail(QStringLiteral("cannot create a temporary file"));

    // Everything the child needs is built before the fork.
    QList<QByteArray> args;
    for (const QString& a : argv)
        args << a.toLocal8Bit();
    // These pointers lead into the buffers held by args, so args must stay unchanged and alive
    // until execve. The same goes for envp and envs.
    std::vector<char*> argp;
    for (QByteArray& a : args)
        argp.push_back(a.data());
    // execve finds the end of both arrays by a null pointer.
    argp.push_back(nullptr);

    QList<QByteArray> envs;
    QStringList names;
    // The '=' is kept in the name so that an override of PGPORT drops "PGPORT=5432" but leaves a
    // variable whose name merely begins with PGPORT.
    for (const QString& e : env)
        names << e.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
    for (char** e = environ; *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        // An inherited entry with an override is left out. With both in the list, the child's
        // getenv would typically find the inherited one first.
        if (std::none_of(names.cbegin(), names.cend(), [&](const QString& n) { return entry.startsWith(n); }))
            envs << QByteArray(*e);
    }
    for (const QString& e : env)
        envs << e.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC closes both original descriptors at the exec. The copy that dup2 makes as
    // descriptor 1 does not inherit the flag, so the child's standard output stays open.
    if (captureOut && pipe2(pipeFds, O_CLOEXEC) != 0)
        fail(QStringLiteral("pipe failed"));
    const int errFd = errFile.handle();

    Run run;
    // Taken before the fork, so wallMs and the start-up figure include the fork, the exec and the
    // loading of the program.
    run.startNs = monotonicNs();
    const pid_t pid = fork();
    if (pid < 0)
        fail(QStringLiteral("fork failed"));
    // From here to execve the child makes plain system calls and allocates nothing. What it needs
    // was prepared above.
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(captureOut ? pipeFds[1] : devNull, 1);
        dup2(errFd, 2);
        // execve does not search PATH, so argv[0] has to be a path. program(), findPsql() and
        // main's absoluteFilePath() supply one.
        execve(argp[0], argp.data(), envp.data());
        // _exit skips the static destructors and buffered output that the child copied from its
        // parent. 127 is the shell's code for a command that could not be run.
        _exit(127);
    }
    if (captureOut) {
        // While the parent held its own write end, the read loop would wait forever for an end of
        // file.
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        // The pipe is emptied before the wait, because a child with more output than the pipe
        // holds cannot exit until someone reads it. A read interrupted by a signal is tried again;
        // 0 means end of file and stops the loop.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                run.out.append(buffer, n);
        }
        close(pipeFds[0]);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the resource usage of this one child. getrusage(RUSAGE_CHILDREN) would give the
    // largest peak among the children waited for so far, and a big peer would hide the smaller
    // runs after it.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallMs = double(monotonicNs() - run.startNs) / 1e6;
    run.maxRssKiB = usage.ru_maxrss;
    // A child killed by signal 9 is reported as 137, so it cannot pass for a success.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Opened anew by name: the child wrote through a descriptor that shares errFile's position,
    // while a new one starts at the beginning. errFile removes the file when it goes out of scope,
    // so this read has to come first.
    QFile err(errFile.fileName());
    if (err.open(QIODevice::ReadOnly))
        run.err = err.readAll();
    return run;
}

// For runs whose failure makes the figures worthless: anything but exit 0 ends the whole bench.
// The message shows the first 300 characters of the command and the last 2000 bytes of its error
// output, where the final error usually stands.
Run mustRun(const QStringList& argv, const QStringList& env = {}, bool captureOut = true)
{
    Run run = runProcess(argv, env, captureOut);
    if (run.exitCode != 0) {
        fail(QStringLiteral("%1 failed (exit %2):\n%3")
                 .arg(argv.join(QLatin1Char(' ')).left(300))
                 .arg(run.exitCode)
                 .arg(QString::fromLocal8Bit(run.err.right(2000))));
    }
    return run;
}

// ---------------------------------------------------------------- statistics

double median(QVector<double> v)
{
    // NaN stands for "not measured" throughout: fmt(), ratio() and goal() turn it into "n/a", and
    // a quotient with it is NaN again.
    if (v.isEmpty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    // With an odd count the middle value, with an even one the mean of the two middle ones: 1, 2,
    // 3, 4 gives 2.5. The list came by value, so sorting leaves the samples in the order they were
    // taken.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Shared by the measuring methods, which add through record(), and report(), which reads through
// med(). The keys are built from strings on both sides, such as "100000.idx.open.pgteszt" or
// "net.login.rt", so a renamed key has to change in both places. A mismatch shows up as "n/a", not
// as an error.
QMap<QString, QVector<double>> samples;
bool verbose = false;

void record(const QString& key, double value)
{
    samples[key].append(value);
    if (verbose)
        progress() << "  " << key << " = " << value << Qt::endl;
}

double med(const QString& key)
{
    // value() gives an empty list for an unknown key and, unlike operator[], does not add it. The
    // median of that list is NaN.
    return median(samples.value(key));
}

QString fmt(double v, int decimals = 0)
{
    if (std::isnan(v))
        return QStringLiteral("n/a");
    return QString::number(v, 'f', decimals);
}

QString ratio(double a, double b)
{
    // A peer time of zero or less has no meaningful ratio and prints as "n/a". Otherwise 30
    // against 20 prints as "1.50 x".
    if (std::isnan(a) || std::isnan(b) || b <= 0)
        return QStringLiteral("n/a");
    return QString::number(a / b, 'f', 2) + QStringLiteral(" x");
}

QString rows(int n)
{
    QString s = QString::number(n);
    // Works from the right, so an insertion does not shift the positions still to come: 1000000
    // has 7 digits, gets a space at 4 and then at 1, and becomes 1 000 000. Stopping at i > 0
    // keeps a three-digit number free of a leading space.
    for (int i = int(s.size()) - 3; i > 0; i -= 3)
        s.insert(i, QChar(0x202F));   // narrow no-break space between thousands
    return s;
}

// ---------------------------------------------------------------- the bench

const QString kListSelect = QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY datum");
// The same rows the server's fastest way: the first page bounded, the last page by the
// reversed order bounded (what a top-N sort or a backward index scan answers).
const QString kListFirstPage = kListSelect + QStringLiteral(" LIMIT 50");
// An ascending sort in PostgreSQL puts the rows without a date last, so its exact reverse has to
// bring them first. The rows come out in reverse order, which does not matter to the timing.
const QString kListLastPage =
    QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY datum DESC NULLS FIRST LIMIT 50");

// The user actions measured over a network: the key bench/NetProbe.cpp and
// bench/LibpqPipelinePeer.cpp print them by, and the row's name.
const QList<QPair<QString, QString>> kNetworkActions{
    {QStringLiteral("login"), QStringLiteral("login (both links)")},
    {QStringLiteral("first_window"), QStringLiteral("the first window after the login (\"1. Lista \")")},
    {QStringLiteral("open_list"), QStringLiteral("opening \"1. Lista \"")},
    {QStringLiteral("beyond"), QStringLiteral("a screen beyond the rows held")},
    {QStringLiteral("ctrl_end"), QStringLiteral("Ctrl+End")},
    {QStringLiteral("ctrl_home"), QStringLiteral("Ctrl+Home")},
    {QStringLiteral("open_record"), QStringLiteral("opening \"2. Standard manipulation\"")},
    {QStringLiteral("edit"), QStringLiteral("Edit (the row read again)")},
    {QStringLiteral("post_first"), QStringLiteral("the first post of an edit")},
    {QStringLiteral("post_later"), QStringLiteral("a later post of an edit")},
    {QStringLiteral("insert"), QStringLiteral("posting a new row")},
    {QStringLiteral("delete"), QStringLiteral("deleting a row")},
    {QStringLiteral("refresh"), QStringLiteral("Refresh")},
    {QStringLiteral("open_update1"), QStringLiteral("opening \"3. Data Update 1 record\"")},
    {QStringLiteral("update1_select"), QStringLiteral("\"3. Data Update 1 record\": select")},
    {QStringLiteral("update1_update"), QStringLiteral("\"3. Data Update 1 record\": update")},
    {QStringLiteral("open_updateall"), QStringLiteral("opening \"4. Data Update 'all'\"")},
    {QStringLiteral("updateall_select"), QStringLiteral("\"4. Data Update 'all'\": select")},
    {QStringLiteral("updateall_update"), QStringLiteral("\"4. Data Update 'all'\": update")},
};

// The network between the programs and the cluster: tests/support/netproxy.py, delaying each
// way, with its control line for the probe's counts. Ended by its process id when it does not
// go by itself.
class NetworkProxy {
public:
    // Returns once the proxy has told both its port numbers, so port and control are usable as
    // soon as the object exists. A proxy that does not start or does not speak ends the bench.
    NetworkProxy(const QString& script, int delayMs)
    {
        if (!m_dir.isValid())
            fail(QStringLiteral("cannot create a temporary folder"));
        // PGHOST is taken as the folder of the server's Unix socket and PGPORT as its suffix:
        // /tmp/pg and 5433 give /tmp/pg/.s.PGSQL.5433.
        const QString socket = QStringLiteral("%1/.s.PGSQL.%2").arg(qEnvironmentVariable("PGHOST"),
                                                                     qEnvironmentVariable("PGPORT"));
        // The proxy's error text goes straight to this program's standard error, which leaves its
        // standard output to the lines that number() parses.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The control port is passed as 0 and its real number read back below. The last two
        // arguments are the engine configuration from the environment and a path in the temporary
        // folder; networkPass() points pgteszt's probe at the second.
        m_process.start(QStringLiteral("python3"),
                        {script, QStringLiteral("--to-socket"), socket, QStringLiteral("--delay"),
                         QString::number(delayMs), QStringLiteral("--control-port"), QStringLiteral("0"),
                         QStringLiteral("--engine-config"), qEnvironmentVariable("PGTESZT_ENGINE_CONFIG"),
                         engineConfig()});
        if (!m_process.waitForStarted())
            fail(QStringLiteral("the network proxy did not start: ") + m_process.errorString());
        // number() takes one line per call, so these two calls must keep the order in which the
        // proxy prints its lines.
        port = number("port");
        control = number("control");
    }
    ~NetworkProxy()
    {
        m_process.closeWriteChannel();   // the proxy ends when its input does
        if (!m_process.waitForFinished(3000)) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            // Collects the killed process before the QProcess member is destroyed, which would
            // otherwise find it still running.
            m_process.waitForFinished(3000);
        }
    }

    QString engineConfig() const { return m_dir.filePath(QStringLiteral("engine.ini")); }
    int port = 0;
    int control = 0;

private:
    // Reads one line of the form "port 40123" and returns the number after the space. A line that
    // starts with another name ends the bench, so swapped lines cannot be mistaken for each other.
    int number(const char* name)
    {
        // waitForReadyRead drives the process without an event loop. It may return with half a
        // line, hence the loop; the 10 seconds apply to one wait, not to the whole line.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(10000))
                fail(QStringLiteral("the network proxy did not say its %1").arg(QLatin1String(name)));
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith(QByteArray(name) + ' '))
            fail(QStringLiteral("the network proxy said %1").arg(QString::fromUtf8(line)));
        return line.mid(line.indexOf(' ') + 1).toInt();
    }

    // Declared before m_process so that it is destroyed after it: the folder with the engine
    // configuration outlasts the proxy.
    QTemporaryDir m_dir;
    QProcess m_process;
};

// measure() fills the samples and report() reads them, so they have to be called in that order.
// The samples live outside this struct, which is why the rounds can be const.
struct Bench {
    QString dir;           // where the programs are
    QString psql;
    // May stay empty; then the start-up rounds, their table and their goal are left out.
    QString pgteszt;       // the real executable, for the start-up
    int runs = 5;
    int posts = 1000;
    int delayMs = 20;      // one way
    // Must be ascending and not empty: report() takes the first as the base figure and the last as
    // the biggest table. main() sees to both after reading the arguments.
    QList<int> sizes{10000, 100000, 1000000};

    // The programs are looked for beside this executable. Checking here gives a message that names
    // the missing build target, where runProcess would report a bare exit 127.
    QString program(const QString& name) const
    {
        const QString path = dir + QLatin1Char('/') + name;
        if (!QFileInfo(path).isExecutable() && !QFileInfo(path).isFile())
            fail(QStringLiteral("%1 not found (build the target bench-all)").arg(path));
        return path;
    }

    // The text goes to psql as a file because -f sends the statements one by one. Several
    // statements in one -c string run as a single transaction, and PostgreSQL refuses VACUUM
    // inside one.
    void sql(const QString& text) const
    {
        QTemporaryFile file;
        if (!file.open())
            fail(QStringLiteral("cannot create a temporary file"));
        file.write(text.toUtf8());
        // psql opens the file by its name, so the text has to leave this process's buffer first.
        file.flush();
        // Without ON_ERROR_STOP psql goes on after an SQL error and still exits with 0, which
        // mustRun would take for success. -X keeps a user's psqlrc from changing the session.
        mustRun({psql, QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                 QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), file.fileName()},
                {}, false);
    }

    // The table teszt with `count` rows: 40 cities, dates over 35 years (a few without one),
    // temperatures that follow the seasons. The same rows every time (fixed seed).
    void prepare(int count) const
    {
        // Dropping the table takes its index along, so a new size starts without one and measure()
        // can add it later.
        progress() << "preparing teszt with " << count << " rows" << Qt::endl;
        // The seed holds for one session, so setseed and the INSERT must stay in the same psql
        // run. 12784 days from 1990-01-01 end at 2024-12-31. The cosine is 1 around 15 January,
        // giving a low of 6 - 9 = -3, give or take 3, and about -1 half a year later, giving 15,
        // give or take 3. The high is 3 to 11 above the low. The array index runs from 1 to 40.
        // VACUUM (ANALYZE) gives the planner fresh statistics before the first query.
        sql(QStringLiteral(R"(
SET client_min_messages = warning;
DROP TABLE IF EXISTS teszt;
CREATE TABLE teszt (
  ssz     integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  city    varchar(20),
  temp_lo integer,
  temp_hi integer,
  datum   date
);
SELECT setseed(0.4242);
INSERT INTO teszt (city, temp_lo, temp_hi, datum)
SELECT city, lo, lo + 3 + floor(random() * 9)::int, datum
FROM (
  SELECT city, datum,
         round(6 - 9 * cos(2 * pi() * (extract(doy FROM coalesce(datum, DATE '2000-01-15')) - 15) / 365.25)
               + random() * 6 - 3)::int AS lo
  FROM (
    SELECT (ARRAY['Budapest','Debrecen','Szeged','Miskolc','Pécs','Győr','Nyíregyháza','Kecskemét',
                  'Székesfehérvár','Szombathely','Szolnok','Tatabánya','Kaposvár','Érd','Veszprém',
                  'Békéscsaba','Zalaegerszeg','Sopron','Eger','Nagykanizsa','Dunaújváros','Hódmezővásárhely',
                  'Salgótarján','Cegléd','Baja','Ózd','Vác','Gödöllő','Pozsony','Bécs','Kassa','Kolozsvár',
                  'Szabadka','Nagyvárad','Temesvár','Komárom','Esztergom','Siófok','Keszthely','Mosonmagyaróvár'
                 ])[1 + floor(random() * 40)::int] AS city,
           CASE WHEN random() < 0.001 THEN NULL
                ELSE DATE '1990-01-01' + floor(random() * 12784)::int END AS datum
    FROM generate_series(1, %1)
  ) AS drawn
) AS seasoned;
VACUUM (ANALYZE) teszt;
)")
                .arg(count));
    }

    // Works on the table prepare() left, so both index cases of a size measure the same rows.
    void addIndex() const
    {
        progress() << "adding the index on datum" << Qt::endl;
        sql(QStringLiteral("CREATE INDEX teszt_datum ON teszt (datum);\nVACUUM (ANALYZE) teszt;\n"));
    }

    // This Qt platform draws into memory and needs no display, so the list, model and network
    // programs run the same way on a machine without one.
    QStringList offscreen() const { return {QStringLiteral("QT_QPA_PLATFORM=offscreen")}; }

    // Pairs with captureOut = false: the rows go to /dev/null, so reading a pipe here does not
    // weigh on the time. That time still holds psql's own start, its connection and the formatting
    // of the rows.
    QStringList psqlCommand(const QString& text) const
    {
        return {psql, QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-c"), text};
    }

    // One round of the list measurements on the table as it is; `keep` false for the
    // unmeasured warm-up round.
    void listRound(const QString& key, bool keep, int rowsNow) const
    {
        // pgteszt and the Qt model time themselves and print the figures, while the psql peers are
        // timed from outside, fork to exit. The programs take turns within a round, so a slow
        // spell of the machine is spread over them.
        const Run list = mustRun({program(QStringLiteral("pgteszt-bench-list"))}, offscreen());
        // A cursor lives inside a transaction, hence the BEGIN and COMMIT around it.
        const Run cursor = mustRun(psqlCommand(QStringLiteral("BEGIN; DECLARE c CURSOR FOR %1; FETCH 50 FROM c; COMMIT").arg(kListSelect)),
                                   {}, false);
        const Run limit = mustRun(psqlCommand(kListFirstPage), {}, false);
        const Run whole = mustRun(psqlCommand(kListSelect), {}, false);
        const Run model = mustRun({program(QStringLiteral("pgteszt-bench-qtmodel"))}, offscreen());
        // SCROLL lets the cursor step back onto the last row after it has run to the end.
        const Run last = mustRun(psqlCommand(QStringLiteral("BEGIN; DECLARE c SCROLL CURSOR FOR %1; FETCH LAST FROM c; COMMIT").arg(kListSelect)),
                                 {}, false);
        const Run reversed = mustRun(psqlCommand(kListLastPage), {}, false);
        // The first round still runs everything, which warms the caches, and a failing program
        // still ends the bench; just its figures are dropped.
        if (!keep)
            return;
        // For figures the table cannot do without: a missing one ends the bench here, with the
        // program's output, rather than showing as "n/a" at the very end.
        auto need = [](const Run& run, const char* name) {
            const std::optional<double> v = run.value(name);
            if (!v)
                fail(QStringLiteral("no %1 in the output:\n%2").arg(QLatin1String(name), QString::fromLocal8Bit(run.out)));
            return *v;
        };
        record(key + QStringLiteral(".open.pgteszt"), need(list, "open_ms"));
        record(key + QStringLiteral(".hwm_open.pgteszt"), need(list, "hwm_open_kib") / 1024);
        record(key + QStringLiteral(".last.pgteszt"), need(list, "last_ms"));
        record(key + QStringLiteral(".hwm_home.pgteszt"), need(list, "hwm_home_kib") / 1024);
        // Optional, unlike the figures above: without it the column shows "n/a".
        if (const std::optional<double> held = list.value("rows_held_after_last"))
            record(key + QStringLiteral(".held.pgteszt"), *held);
        record(key + QStringLiteral(".open.cursor"), cursor.wallMs);
        record(key + QStringLiteral(".open.limit"), limit.wallMs);
        record(key + QStringLiteral(".open.whole"), whole.wallMs);
        // psql does not report its memory, so this peak comes from wait4. The Qt programs print
        // theirs, as it is wanted at a certain point of the run and not at exit.
        record(key + QStringLiteral(".hwm.whole"), double(whole.maxRssKiB) / 1024);
        record(key + QStringLiteral(".open.qtmodel"), need(model, "open_ms"));
        record(key + QStringLiteral(".hwm.qtmodel"), need(model, "hwm_open_kib") / 1024);
        record(key + QStringLiteral(".last.psql"), last.wallMs);
        record(key + QStringLiteral(".last.reversed"), reversed.wallMs);
        // Once the count has come after the last screen, the grid knows every row (its scroll bar's extent).
        const double known = need(list, "rows_after_last");
        // Both sides are whole numbers that a double holds exactly, so a plain comparison is
        // right. A grid that stopped short of the end would make the Ctrl+End time meaningless.
        if (known != rowsNow)
            fail(QStringLiteral("the grid knew %1 rows after Ctrl+End, the table has %2").arg(known).arg(rowsNow));
        const double barRows = need(list, "bar_rows_after_last");
        if (barRows != rowsNow)
            fail(QStringLiteral("the grid's scroll bar stood for %1 rows after Ctrl+End, the table has %2").arg(barRows).arg(rowsNow));
    }

    // Both programs make the same number of edits and print the median of their own posts, so the
    // report shows a median of medians.
    void editRound(bool keep) const
    {
        const Run edit = mustRun({program(QStringLiteral("pgteszt-bench-edit")), QString::number(posts)});
        const Run peer = mustRun({program(QStringLiteral("pgteszt-bench-pqupdate")), QString::number(posts)});
        if (!keep)
            return;
        record(QStringLiteral("post.pgteszt"), edit.value("post_median_ms").value_or(std::nan("")));
        record(QStringLiteral("post.pgteszt.editpost"), edit.value("editpost_median_ms").value_or(std::nan("")));
        record(QStringLiteral("post.pq"), peer.value("post_median_ms").value_or(std::nan("")));
    }

    // Process start to the first dialog painted, stamped by the preloaded probe.
    double startup(const QString& executable) const
    {
        // The preloaded library is told which window to watch for by its title. The same title
        // goes to pgteszt and to the minimal Qt dialog.
        QStringList env{QStringLiteral("LD_PRELOAD=") + dir + QStringLiteral("/libpgteszt-startup-probe.so"),
                        QStringLiteral("PGTESZT_PROBE_TITLE=Database Login")};
        // With a display the start-up is measured on it; otherwise the window is drawn offscreen.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            env << offscreen();
        // Not mustRun: the exit code does not decide anything here. What counts is whether the
        // stamp was printed, and the code merely helps the message below.
        const Run run = runProcess({executable}, env);
        const std::optional<double> shown = run.value("shown_ns");
        if (!shown)
            fail(QStringLiteral("%1 showed no login dialog (exit %2):\n%3")
                     .arg(executable)
                     .arg(run.exitCode)
                     .arg(QString::fromLocal8Bit(run.err.right(2000))));
        // Both are nanoseconds of the same monotonic clock: a difference of 85000000 is 85 ms. A
        // double holds such counts exactly up to about 104 days after the clock's origin, and
        // beyond that the rounding is still a matter of nanoseconds.
        return (*shown - double(run.startNs)) / 1e6;
    }

    void startupRound(bool keep) const
    {
        const double own = startup(pgteszt);
        const double peer = startup(program(QStringLiteral("pgteszt-bench-qtdialog")));
        if (!keep)
            return;
        record(QStringLiteral("startup.pgteszt"), own);
        record(QStringLiteral("startup.qt"), peer);
    }

    // pgteszt's probe through `windows`, then the libpq pipeline through `actions`, each over
    // a proxy run of its own; the samples of `actions` are kept.
    void networkPass(const QString& windows, const QStringList& actions, bool keep) const
    {
        // Declared outside the two blocks so that the results outlive the proxies. The end of the
        // first block stops its proxy before the second one starts.
        Run probe, peer;
        {
            const NetworkProxy net(QStringLiteral(PGTESZT_NETPROXY), delayMs);
            // The probe gets its connection through the engine configuration in the proxy's
            // folder, and the control port so that it can ask for the round trips.
            probe = mustRun({program(QStringLiteral("pgteszt-bench-net")), windows},
                            offscreen() + QStringList{QStringLiteral("PGTESZT_ENGINE_CONFIG=") + net.engineConfig(),
                                                      QStringLiteral("PGTESZT_NETPROXY_CONTROL=%1").arg(net.control)});
        }
        {
            const NetworkProxy net(QStringLiteral(PGTESZT_NETPROXY), delayMs);
            // The host and port overrides send libpq to the proxy over TCP instead of to the
            // server's socket. SSL and GSS encryption are off because asking for them would cost
            // round trips of their own before the login.
            peer = mustRun({program(QStringLiteral("pgteszt-bench-pqnet")), QStringLiteral("5"), actions.join(u',')},
                           {QStringLiteral("PGHOST=127.0.0.1"), QStringLiteral("PGPORT=%1").arg(net.port),
                            QStringLiteral("PGSSLMODE=disable"), QStringLiteral("PGGSSENCMODE=disable")});
        }
        if (!keep)
            return;
        for (const QString& key : actions) {
            // The action "login" is looked up as login_ms for its time and login_rt for its round
            // trips.
            const QByteArray ms = (key + QStringLiteral("_ms")).toUtf8();
            const std::optional<double> own = probe.value(ms);
            const std::optional<double> roundTrips = probe.value((key + QStringLiteral("_rt")).toUtf8());
            if (!own || !roundTrips)
                fail(QStringLiteral("no %1 from the network probe:\n%2").arg(key, QString::fromLocal8Bit(probe.out)));
            record(QStringLiteral("net.%1.pgteszt").arg(key), *own);
            record(QStringLiteral("net.%1.rt").arg(key), *roundTrips);
            // The peer may lack an action; its cell and ratio then show "n/a", while pgteszt's own
            // figures above are required.
            if (const std::optional<double> floor = peer.value(ms))
                record(QStringLiteral("net.%1.pq").arg(key), *floor);
        }
    }

    void networkRound(bool keep) const
    {
        // These three need a table with a single row to change, so they run in a pass of their
        // own.
        const QStringList updateAll{QStringLiteral("open_updateall"), QStringLiteral("updateall_select"),
                                    QStringLiteral("updateall_update")};
        QStringList others;
        for (const auto& [key, name] : kNetworkActions)
            if (!updateAll.contains(key))
                others << key;
        // The windows named here must between them yield a figure for every action in others, the
        // login included; networkPass() ends the bench if one is missing.
        networkPass(QStringLiteral("list,record,update1"), others, keep);
        // "Update all" keeps its change only when it changed exactly one row: the Pozsony row
        // alone; then the table as it was.
        sql(QStringLiteral("DELETE FROM teszt WHERE city <> 'Pozsony';\n"));
        networkPass(QStringLiteral("updateall"), updateAll, keep);
        // The copied ssz values can be inserted because the column is GENERATED BY DEFAULT.
        // TRUNCATE leaves the identity sequence where it was, so rows added later do not collide
        // with the restored ones.
        sql(QStringLiteral("TRUNCATE teszt;\nINSERT INTO teszt SELECT * FROM teszt_network;\nVACUUM (ANALYZE) teszt;\n"));
    }

    // The user actions over a network, on a table of the demo's shape at a few thousand rows
    // with one Pozsony row, which the single-record update window changes.
    void measureNetwork() const
    {
        prepare(2000);
        // With 40 cities some 50 of the 2000 rows are Pozsony by chance; they give way to one row
        // with known values. The copy in teszt_network is what networkRound() restores from after
        // it has cut the table down.
        sql(QStringLiteral("DELETE FROM teszt WHERE city = 'Pozsony';\n"
                           "INSERT INTO teszt (city, temp_lo, temp_hi, datum) VALUES ('Pozsony', 3, 11, DATE '2024-03-05');\n"
                           "DROP TABLE IF EXISTS teszt_network;\nCREATE TABLE teszt_network AS TABLE teszt;\n"));
        // Round 0 is the unmeasured one, so 5 runs mean 6 passes. The other round loops count the
        // same way.
        for (int round = 0; round <= runs; ++round) {
            progress() << "user actions over a network (" << 2 * delayMs << " ms round trip), round " << round
                       << '/' << runs << Qt::endl;
            networkRound(round > 0);
        }
        sql(QStringLiteral("DROP TABLE teszt_network;\n"));
    }

    // Builds the common start of the list keys, such as "100000.idx". measure() and report() both
    // call it, so they agree on the form.
    static QString caseKey(int size, bool index)
    {
        return QStringLiteral("%1.%2").arg(size).arg(index ? QStringLiteral("idx") : QStringLiteral("noidx"));
    }

    void measure()
    {
        measureNetwork();
        for (int size : std::as_const(sizes)) {
            prepare(size);
            // Without the index first: it is added to the existing table and not dropped again
            // before the next prepare().
            for (bool index : {false, true}) {
                if (index)
                    addIndex();
                const QString key = caseKey(size, index);
                for (int round = 0; round <= runs; ++round) {
                    progress() << "list " << size << (index ? " with" : " without") << " index, round "
                               << round << '/' << runs << Qt::endl;
                    listRound(key, round > 0, size);
                }
                // The edits are measured at this one size, without the index on datum. report()
                // looks for the same 100000 in sizes before it prints their table.
                if (size == 100000 && !index) {
                    for (int round = 0; round <= runs; ++round) {
                        progress() << "posting " << posts << " edits, round " << round << '/' << runs << Qt::endl;
                        editRound(round > 0);
                    }
                    // An update in PostgreSQL leaves the old row version behind. Removing these
                    // keeps the edits from slowing the indexed list rounds that follow on the same
                    // table.
                    sql(QStringLiteral("VACUUM (ANALYZE) teszt;\n"));
                }
            }
        }
        if (!pgteszt.isEmpty()) {
            for (int round = 0; round <= runs; ++round) {
                progress() << "start-up, round " << round << '/' << runs << Qt::endl;
                startupRound(round > 0);
            }
        }
    }

    // ---------------------------------------------------------------- the table

    void report(QTextStream& out) const
    {
        // With a single size both names mean the same table, and the growth in memory after
        // opening comes out as 1.
        const int base = sizes.first();
        const int biggest = sizes.last();
        out << "Medians of " << runs << " runs (after one unmeasured run). x = pgteszt / peer.\n\n";

        out << "**1. List window: menu command to the first screen of rows painted (ms)**\n\n"
            << "| rows | index on datum | pgteszt | psql LIMIT first page | x | psql plain cursor, first 50 | x "
               "| psql whole result | x | QSqlQueryModel | x |\n"
            << "|---:|:---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
        for (int size : sizes) {
            for (bool index : {false, true}) {
                const QString k = caseKey(size, index);
                const double own = med(k + ".open.pgteszt");
                out << "| " << rows(size) << " | " << (index ? "yes" : "no") << " | " << fmt(own, 1) << " | "
                    << fmt(med(k + ".open.limit"), 1) << " | " << ratio(own, med(k + ".open.limit")) << " | "
                    << fmt(med(k + ".open.cursor"), 1) << " | " << ratio(own, med(k + ".open.cursor")) << " | "
                    << fmt(med(k + ".open.whole"), 1) << " | " << ratio(own, med(k + ".open.whole")) << " | "
                    << fmt(med(k + ".open.qtmodel"), 1) << " | " << ratio(own, med(k + ".open.qtmodel")) << " |\n";
            }
        }

        out << "\n**2. Peak resident memory, VmHWM (MiB)**\n\n"
            << "| rows | index on datum | pgteszt after opening | x " << rows(base)
            << "-row figure | pgteszt after Ctrl+End, Ctrl+Home | x " << rows(base)
            << "-row figure | rows held after Ctrl+End | psql whole result | QSqlQueryModel | QSqlQueryModel / pgteszt |\n"
            << "|---:|:---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
        for (int size : sizes) {
            for (bool index : {false, true}) {
                const QString k = caseKey(size, index);
                // Both growth columns are measured against the base size just after opening, with
                // the same index case. The figure after Ctrl+End and Ctrl+Home is therefore not
                // compared with its own counterpart at the base size.
                const double baseOpen = med(caseKey(base, index) + ".hwm_open.pgteszt");
                const double open = med(k + ".hwm_open.pgteszt");
                const double home = med(k + ".hwm_home.pgteszt");
                // Its ratio in the last column is the other way round from the rest: the model
                // divided by pgteszt, so a larger number favours pgteszt.
                const double model = med(k + ".hwm.qtmodel");
                out << "| " << rows(size) << " | " << (index ? "yes" : "no") << " | " << fmt(open, 1) << " | "
                    << ratio(open, baseOpen) << " | " << fmt(home, 1) << " | " << ratio(home, baseOpen) << " | "
                    << fmt(med(k + ".held.pgteszt")) << " | " << fmt(med(k + ".hwm.whole"), 1) << " | "
                    << fmt(model, 1) << " | " << ratio(model, open) << " |\n";
            }
        }

        out << "\n**3. Jump to the last row: Ctrl+End to the last rows painted (ms)**\n\n"
            << "| rows | index on datum | pgteszt | psql reversed LIMIT last page | x | psql FETCH LAST, scroll cursor | x |\n"
            << "|---:|:---:|---:|---:|---:|---:|---:|\n";
        for (int size : sizes) {
            for (bool index : {false, true}) {
                const QString k = caseKey(size, index);
                const double own = med(k + ".last.pgteszt");
                out << "| " << rows(size) << " | " << (index ? "yes" : "no") << " | " << fmt(own, 1) << " | "
                    << fmt(med(k + ".last.reversed"), 1) << " | " << ratio(own, med(k + ".last.reversed")) << " | "
                    << fmt(med(k + ".last.psql"), 1) << " | " << ratio(own, med(k + ".last.psql")) << " |\n";
            }
        }

        // measure() posts edits at this size alone; without it in --sizes the table and its goal
        // are left out.
        const bool edits = sizes.contains(100000);
        if (edits) {
            out << "\n**4. Record maintenance: " << posts << " edits posted one after another, 100" << QChar(0x202F)
                << "000 rows (ms per post, median)**\n\n"
                << "| pgteszt Post | pgteszt Edit + Post | libpq prepared UPDATE | x (Post) |\n"
                << "|---:|---:|---:|---:|\n"
                << "| " << fmt(med("post.pgteszt"), 3) << " | " << fmt(med("post.pgteszt.editpost"), 3) << " | "
                << fmt(med("post.pq"), 3) << " | " << ratio(med("post.pgteszt"), med("post.pq")) << " |\n";
        }

        if (!pgteszt.isEmpty()) {
            out << "\n**5. Start-up: process start to the login dialog shown (ms)**\n\n"
                << "| pgteszt | minimal Qt Widgets dialog | x |\n|---:|---:|---:|\n"
                << "| " << fmt(med("startup.pgteszt"), 1) << " | " << fmt(med("startup.qt"), 1) << " | "
                << ratio(med("startup.pgteszt"), med("startup.qt")) << " |\n";
        }

        out << "\n**6. Over a network (" << 2 * delayMs << " ms round trip): each user action, pgteszt beside libpq "
               "sending the same statements as one pipeline on an open connection (ms)**\n\n"
            << "| action | pgteszt round trips | pgteszt | libpq pipeline | x |\n|---|---:|---:|---:|---:|\n";
        for (const auto& [key, name] : kNetworkActions) {
            const double own = med(QStringLiteral("net.%1.pgteszt").arg(key));
            const double floor = med(QStringLiteral("net.%1.pq").arg(key));
            out << "| " << name << " | " << fmt(med(QStringLiteral("net.%1.rt").arg(key))) << " | " << fmt(own, 1)
                << " | " << fmt(floor, 1) << " | " << ratio(own, floor) << " |\n";
        }

        // The goals, checked on the medians above.
        out << "\n**Goals**\n\n| goal | measured | met |\n|---|---|:---:|\n";
        // atMost picks the direction: 1.2 against a limit of 1.5 is met, and 6.5 against "at least
        // 8" is not. The unrounded value is compared, so 1.504 prints as 1.50 and still misses
        // 1.5. A value that was not measured shows "n/a" in both columns and counts neither way.
        auto goal = [&](const QString& text, double value, double limit, bool atMost, const QString& unit) {
            const bool known = !std::isnan(value);
            const bool met = known && (atMost ? value <= limit : value >= limit);
            out << "| " << text << " | " << (known ? QString::number(value, 'f', 2) + unit : QStringLiteral("n/a"))
                << " | " << (known ? (met ? "yes" : "**no**") : "n/a") << " |\n";
        };
        for (int size : sizes) {
            for (bool index : {false, true}) {
                const QString k = caseKey(size, index);
                goal(QStringLiteral("First screen, %1 rows, %2 index: at most 1.5 x psql's plain-cursor first page")
                         .arg(rows(size), index ? QStringLiteral("with") : QStringLiteral("without")),
                     med(k + ".open.pgteszt") / med(k + ".open.cursor"), 1.5, true, QStringLiteral(" x"));
            }
        }
        for (bool index : {false, true}) {
            const QString k = caseKey(biggest, index);
            goal(QStringLiteral("First screen, %1 rows, %2 index: at most 1.5 x psql's LIMIT first page")
                     .arg(rows(biggest), index ? QStringLiteral("with") : QStringLiteral("without")),
                 med(k + ".open.pgteszt") / med(k + ".open.limit"), 1.5, true, QStringLiteral(" x"));
        }
        const QString bigIdx = caseKey(biggest, true);
        // Peer over pgteszt here, since the goal is how many times faster pgteszt is; hence atMost
        // is false.
        goal(QStringLiteral("First screen, %1 rows with index: at least 8 x faster than QSqlQueryModel").arg(rows(biggest)),
             med(bigIdx + ".open.qtmodel") / med(bigIdx + ".open.pgteszt"), 8, false, QStringLiteral(" x faster"));
        for (bool index : {false, true}) {
            const QString k = caseKey(biggest, index);
            // The base size under the same index case, against which the memory goals measure
            // growth.
            const QString kb = caseKey(base, index);
            const QString idx = index ? QStringLiteral("with") : QStringLiteral("without");
            goal(QStringLiteral("Peak memory after opening %1 rows (%2 index): at most 1.2 x the %3-row figure")
                     .arg(rows(biggest), idx, rows(base)),
                 med(k + ".hwm_open.pgteszt") / med(kb + ".hwm_open.pgteszt"), 1.2, true, QStringLiteral(" x"));
            goal(QStringLiteral("Peak memory after opening %1 rows (%2 index): at least 3 x below QSqlQueryModel")
                     .arg(rows(biggest), idx),
                 med(k + ".hwm.qtmodel") / med(k + ".hwm_open.pgteszt"), 3, false, QStringLiteral(" x below"));
            goal(QStringLiteral("Peak memory after Ctrl+End, Ctrl+Home on %1 rows (%2 index): at most 1.05 x the %3-row figure")
                     .arg(rows(biggest), idx, rows(base)),
                 med(k + ".hwm_home.pgteszt") / med(kb + ".hwm_open.pgteszt"), 1.05, true, QStringLiteral(" x"));
            goal(QStringLiteral("Jump to the last row of %1 (%2 index): at most 1.25 x psql's reversed LIMIT last page")
                     .arg(rows(biggest), idx),
                 med(k + ".last.pgteszt") / med(k + ".last.reversed"), 1.25, true, QStringLiteral(" x"));
        }
        if (edits)
            goal(QStringLiteral("Posting an edit: at most 3 x the prepared-statement update"),
                 med("post.pgteszt") / med("post.pq"), 3, true, QStringLiteral(" x"));
        {
            // Starts as NaN so that a run without a single network ratio gives "n/a" instead of a
            // goal met at zero.
            double worst = std::nan("");
            QString which;
            for (const auto& [key, name] : kNetworkActions) {
                const double x = med(QStringLiteral("net.%1.pgteszt").arg(key)) / med(QStringLiteral("net.%1.pq").arg(key));
                // The isnan(worst) part lets the first real ratio in, as a comparison with NaN is
                // false. From 1.1, an unmeasured one and 1.25 it keeps 1.25 and that action's
                // name. If the largest ratio is within the limit, so are the other measured ones.
                if (!std::isnan(x) && (std::isnan(worst) || x > worst)) {
                    worst = x;
                    which = name;
                }
            }
            goal(QStringLiteral("Over a network: every user action at most 1.3 x the libpq pipeline (the slowest: %1)")
                     .arg(which),
                 worst, 1.3, true, QStringLiteral(" x"));
        }
        if (!pgteszt.isEmpty())
            goal(QStringLiteral("Start-up: at most 1.5 x the minimal Qt program"),
                 med("startup.pgteszt") / med("startup.qt"), 1.5, true, QStringLiteral(" x"));
    }
};

QString findPsql()
{
    // This path is tried first because on Debian systems the psql in PATH is a wrapper script, and
    // its own start would be counted in the psql timings.
    const QString server = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
    if (QFileInfo(server).isExecutable())
        return server;
    // Gives an absolute path, which execve needs.
    const QString inPath = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (inPath.isEmpty())
        fail(QStringLiteral("psql not found"));
    return inPath;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before applicationDirPath() and arguments() are used. There is no event loop;
    // the waiting is done by blocking calls.
    QCoreApplication app(argc, argv);
    Bench bench;
    bench.dir = QCoreApplication::applicationDirPath();
    bench.psql = findPsql();
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the argument after the current one and moves i past it, so the loop does not read
        // the value as an option.
        auto next = [&]() -> QString {
            if (i + 1 >= args.size())
                fail(a + QStringLiteral(" needs a value"));
            return args[++i];
        };
        if (a == QLatin1String("--verbose")) {
            verbose = true;
        } else if (a == QLatin1String("--runs")) {
            // toInt gives 0 for text that is not a number, which qMax then raises to 1. --posts
            // works the same way, while --delay accepts 0 as no added delay. --sizes is stricter
            // and refuses such text.
            bench.runs = qMax(1, next().toInt());
        } else if (a == QLatin1String("--delay")) {
            bench.delayMs = qMax(0, next().toInt());
        } else if (a == QLatin1String("--posts")) {
            bench.posts = qMax(1, next().toInt());
        } else if (a == QLatin1String("--pgteszt")) {
            // Made absolute from the current folder, as execve would not look for a bare name in
            // PATH.
            bench.pgteszt = QFileInfo(next()).absoluteFilePath();
        } else if (a == QLatin1String("--sizes")) {
            // The sizes given replace the default ones rather than adding to them.
            bench.sizes.clear();
            for (const QString& s : next().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = s.toInt(&ok);
                if (!ok || n <= 0)
                    fail(QStringLiteral("--sizes: not a row count: ") + s);
                // A size given twice is measured twice into the same samples and gets two rows in
                // the tables.
                bench.sizes << n;
            }
            // Reached by a value such as "," whose empty parts are skipped. report() calls first()
            // and last(), which need at least one size.
            if (bench.sizes.isEmpty())
                fail(QStringLiteral("--sizes needs at least one size"));
        } else {
            fail(QStringLiteral("unknown argument ") + a
                 + QStringLiteral("\nusage: pgteszt-bench [--runs N] [--sizes A,B,C] [--posts N] [--delay MS] [--pgteszt PATH] [--verbose]"));
        }
    }
    // Checked before anything touches the database. An empty value counts as not set. The child
    // programs inherit these variables, and NetworkProxy reads three of them itself.
    for (const char* name : {"PGHOST", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE", "PGTESZT_ENGINE_CONFIG"}) {
        if (qEnvironmentVariableIsEmpty(name))
            fail(QStringLiteral("%1 is not set: source the env file of a throwaway cluster (scripts/pgcluster)")
                     .arg(QLatin1String(name)));
    }
    // The start-up is measured last, so a wrong path is caught here and not after all the other
    // rounds.
    if (!bench.pgteszt.isEmpty() && !QFileInfo(bench.pgteszt).isExecutable())
        fail(bench.pgteszt + QStringLiteral(" is not an executable"));
    // Puts the smallest size first and the biggest last, whatever order the user typed, as
    // report() relies on.
    std::sort(bench.sizes.begin(), bench.sizes.end());
    bench.measure();
    // Standard output gets nothing but the report, so it can be redirected to a file while
    // progress stays on the terminal. The stream writes out what it still holds when it is
    // destroyed at the end of main.
    QTextStream out(stdout);
    bench.report(out);
    return 0;
}
