#pragma once

#include <QMargins>

class QWidget;

// The frame the desktop draws around a top-level window: the window manager's frame
// extents (_NET_FRAME_EXTENTS). Where the manager supports _NET_REQUEST_FRAME_EXTENTS they
// are known before the window is first shown, so that its stored outer size can be given
// to the whole frame from the start; otherwise they are known once the manager has framed
// the window. No window manager, or a platform other than X11: no frame.
class WindowFrame {
public:
    // The frame `window` gets (or has): asked of the window manager before it is shown
    // where the manager answers that; empty where no frame is drawn or none is known yet.
    // Creates the window's native window.
    static QMargins Extents(QWidget* window);
    // The frame the manager has put around the shown `window`, waiting briefly for it to
    // do so; empty without a window manager.
    static QMargins ShownExtents(QWidget* window);
};
