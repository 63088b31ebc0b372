/*
 * Each helper here is complete in itself and keeps nothing between calls: the xdotool ones start a
 * process, the Xlib ones open a display connection and close it again. Window ids are the thread
 * between them: findWindow gets one from xdotool's output, waitForWindow and waitUntilGone repeat
 * that search every 100 ms, and the caller passes the id on to requestClose, windowRect or
 * windowPixels.
 */
#include "DesktopDriver.h"

#include "TestTime.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

QString xdotool(const QStringList& args, const QByteArray& input, bool* ok)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!input.isEmpty())
        p.write(input);
    // End of file on standard input lets a command that reads its text from there finish instead
    // of waiting for more.
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(TestTime::limit(20000));
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

unsigned long findWindow(const QString& title)
{
    // xdotool reads the name as a regular expression, so the title is escaped and anchored: "Save
    // (1)" becomes "^Save \(1\)$" and does not match "Save (10)".
    const QString out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    return out.isEmpty() ? 0 : out.split(QLatin1Char('\n')).first().toULong();
}

unsigned long waitForWindow(const QString& title, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < TestTime::limit(ms)) {
        if (const unsigned long id = findWindow(title))
            return id;
        // qWait keeps the test's own event loop running between searches.
        QTest::qWait(100);
    }
    return 0;
}

bool waitUntilGone(const QString& title, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < TestTime::limit(ms)) {
        if (!findWindow(title))
            return true;
        QTest::qWait(100);
    }
    return false;
}

bool requestClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the data as longs, the layout WM_PROTOCOLS messages use.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

QRect windowRect(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    Window root, child;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth);
    // XGetGeometry gives x and y relative to the parent window; translating the window's own (0,
    // 0) to the root gives screen coordinates.
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    XCloseDisplay(display);
    return QRect(x, y, int(w), int(h));
}

QByteArray windowPixels(unsigned long window, const QRect& area)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    QByteArray pixels;
    // Errors (an area outside the window) come back as a null image, not as an exit.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (XImage* image = XGetImage(display, window, area.x(), area.y(), unsigned(area.width()),
                                  unsigned(area.height()), AllPlanes, ZPixmap)) {
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                // The whole unsigned long goes in, so with 8-byte longs an area of 10 by 10 gives
                // 800 bytes.
                pixels.append(reinterpret_cast<const char*>(&pixel), sizeof pixel);
            }
        XDestroyImage(image);
    }
    // Errors still on their way arrive here, before the earlier handler is put back.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return pixels;
}
