#include "WindowFrame.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QList>
#include <QThread>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace {

// How long a window manager gets to answer: it runs in another process and answers at
// once when it is idle.
constexpr int kPatienceMs = 1000;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The values of a property of 32-bit items of `type`; empty when it is not set.
QList<quint32> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                          uint32_t items)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, items), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return QList<quint32>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// The desktop a window is on, as far as its frame goes.
struct Desktop {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t frameExtents = XCB_ATOM_NONE;
    xcb_atom_t requestFrameExtents = XCB_ATOM_NONE;
    bool managed = false;          // a window manager runs
    bool answersRequest = false;   // and tells the frame before a window is shown

    explicit Desktop(QWidget* widget)
    {
        const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return;
        connection = x11->connection();
        window = xcb_window_t(widget->winId());
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree)
            return;
        root = tree->root;
        // A manager that follows the desktop conventions names its own window on the root
        // window, and that window names itself (a stale name from an ended manager does not).
        const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
        const QList<quint32> manager = property32(connection, root, check, XCB_ATOM_WINDOW, 1);
        managed = manager.size() == 1
            && property32(connection, manager.first(), check, XCB_ATOM_WINDOW, 1) == manager;
        if (!managed)
            return;
        frameExtents = internAtom(connection, "_NET_FRAME_EXTENTS");
        requestFrameExtents = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
        const QList<quint32> supported =
            property32(connection, root, internAtom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
        answersRequest = supported.contains(requestFrameExtents);
    }

    // The extents on the window now: left, right, top, bottom.
    std::optional<QMargins> extents() const
    {
        const QList<quint32> e = property32(connection, window, frameExtents, XCB_ATOM_CARDINAL, 4);
        if (e.size() != 4)
            return std::nullopt;
        return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
    }

    // Polls the window's extents until the manager has set them (it runs in another
    // process: nothing of this program's own runs meanwhile).
    QMargins awaitExtents() const
    {
        const QDeadlineTimer deadline(kPatienceMs);
        for (;;) {
            if (const std::optional<QMargins> e = extents())
                return *e;
            if (deadline.hasExpired())
                return {};
            QThread::msleep(5);
        }
    }

    void requestExtents() const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = requestFrameExtents;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }
};

} // namespace

QMargins WindowFrame::Extents(QWidget* window)
{
    const Desktop desktop(window);
    if (!desktop.managed)
        return {};
    if (const std::optional<QMargins> e = desktop.extents())
        return *e;
    if (!desktop.answersRequest)
        return {};
    desktop.requestExtents();
    return desktop.awaitExtents();
}

QMargins WindowFrame::ShownExtents(QWidget* window)
{
    const Desktop desktop(window);
    return desktop.managed ? desktop.awaitExtents() : QMargins();
}
