// A stored placement is the window's outer frame: on a real X display (Xvfb), first with
// no window manager (no frame: the window itself takes the stored place and size), then
// under openbox, whose frame window, as the X server has it, must have exactly the stored
// place and size; a centred window centres its frame. The placements are those of every
// stored window of the program. Under openbox also: the login dialog and the delete
// confirmation centre their frames, and the main window's start state for each show-window
// value of the start-up information.

#include "FormsTestSupport.h"
#include "tests/support/TestTime.h"

#include "forms/ConfirmDelete.h"
#include "forms/FormParser.h"
#include "forms/TLoginDialog.h"

#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QScreen>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Placement {
    QString name;
    QRect stored;
    bool centred = false;
};

// The stored placement of each window.
QList<Placement> storedPlacements()
{
    QList<Placement> placements;
    for (const QString& path : StoredForms()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        const ObjectNode root = FormParser::parse(QString::fromUtf8(file.readAll()), path);
        Placement p{QFileInfo(path).fileName(), {}, false};
        QRect& r = p.stored;
        for (const PropertyNode& prop : root.properties) {
            if (prop.name == QLatin1String("Left")) r.moveLeft(int(prop.value.integer));
            else if (prop.name == QLatin1String("Top")) r.moveTop(int(prop.value.integer));
            else if (prop.name == QLatin1String("Width")) r.setWidth(int(prop.value.integer));
            else if (prop.name == QLatin1String("Height")) r.setHeight(int(prop.value.integer));
            else if (prop.name == QLatin1String("Position"))
                p.centred = prop.value.text == QLatin1String("poScreenCenter");
        }
        if (r.width() > 0 && r.height() > 0)
            placements.append(p);
    }
    return placements;
}

// The place and size on the screen of the X window that holds `window` at the top: the
// window manager's frame window, or the window itself where nothing frames it.
QRect outerOnScreen(Display* display, Window window)
{
    Window top = window;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, top, &root, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    Window root = 0, child = 0;
    int x = 0, y = 0, screenX = 0, screenY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, top, &root, &x, &y, &width, &height, &border, &depth))
        return {};
    XTranslateCoordinates(display, top, root, 0, 0, &screenX, &screenY, &child);
    // The frame's own X border, where it has one, belongs to the outer frame.
    return QRect(screenX - int(border), screenY - int(border), int(width + 2 * border), int(height + 2 * border));
}

// Whether the X window is mapped and viewable (an iconified window is not).
bool viewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The state the window manager gives a window it manages (WM_STATE): NormalState or
// IconicState; WithdrawnState while it manages none.
long managedState(Display* display, Window window)
{
    const Atom name = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    long state = WithdrawnState;
    if (XGetWindowProperty(display, window, name, 0, 2, False, name, &type, &format, &items, &left, &data) == Success
        && type == name && format == 32 && items >= 1)
        state = reinterpret_cast<long*>(data)[0];
    if (data)
        XFree(data);
    return state;
}

bool windowManagerRuns(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const bool set = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &left, &data) == Success
        && type == XA_WINDOW && items == 1;
    if (data)
        XFree(data);
    return set;
}

} // namespace

class WindowFrameTest : public QObject {
    Q_OBJECT

private:
    DescriptionFiles m_files;
    Display* m_display = nullptr;
    QProcess m_manager;

    void placements()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("centred");
        const QList<Placement> all = storedPlacements();
        QVERIFY(!all.isEmpty());
        for (const Placement& p : all)
            QTest::newRow(qPrintable(p.name)) << p.stored << p.centred;
    }

    // The outer frame the window should have: as stored, or centred on the screen.
    static QRect expectedOuter(const QRect& stored, bool centred)
    {
        if (!centred)
            return stored;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return QRect(std::max(0, (screen.width() - stored.width()) / 2),
                     std::max(0, (screen.height() - stored.height()) / 2), stored.width(), stored.height());
    }

    QString description(const QRect& stored, bool centred)
    {
        return m_files.write(QStringLiteral("object F: TTestForm\n"
                                            "  Left = %1\n  Top = %2\n  Width = %3\n  Height = %4\n"
                                            "  Caption = 'Frame'\n%5"
                                            "end\n")
                                 .arg(stored.x()).arg(stored.y()).arg(stored.width()).arg(stored.height())
                                 .arg(centred ? QStringLiteral("  Position = poScreenCenter\n") : QString()));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QVERIFY2(!windowManagerRuns(m_display), "the display must start without a window manager");
    }

    void cleanupTestCase()
    {
        if (m_manager.state() != QProcess::NotRunning) {
            m_manager.terminate();
            m_manager.waitForFinished(TestTime::limit(10000));
        }
        if (m_display)
            XCloseDisplay(m_display);
    }

    // No window manager: nothing frames the window, which takes the stored place and size.
    void withoutWindowManager_data() { placements(); }
    void withoutWindowManager()
    {
        QFETCH(QRect, stored);
        QFETCH(bool, centred);
        TTestForm form(nullptr, description(stored, centred));
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect expected = expectedOuter(stored, centred);
        QCOMPARE(form.Frame(), QMargins());
        QCOMPARE(form.BoundsRect(), expected);
        QCOMPARE(form.geometry(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(outerOnScreen(m_display, Window(form.winId())), expected, TestTime::limit(20000));
    }

    void startWindowManager()
    {
        m_manager.setProgram(QStringLiteral("openbox"));
        m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_manager.start();
        QVERIFY2(m_manager.waitForStarted(), qPrintable(m_manager.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRuns(m_display), TestTime::limit(20000));
    }

    // Under a window manager: its frame, title bar and borders included, has exactly the
    // stored place and size; the client area is what the frame leaves.
    void underWindowManager_data() { placements(); }
    void underWindowManager()
    {
        QFETCH(QRect, stored);
        QFETCH(bool, centred);
        TTestForm form(nullptr, description(stored, centred));
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect expected = expectedOuter(stored, centred);
        const QMargins frame = form.Frame();
        QVERIFY2(frame.top() > 0, "openbox draws a title bar");
        QTRY_COMPARE_WITH_TIMEOUT(outerOnScreen(m_display, Window(form.winId())), expected, TestTime::limit(20000));
        // Once Qt has heard where the manager put the window.
        QTRY_COMPARE_WITH_TIMEOUT(form.BoundsRect(), expected, TestTime::limit(20000));
        QCOMPARE(form.frameGeometry(), expected);
        QCOMPARE(form.size(), expected.size().shrunkBy(frame));
    }

    // The login dialog and the delete confirmation: the outer frame, title bar included,
    // centred on the screen (whole halves, the remainder dropped).
    void dialogCentred_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("login") << "login";
        QTest::newRow("delete confirmation") << "confirm";
    }
    void dialogCentred()
    {
        QFETCH(QString, dialog);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const auto centred = [&screen](const QRect& frame) {
            return QPoint(std::max(0, (screen.width() - frame.width()) / 2),
                          std::max(0, (screen.height() - frame.height()) / 2));
        };
        QRect outer;
        bool framed = false;
        ModalWatcher watcher([&](QWidget* shown) {
            const Window window = Window(shown->winId());
            const QSize client = shown->size();
            // Once the manager has framed it and the frame stands still where it belongs (a
            // dialog that sizes itself while shown is placed again; a slow run sees it
            // between the two places): the last place seen, if it never gets there.
            QRect last;
            (void)QTest::qWaitFor([&] {   // what it came to is checked below
                const QRect now = outerOnScreen(m_display, window);
                framed = framed || now.height() > client.height();
                const bool settled = now == last && now.height() > client.height() && now.topLeft() == centred(now);
                last = now;
                return settled;
            }, TestTime::limit(10000));
            outer = last;
            qobject_cast<QDialog*>(shown)->reject();
        });
        if (dialog == QLatin1String("login")) {
            QString user = QStringLiteral("vorn"), password;
            QVERIFY(!TLoginDialog::Execute(QStringLiteral("teszt"), user, password));
        } else {
            QVERIFY(!ConfirmDelete());
        }
        QVERIFY(watcher.seen());
        QVERIFY2(framed, "openbox drew no frame");
        QCOMPARE(outer.topLeft(), centred(outer));
    }

    // The main window's start state for each show-window value: maximised for 3, minimised
    // for 7, and the normal state at the stored place and size for every other value.
    void startState_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("state");
        for (int value = 0; value <= 11; ++value)
            QTest::newRow(qPrintable(QStringLiteral("show value %1").arg(value)))
                << value
                << int(value == 3 ? Forms::wsMaximized : value == 7 ? Forms::wsMinimized : Forms::wsNormal);
    }
    void startState()
    {
        QFETCH(int, value);
        QFETCH(int, state);
        const QRect stored(192, 107, 430, 375);
        TTestForm form(nullptr, description(stored, false));
        form.SetWindowState(TApplication::StartStateOf(value));
        form.Show();
        const Window window = Window(form.winId());
        // Asked to start iconic, or not. (What openbox makes of a minimised start is not
        // checked: now and then it maps the window normal.)
        QCOMPARE(bool(form.windowState() & Qt::WindowMinimized), state == Forms::wsMinimized);
        // Once the manager has taken the window in.
        QTRY_VERIFY_WITH_TIMEOUT(managedState(m_display, window) != WithdrawnState, TestTime::limit(20000));
        switch (Forms::TWindowState(state)) {
        case Forms::wsMinimized:
            break;
        case Forms::wsMaximized:
            QTRY_COMPARE_WITH_TIMEOUT(outerOnScreen(m_display, window), QGuiApplication::primaryScreen()->availableGeometry(), TestTime::limit(20000));
            QCOMPARE(managedState(m_display, window), long(NormalState));
            QTRY_VERIFY_WITH_TIMEOUT(viewable(m_display, window), TestTime::limit(20000));
            break;
        default:
            QTRY_COMPARE_WITH_TIMEOUT(outerOnScreen(m_display, window), stored, TestTime::limit(20000));
            QCOMPARE(managedState(m_display, window), long(NormalState));
            QTRY_VERIFY_WITH_TIMEOUT(viewable(m_display, window), TestTime::limit(20000));
            // Qt maps a window it is asked to minimise first and iconifies it after: the
            // normal state must last.
            QVERIFY2(!QTest::qWaitFor([&] { return managedState(m_display, window) != NormalState; }, 1000),
                     "the window left the normal state");
            QVERIFY(!form.isMinimized() && !form.isMaximized());
            break;
        }
    }
};

PGTESZT_FORMS_TEST_MAIN(WindowFrameTest)
#include "WindowFrameTest.moc"
