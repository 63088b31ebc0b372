// The real program under a virtual X display while the server restarts: the user logs in,
// looks at the list, the server restarts, the user chooses "1. Lista " again. The first
// command meets the lost link and shows the engine's text in the error box (no login: the
// program retries nothing by itself); the next command asks for the login and the list
// shows the same rows as before the restart, pixel for pixel.

#include "tests/support/DesktopDriver.h"
#include "tests/support/TestCluster.h"
#include "tests/support/TestTime.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Runs xdotool; a failure fails the test, naming the command. True when it succeeded.
bool xdo(const QStringList& args, const QByteArray& input = {})
{
    bool ok = false;
    xdotool(args, input, &ok);
    if (!ok)
        QTest::qFail(qPrintable(QStringLiteral("xdotool ") + args.join(QLatin1Char(' ')) + QStringLiteral(" failed")),
                     __FILE__, __LINE__);
    return ok;
}

bool key(unsigned long window, const char* keys)
{
    return xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)})
           && xdo({QStringLiteral("key"), QString::fromLatin1(keys)});
}

// The window's pixels as the X server holds them.
QImage grab(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    QImage out;
    if (image) {
        out = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                out.setPixel(x, y, uint(XGetPixel(image, x, y)) | 0xff000000u);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

// Once painted, the window stops changing: two grabs a moment apart agree.
QImage settledGrab(unsigned long window)
{
    QImage last = grab(window);
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(200);
        const QImage now = grab(window);
        if (now == last && !now.isNull())
            return now;
        last = now;
    }
    return {};
}

} // namespace

class RestartEndToEndTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    QProcess program;
    QString errors;   // the error boxes the program reported (the pgteszt.errors logging category)

    QStringList errorBoxes()
    {
        errors += QString::fromLocal8Bit(program.readAllStandardError());
        QStringList boxes;
        const QRegularExpression line(QStringLiteral("error box \"pgteszt\": ([^\\n]*(\\n\\t[^\\n]*)*)\\n"));
        for (auto it = line.globalMatch(errors); it.hasNext();)
            boxes << it.next().captured(1);
        return boxes;
    }

    bool logIn()
    {
        const unsigned long login = waitForWindow(QStringLiteral("Database Login"));
        if (!login) {
            QTest::qFail("no login dialog", __FILE__, __LINE__);
            return false;
        }
        // The password through standard input, never on a command line.
        return xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(login)})
               && xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("--file"),
                       QStringLiteral("-")},
                      pg.password().toUtf8())
               && xdo({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // "1. Lista ", the first command of the menu bar.
    bool chooseList(unsigned long main)
    {
        return xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(main), QStringLiteral("20"),
                    QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(qEnvironmentVariableIsSet("DISPLAY"));
        QVERIFY(pg.resetTable());
    }

    void cleanup()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(TestTime::limit(5000));
        }
        if (!pg.isServerRunning())
            QVERIFY(pg.startServer());
    }

    void listAfterRestart()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pgteszt.errors.debug=true"));
        env.insert(QStringLiteral("PGTESZT_ENGINE_CONFIG"), pg.engineConfig());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(PGTESZT_EXECUTABLE), QStringList());
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        QVERIFY(logIn());
        const unsigned long main = waitForWindow(QStringLiteral("Postgres teszt"));
        QVERIFY2(main, "no main window");

        // The list before the restart.
        QVERIFY(chooseList(main));
        unsigned long list = waitForWindow(QStringLiteral("List"));
        QVERIFY2(list, "no list window");
        const QImage before = settledGrab(list);
        QVERIFY(!before.isNull());
        requestClose(list);
        QVERIFY2(waitUntilGone(QStringLiteral("List")), "the list window stayed");

        QVERIFY(pg.restartServer());

        // The first command meets the lost link: the error box, no login, no list.
        QVERIFY(chooseList(main));
        const unsigned long box = waitForWindow(QStringLiteral("pgteszt"));
        QVERIFY2(box, "no error box");
        QCOMPARE(findWindow(QStringLiteral("Database Login")), 0ul);
        QCOMPARE(findWindow(QStringLiteral("List")), 0ul);
        QTRY_COMPARE_WITH_TIMEOUT(errorBoxes().size(), 1, TestTime::limit(10000));
        QVERIFY2(QRegularExpression(QStringLiteral("^The connection to the database server was lost: "
                                                   "(terminating connection due to administrator command|"
                                                   "server closed the connection unexpectedly)"))
                     .match(errorBoxes().first()).hasMatch(),
                 qPrintable(errorBoxes().first()));
        QVERIFY(key(box, "Return"));
        QVERIFY(waitUntilGone(QStringLiteral("pgteszt")));

        // The next command logs in again, and the list shows the same rows.
        QVERIFY(chooseList(main));
        QVERIFY(logIn());
        list = waitForWindow(QStringLiteral("List"));
        QVERIFY2(list, "no list window after the login");
        QCOMPARE(settledGrab(list), before);
        requestClose(list);
        QVERIFY(waitUntilGone(QStringLiteral("List")));

        requestClose(main);
        QVERIFY2(program.waitForFinished(TestTime::limit(30000)), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(errorBoxes().size(), 1);
    }
};

QTEST_GUILESS_MAIN(RestartEndToEndTest)
#include "RestartEndToEndTest.moc"
