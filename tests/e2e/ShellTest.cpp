// The real program under a virtual X display against the throwaway cluster: the login
// typed as a person would, the main window, a close request, the exit code.

#include "tests/support/DesktopDriver.h"
#include "tests/support/OtherSession.h"
#include "tests/support/TestCluster.h"
#include "tests/support/TestTime.h"
#include "XsmpSessionManager.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class ShellTest : public QObject {
    Q_OBJECT

private:
    enum SessionEnd { SessionManagerEnd, TerminateSignal, HangUpSignal };

    TestCluster m_pg;
    QProcess m_program;
    QString m_stderr;
    XsmpSessionManager m_sessionManager;
    QString m_sessionManagerAddress;
    const QString vornSessions = QStringLiteral(
        "SELECT count(*) > 0 FROM pg_stat_activity WHERE usename = 'vorn' AND pid <> pg_backend_pid()");
    // The program's own server processes (its application name), and those of them waiting.
    const QString programSessions =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pgteszt'");
    const QString programWaits = QStringLiteral(
        "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pgteszt' AND wait_event_type = 'Lock'");

    // Why a window did not come: whether the program still runs, and what it wrote (a slow
    // start and a wrong turn look alike otherwise).
    QByteArray whyNo(const char* window)
    {
        m_stderr.append(QString::fromLocal8Bit(m_program.readAllStandardError()));
        const QString state = m_program.state() != QProcess::NotRunning
                                  ? QStringLiteral("still running")
                                  : QStringLiteral("ended with exit code %1").arg(m_program.exitCode());
        return QStringLiteral("no %1; the program is %2; its error output: %3")
            .arg(QLatin1String(window), state, m_stderr)
            .toLocal8Bit();
    }

    // `settings`: NAME=value, or NAME= to remove it. `configHome`: the user's configuration
    // folder, with no file named by PGTESZT_ENGINE_CONFIG; else the cluster's configuration.
    // `program`: the executable to run, the built one unless given; `arguments`: its command line.
    void start(const QString& sessionManager = {}, const QStringList& settings = {},
               const QString& configHome = {}, const QString& program = {}, const QStringList& arguments = {})
    {
        m_stderr.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("SESSION_MANAGER"));
        if (!sessionManager.isEmpty())
            env.insert(QStringLiteral("SESSION_MANAGER"), sessionManager);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pgteszt.errors.debug=true"));
        if (configHome.isEmpty()) {
            env.insert(QStringLiteral("PGTESZT_ENGINE_CONFIG"), m_pg.engineConfig());
        } else {
            env.remove(QStringLiteral("PGTESZT_ENGINE_CONFIG"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        }
        for (const QString& setting : settings)   // NAME=value, or NAME= to remove it
            setting.endsWith(u'=') ? env.remove(setting.chopped(1))
                                   : env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        m_program.setProcessEnvironment(env);
        m_program.setProgram(program.isEmpty() ? QStringLiteral(PGTESZT_EXECUTABLE) : program);
        m_program.setArguments(arguments);
        m_program.start();
        QVERIFY2(m_program.waitForStarted(), qPrintable(m_program.errorString()));
    }

    // The password goes through standard input, never on a command line.
    void typeIntoLogin(const QByteArray& password, const char* finishKey)
    {
        const unsigned long login = waitForWindow(QStringLiteral("Database Login"));
        QVERIFY2(login, "no login dialog");
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(login)}, {}, &ok);
        QVERIFY(ok);
        if (!password.isEmpty()) {
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("--file"),
                     QStringLiteral("-")}, password, &ok);
            QVERIFY(ok);
        }
        xdotool({QStringLiteral("key"), QString::fromLatin1(finishKey)}, {}, &ok);
        QVERIFY(ok);
    }

    void closeMainWindowAndExpectExit0()
    {
        const unsigned long main = waitForWindow(QStringLiteral("Postgres teszt"));
        QVERIFY2(main, "the main window did not open");
        // No window manager: no frame, the window itself takes the stored place and size.
        QCOMPARE(windowRect(main), QRect(192, 107, 430, 375));
        QVERIFY(requestClose(main));
        QVERIFY2(m_program.waitForFinished(TestTime::limit(30000)), "the program did not end");
        m_stderr += QString::fromLocal8Bit(m_program.readAllStandardError());
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 0);
    }

    void loginOk()
    {
        typeIntoLogin(m_pg.password().toUtf8(), "Return");
    }

    // Ends the desktop session in one of its ways.
    void endSession(SessionEnd way)
    {
        switch (way) {
        case SessionManagerEnd:
            QVERIFY2(m_sessionManager.endSession(TestTime::limit(20000)), "the program did not answer the session manager");
            break;
        case TerminateSignal:
            m_program.terminate();
            break;
        case HangUpSignal:
            QCOMPARE(::kill(pid_t(m_program.processId()), SIGHUP), 0);
            break;
        }
    }

    // Presses `keys`, then types `text` into the record window's grid, and waits until its
    // navigator shows a row pending: Post and Cancel, as drawn once the window had settled
    // after the last click, change.
    void typePendingRow(unsigned long window, const QStringList& keys, const QString& text)
    {
        const QRect postAndCancel(8 + 7 * 24, 10, 2 * 24, 20);
        QByteArray browsing;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            const QByteArray before = windowPixels(window, postAndCancel);
            QTest::qWait(200);
            browsing = windowPixels(window, postAndCancel);
            return !browsing.isEmpty() && browsing == before;
        }(), TestTime::limit(10000));
        bool ok = false;
        for (const QString& key : keys) {
            xdotool({QStringLiteral("key"), key}, {}, &ok);
            QVERIFY2(ok, qPrintable(QStringLiteral("xdotool key ") + key));
        }
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text}, {}, &ok);
        QVERIFY2(ok, "xdotool type");
        QTRY_VERIFY2_WITH_TIMEOUT(windowPixels(window, postAndCancel) != browsing,
                                  "Post and Cancel never changed: no row became pending", TestTime::limit(10000));
    }

    void expectCleanExit()
    {
        // The test's own event loop may already have seen the end.
        QVERIFY2(m_program.state() == QProcess::NotRunning || m_program.waitForFinished(TestTime::limit(30000)),
                 "the program did not end");
        m_stderr += QString::fromLocal8Bit(m_program.readAllStandardError());
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 0);
    }

    // A click at a point of a window's client area.
    void clickAt(unsigned long window, int x, int y)
    {
        bool ok = false;
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window), QString::number(x),
                 QString::number(y), QStringLiteral("click"), QStringLiteral("1")}, {}, &ok);
        QVERIFY(ok);
    }

    // The login, then "2. Standard manipulation" from the main window's menu: its window.
    unsigned long loginAndOpenRecordWindow()
    {
        loginOk();
        const unsigned long main = waitForWindow(QStringLiteral("Postgres teszt"));
        if (!main)
            return 0;
        clickAt(main, 110, 10);   // "2. Standard manipulation"
        return waitForWindow(QStringLiteral("STD (1 record) manipulation"));
    }

    // A click on the first command of the main window's menu bar, "1. Lista ".
    void chooseFirstCommand(unsigned long main)
    {
        clickAt(main, 20, 10);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pg.isValid(), qPrintable(m_pg.error()));
        QVERIFY(qEnvironmentVariableIsSet("DISPLAY"));
        m_sessionManagerAddress = m_sessionManager.listen();
        QVERIFY2(!m_sessionManagerAddress.isEmpty(), qPrintable(m_sessionManager.error()));
    }

    void init()
    {
        QVERIFY(m_pg.resetTable());
    }

    void cleanup()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(TestTime::limit(5000));
        }
    }

    // Login, the main window at its stored place and size, a close request, exit code 0,
    // and no error box on the way; the connection is gone afterwards.
    void loginAndClose()
    {
        start();
        // The login comes before any window of the system is visible.
        QVERIFY(waitForWindow(QStringLiteral("Database Login")));
        QCOMPARE(findWindow(QStringLiteral("Postgres teszt")), 0ul);
        typeIntoLogin(m_pg.password().toUtf8(), "Return");
        QVERIFY(waitForWindow(QStringLiteral("Postgres teszt")));
        QCOMPARE(m_pg.value(vornSessions), QStringLiteral("t"));   // the program is connected
        // The window shows the program's main icon, 32 x 32.
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"),
                                              QString::number(waitForWindow(QStringLiteral("Postgres teszt"))),
                                              QStringLiteral("_NET_WM_ICON")});
        QVERIFY(xprop.waitForFinished(TestTime::limit(10000)));
        const QByteArray icon = xprop.readAllStandardOutput();
        QVERIFY2(icon.contains("Icon (32 x 32)") || icon.contains("width: 32"), "no 32 x 32 window icon");
        closeMainWindowAndExpectExit0();
        QVERIFY2(!m_stderr.contains(QStringLiteral("error box")), qPrintable(m_stderr));
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(vornSessions), QStringLiteral("f"), TestTime::limit(20000));
    }

    // A cancelled login: the error box (captioned with the application title: the
    // executable's name up to its first ".", the first character as it is, the rest in
    // lower case) before any window, then the main window all the same.
    void cancelledLogin_data()
    {
        QTest::addColumn<QString>("fileName");   // empty: the executable as built
        QTest::addColumn<QString>("caption");
        QTest::newRow("as built") << QString() << "pgteszt";
        QTest::newRow("renamed copy") << "PGTESZT.bin" << "Pgteszt";
        QTest::newRow("renamed copy, capital first") << "PgTeszt" << "Pgteszt";
    }
    void cancelledLogin()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, caption);
        QTemporaryDir copyDir;
        QString program;
        if (!fileName.isEmpty()) {
            program = copyDir.filePath(fileName);
            QVERIFY(QFile::copy(QStringLiteral(PGTESZT_EXECUTABLE), program));
        }
        start({}, {}, {}, program);
        typeIntoLogin({}, "Escape");   // nothing typed
        const unsigned long box = waitForWindow(caption);
        if (!box)
            QFAIL(whyNo("error box").constData());
        QCOMPARE(findWindow(QStringLiteral("Postgres teszt")), 0ul);
        QTRY_VERIFY_WITH_TIMEOUT(m_stderr.append(QString::fromLocal8Bit(m_program.readAllStandardError()))
                                     .contains(QStringLiteral("pgteszt.errors: error box \"%1\": Cannot connect to database 'teszt'\n")
                                                   .arg(caption)),
                                 TestTime::limit(10000));
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}, {}, &ok);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")}, {}, &ok);
        QVERIFY(ok);
        closeMainWindowAndExpectExit0();
        QCOMPARE(m_stderr.count(QStringLiteral("error box")), 1);
    }

    // The program has no command line: neither Qt's own options (a title for the first
    // window, mirrored menus, another place, another platform) nor any other argument change
    // what it shows. The login dialog keeps its title, the main window its title and stored
    // place, and the first command of the menu bar stays on the left.
    void argumentsChangeNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("Qt's window options")
            << QStringList{"-qwindowtitle", "Foo", "-reverse", "-geometry", "200x100+5+5"};
        QTest::newRow("Qt's platform option") << QStringList{"-platform", "offscreen"};
        QTest::newRow("a file name") << QStringList{"teszt.ini"};
    }
    void argumentsChangeNothing()
    {
        QFETCH(QStringList, arguments);
        start({}, {}, {}, {}, arguments);
        if (!waitForWindow(QStringLiteral("Database Login")))
            QFAIL(whyNo("login dialog").constData());
        loginOk();
        const unsigned long main = waitForWindow(QStringLiteral("Postgres teszt"));
        if (!main)
            QFAIL(whyNo("main window").constData());
        chooseFirstCommand(main);
        const unsigned long list = waitForWindow(QStringLiteral("List"));
        QVERIFY2(list, "no list window from the first command on the left of the menu bar");
        QVERIFY(requestClose(list));
        QVERIFY2(waitUntilGone(QStringLiteral("List")), "the list window stayed");
        closeMainWindowAndExpectExit0();
        QVERIFY2(!m_stderr.contains(QStringLiteral("error box")), qPrintable(m_stderr));
    }

    // No engine configuration file anywhere: before any window, the error box says that
    // none was found and where the program looked, in order; then the main window.
    void noConfigurationFile()
    {
        if (QFileInfo::exists(QStringLiteral("/etc/pgteszt/engine.ini")))
            QFAIL("/etc/pgteszt/engine.ini exists on this machine and would be read: this test needs a "
                  "machine without a system-wide configuration (move it away while the tests run)");
        QTemporaryDir configHome;
        start({}, {}, configHome.path());
        const unsigned long box = waitForWindow(QStringLiteral("pgteszt"));
        if (!box)
            QFAIL(whyNo("error box").constData());
        QCOMPARE(findWindow(QStringLiteral("Database Login")), 0ul);
        QCOMPARE(findWindow(QStringLiteral("Postgres teszt")), 0ul);
        const QString expected = QStringLiteral(
            "error box \"pgteszt\": No engine configuration file was found, so the database alias 'teszt' "
            "is not defined. Looked in, in order: %1/pgteszt/engine.ini, /etc/pgteszt/engine.ini.\n")
                                     .arg(configHome.path());
        QTRY_VERIFY2_WITH_TIMEOUT(m_stderr.append(QString::fromLocal8Bit(m_program.readAllStandardError()))
                                      .contains(expected),
                                  qPrintable(m_stderr), TestTime::limit(10000));
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}, {}, &ok);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")}, {}, &ok);
        QVERIFY(ok);
        closeMainWindowAndExpectExit0();
        QCOMPARE(m_stderr.count(QStringLiteral("error box")), 1);
    }

    // A menu command shows its window modally; closing it returns to the main window, and
    // the command can be chosen again.
    void menuCommandTwice()
    {
        start();
        loginOk();
        const unsigned long main = waitForWindow(QStringLiteral("Postgres teszt"));
        QVERIFY(main);
        for (int round = 0; round < 2; ++round) {
            chooseFirstCommand(main);
            const unsigned long list = waitForWindow(QStringLiteral("List"));
            QVERIFY2(list, "no list window");
            QVERIFY(requestClose(list));
            QVERIFY2(waitUntilGone(QStringLiteral("List")), "the list window stayed");
        }
        closeMainWindowAndExpectExit0();
        QVERIFY2(!m_stderr.contains(QStringLiteral("error box")), qPrintable(m_stderr));
    }

    // The end of the user's session while the record window holds a pending row: the
    // session manager's request to die, SIGTERM or SIGHUP. Every window destroyed, the
    // pending row dropped as on a normal close, the connection closed, exit code 0. The
    // navigator's Post and Cancel buttons, drawn disabled while the grid browses, change once
    // the keys reached the grid: a row is pending. The last row posts first.
    void sessionEndWithPendingRow_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("postFirst");
        QTest::newRow("session manager, row pending") << int(SessionManagerEnd) << false;
        QTest::newRow("SIGTERM, row pending") << int(TerminateSignal) << false;
        QTest::newRow("SIGHUP, row pending") << int(HangUpSignal) << false;
        QTest::newRow("session manager, row posted") << int(SessionManagerEnd) << true;
    }

    void sessionEndWithPendingRow()
    {
        QFETCH(int, way);
        QFETCH(bool, postFirst);
        start(way == SessionManagerEnd ? m_sessionManagerAddress : QString());
        if (way == SessionManagerEnd)
            QVERIFY2(m_sessionManager.waitForClient(TestTime::limit(20000)), "the program did not register with the session manager");
        const unsigned long window = loginAndOpenRecordWindow();
        QVERIFY2(window, "no record window");
        clickAt(window, 60, 74);   // the first row's city
        typePendingRow(window, {QStringLiteral("Insert")}, QStringLiteral("Pending"));
        if (QTest::currentTestFailed())
            return;
        const QString pendingRows = QStringLiteral("SELECT count(*) FROM teszt WHERE city = 'Pending'");
        if (postFirst) {
            clickAt(window, 8 + 7 * 24 + 12, 20);   // the navigator's Post button
            QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(pendingRows), QStringLiteral("1"), TestTime::limit(10000));
        }

        endSession(SessionEnd(way));
        expectCleanExit();
        QVERIFY2(!m_stderr.contains(QStringLiteral("error box")), qPrintable(m_stderr));
        QCOMPARE(m_pg.value(pendingRows), postFirst ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(m_pg.value(QStringLiteral("SELECT count(*) FROM teszt")), postFirst ? QStringLiteral("7") : QStringLiteral("6"));
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(vornSessions), QStringLiteral("f"), TestTime::limit(20000));
        if (way == SessionManagerEnd)
            QTRY_VERIFY_WITH_TIMEOUT(m_sessionManager.clientClosed(), TestTime::limit(20000));
    }

    // The user's dates in their own locale (LC_TIME over LANG, a zone with daylight-saving
    // gaps): the day of a date of another century changes and its century stays; a row
    // whose date the client cannot hold (infinity) keeps it when another column changes.
    void datesInTheUsersLocale()
    {
        QVERIFY(m_pg.exec(QStringLiteral("DELETE FROM teszt")));
        QVERIFY(m_pg.exec(QStringLiteral("INSERT INTO teszt (ssz, city, temp_lo, temp_hi, datum) VALUES"
                                         " (1, 'Alpha', 1, 10, '1899-12-31'), (2, 'Beta', 2, 20, 'infinity')")));
        start({}, {QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_TIME=de_DE.UTF-8"), QStringLiteral("LC_ALL="),
                   QStringLiteral("TZ=Europe/Budapest")});
        const unsigned long window = loginAndOpenRecordWindow();
        QVERIFY2(window, "no record window");
        const auto keys = [](const QStringList& names) {
            bool ok = false;
            for (const QString& name : names) {
                xdotool({QStringLiteral("key"), name}, {}, &ok);
                QVERIFY(ok);
            }
        };
        const int edit = 8 + 6 * 24 + 12, post = 8 + 7 * 24 + 12;   // the navigator's buttons
        clickAt(window, 60, 74);   // the first row's city, then Tab to its date
        keys({"Tab", "Tab", "Tab"});
        clickAt(window, edit, 20);
        // "31.12.1899" in de_DE: the day is the first two characters.
        keys({"F2", "Home", "shift+Right", "shift+Right", "3", "0"});
        clickAt(window, post, 20);
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(QStringLiteral("SELECT datum::text FROM teszt WHERE ssz = 1")),
                                  QStringLiteral("1899-12-30"), TestTime::limit(10000));
        // Nothing else changed: the rows stay where they were, the other one second.
        // Its temp_lo; its date, infinity, stays.
        keys({"ctrl+Home", "Down", "shift+Tab", "shift+Tab"});
        clickAt(window, edit, 20);
        keys({"9", "9"});
        clickAt(window, post, 20);
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(QStringLiteral("SELECT temp_lo || ' ' || datum FROM teszt WHERE ssz = 2")),
                                  QStringLiteral("99 infinity"), TestTime::limit(10000));
        QCOMPARE(m_pg.value(QStringLiteral("SELECT count(*) FROM teszt")), QStringLiteral("2"));
        QVERIFY(requestClose(window));
        QVERIFY2(waitUntilGone(QStringLiteral("STD (1 record) manipulation")), "the record window stayed");
        closeMainWindowAndExpectExit0();
        QVERIFY2(!m_stderr.contains(QStringLiteral("error box")), qPrintable(m_stderr));
    }

    // The session ends while a window's statement waits for another session's lock: the
    // statement is cancelled, the program ends with exit code 0 and no error box, and
    // leaves no server process behind.
    // The session ends while a statement waits for a lock another session holds: opening a
    // window (a table lock), or an update window's update (a row lock on Pozsony, which the
    // other session has changed in its transaction). The program ends at once with exit code
    // 0, leaves no server process behind and changes nothing: the update of all rows, which
    // had changed the rows before Pozsony when it began to wait, is undone whole, and the
    // other session's change is what the table keeps.
    void sessionEndDuringWait_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QPoint>("command");   // the menu command on the menu bar
        QTest::addColumn<QString>("window");   // the window whose buttons are pressed; "" for none
        QTest::addColumn<QPoint>("select");
        QTest::addColumn<QPoint>("update");
        const QString tableLock = QString();
        QTest::newRow("SIGTERM, list window opening") << int(TerminateSignal) << QPoint(20, 10) << tableLock << QPoint() << QPoint();
        QTest::newRow("SIGHUP, list window opening") << int(HangUpSignal) << QPoint(20, 10) << tableLock << QPoint() << QPoint();
        QTest::newRow("session manager, list window opening")
            << int(SessionManagerEnd) << QPoint(20, 10) << tableLock << QPoint() << QPoint();
        QTest::newRow("SIGTERM, record window opening") << int(TerminateSignal) << QPoint(110, 10) << tableLock << QPoint() << QPoint();
        QTest::newRow("session manager, record window opening")
            << int(SessionManagerEnd) << QPoint(110, 10) << tableLock << QPoint() << QPoint();
        QTest::newRow("SIGTERM, Update 1 record")
            << int(TerminateSignal) << QPoint(280, 8) << QStringLiteral("DATAUpdate (1 record)") << QPoint(96, 12)
            << QPoint(300, 12);
        QTest::newRow("SIGTERM, Update all")
            << int(TerminateSignal) << QPoint(370, 8) << QStringLiteral("n_Update") << QPoint(77, 20) << QPoint(293, 20);
    }

    void sessionEndDuringWait()
    {
        QFETCH(int, way);
        QFETCH(QPoint, command);
        QFETCH(QString, window);
        QFETCH(QPoint, select);
        QFETCH(QPoint, update);
        const QString others = QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt "
                                              "WHERE city <> 'Pozsony' ORDER BY ssz");
        const QStringList before = m_pg.rows(others);
        start(way == SessionManagerEnd ? m_sessionManagerAddress : QString());
        if (way == SessionManagerEnd)
            QVERIFY2(m_sessionManager.waitForClient(TestTime::limit(20000)), "the program did not register with the session manager");
        loginOk();
        const unsigned long main = waitForWindow(QStringLiteral("Postgres teszt"));
        QVERIFY(main);
        OtherSession other(m_pg);
        QVERIFY(other.pid() > 0);
        if (window.isEmpty()) {
            QVERIFY(other.hold(QStringLiteral("BEGIN; LOCK TABLE teszt IN ACCESS EXCLUSIVE MODE;")));
            clickAt(main, command.x(), command.y());
        } else {
            QVERIFY(other.hold(QStringLiteral("BEGIN; UPDATE teszt SET temp_lo = 77 WHERE city = 'Pozsony';")));
            clickAt(main, command.x(), command.y());
            const unsigned long updating = waitForWindow(window);
            QVERIFY2(updating, qPrintable(QStringLiteral("no window ") + window));
            clickAt(updating, select.x(), select.y());
            clickAt(updating, update.x(), update.y());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(programWaits), QStringLiteral("1"), TestTime::limit(20000));
        QVERIFY2(waitForWindow(QStringLiteral("pgteszt"), 10000), "no wait box");
        endSession(SessionEnd(way));
        expectCleanExit();
        QVERIFY2(!m_stderr.contains(QStringLiteral("error box")), qPrintable(m_stderr));
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(programSessions), QStringLiteral("0"), TestTime::limit(20000));
        // The other session's work is kept; nothing of the program's is.
        other.send(QStringLiteral("COMMIT;"));
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(QStringLiteral("SELECT temp_lo || '|' || temp_hi FROM teszt WHERE city = 'Pozsony'")),
                                  window.isEmpty() ? QStringLiteral("1|9") : QStringLiteral("77|9"), TestTime::limit(20000));
        QCOMPARE(m_pg.rows(others), before);
    }

    // The X server goes away under the running program (a record window open, a new row
    // pending, as its navigator shows): the program ends without a crash, stores nothing of
    // the pending row and leaves no server process behind.
    void displayGone()
    {
        QProcess xserver;
        xserver.setProcessChannelMode(QProcess::SeparateChannels);
        xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(xserver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine(), TestTime::limit(20000));
        const QByteArray display = ':' + xserver.readLine().trimmed();
        const QByteArray ownDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", display);
        auto restoreDisplay = qScopeGuard([&] { qputenv("DISPLAY", ownDisplay); });
        start();
        loginOk();
        const unsigned long main = waitForWindow(QStringLiteral("Postgres teszt"));
        QVERIFY(main);
        clickAt(main, 110, 10);
        const unsigned long window = waitForWindow(QStringLiteral("STD (1 record) manipulation"));
        QVERIFY2(window, "no record window");
        clickAt(window, 60, 74);
        typePendingRow(window, {QStringLiteral("Insert")}, QStringLiteral("Gone"));
        qputenv("DISPLAY", ownDisplay);
        restoreDisplay.dismiss();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_pg.value(programSessions), QStringLiteral("2"));

        xserver.kill();
        xserver.waitForFinished(TestTime::limit(10000));
        QVERIFY2(m_program.waitForFinished(TestTime::limit(30000)), "the program did not end");
        m_stderr += QString::fromLocal8Bit(m_program.readAllStandardError());
        QVERIFY2(m_program.exitStatus() == QProcess::NormalExit, qPrintable(m_stderr));
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.value(programSessions), QStringLiteral("0"), TestTime::limit(20000));
        QCOMPARE(m_pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE city LIKE '%Gone%'")), QStringLiteral("0"));
    }

    // An error that escapes the start-up steps: "Application Error" with the class name,
    // the module, a code address and the message with its full stop; then exit code 1.
    void startupFailure()
    {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pgteszt.errors.debug=true"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(STARTUP_FAILURE_PROBE), QStringList());
        QVERIFY(probe.waitForStarted());
        const unsigned long box = waitForWindow(QStringLiteral("Application Error"));
        QVERIFY2(box, "no report");
        QCOMPARE(findWindow(QStringLiteral("Broken")), 0ul);   // the half-built window never shows
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}, {}, &ok);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")}, {}, &ok);
        QVERIFY(ok);
        QVERIFY(probe.waitForFinished(TestTime::limit(20000)));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
        const QRegularExpression report(QStringLiteral(
            "error box \"Application Error\": Exception EReadError in module startup_failure_probe at "
            "[0-9A-F]{8,16}\\.\\\\nbroken\\.form, line 3: Class TNoSuchClass not found\\.\n"));
        QVERIFY2(report.match(err).hasMatch(), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(ShellTest)
#include "ShellTest.moc"
