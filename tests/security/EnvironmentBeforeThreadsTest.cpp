// The program removes the PG* variables libpq would read (engine/LoginIsolation) while it is
// the only thread of its process: Qt's display connection and D-Bus start threads that read
// the environment without a lock, and changing it under them is undefined behaviour. The
// real program runs under gdb on a virtual display with such variables set; every removal
// of one is seen with the number of threads the process had then, up to the engine's start
// (which reads the aliases right after the removal it makes itself), where the display's
// threads are up.

#include "tests/support/TestCluster.h"
#include "tests/support/TestTime.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// gdb's Python: each unsetenv of a PG* name and the engine's start, with the thread count.
const char* const kWatch = R"py(
import gdb

def threads():
    return len(gdb.selected_inferior().threads())

def first_argument():
    arch = gdb.selected_frame().architecture().name()
    register = "$x0" if "aarch64" in arch else "$rdi"
    return gdb.parse_and_eval("(const char*)" + register).string()

class Unset(gdb.Breakpoint):
    def stop(self):
        name = first_argument()
        if name.startswith("PG"):
            print("UNSET %s %d" % (name, threads()), flush=True)
        return False

class EngineStart(gdb.Breakpoint):
    def stop(self):
        print("ENGINE %d" % threads(), flush=True)
        return True

gdb.execute("set breakpoint pending on")
gdb.execute("set pagination off")
Unset("unsetenv")
EngineStart("engine::AliasConfig::load")
gdb.execute("run")
gdb.execute("kill")
)py";

} // namespace

class EnvironmentBeforeThreadsTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty(), "gdb not found (package gdb)");
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "no display: run through tests/support/with-display");
    }

    void variablesGoBeforeAnyThread()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString script = dir.filePath(QStringLiteral("watch.py"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kWatch);
        file.close();

        const QStringList variables{QStringLiteral("PGHOST"), QStringLiteral("PGPASSWORD"),
                                    QStringLiteral("PGOPTIONS"), QStringLiteral("PGTZ")};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PGTESZT_ENGINE_CONFIG"), pg.engineConfig());
        for (const QString& name : variables)
            env.insert(name, QStringLiteral("/nowhere"));
        QProcess gdb;
        gdb.setProcessEnvironment(env);
        gdb.setProcessChannelMode(QProcess::SeparateChannels);
        gdb.start(QStringLiteral("gdb"), {QStringLiteral("-nx"), QStringLiteral("--batch"), QStringLiteral("-x"), script,
                                          QStringLiteral("--args"), QStringLiteral(PGTESZT_EXECUTABLE)});
        QVERIFY(gdb.waitForStarted());
        if (!gdb.waitForFinished(TestTime::limit(120'000))) {
            gdb.kill();
            gdb.waitForFinished();
            QFAIL("gdb did not finish");
        }
        const QString out = QString::fromUtf8(gdb.readAllStandardOutput());
        const QString diagnostics = out + QString::fromUtf8(gdb.readAllStandardError());

        static const QRegularExpression unset(QStringLiteral("^UNSET (\\S+) (\\d+)$"), QRegularExpression::MultilineOption);
        static const QRegularExpression engine(QStringLiteral("^ENGINE (\\d+)$"), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch started = engine.match(out);
        QVERIFY2(started.hasMatch(), qPrintable(diagnostics));
        // The display's threads run by the time the engine starts: a removal made there
        // would be one made under them.
        QVERIFY2(started.captured(1).toInt() > 1, qPrintable(diagnostics));
        QStringList removed;
        for (const QRegularExpressionMatch& match : unset.globalMatch(out)) {
            QVERIFY2(match.capturedStart() < started.capturedStart(), qPrintable(diagnostics));
            QVERIFY2(match.captured(2) == u"1",
                     qPrintable(QStringLiteral("%1 removed with %2 threads running:\n%3")
                                    .arg(match.captured(1), match.captured(2), diagnostics)));
            removed << match.captured(1);
        }
        // Those set here, and any others of libpq's the test's own environment has.
        for (const QString& name : variables)
            QVERIFY2(removed.contains(name), qPrintable(name + QStringLiteral(" not removed:\n") + diagnostics));
    }
};

QTEST_GUILESS_MAIN(EnvironmentBeforeThreadsTest)
#include "EnvironmentBeforeThreadsTest.moc"
