#pragma once

// The user's hands on the virtual X display of the end-to-end tests (Xvfb): xdotool for
// keys, clicks and window searches, Xlib for what xdotool cannot do (the close box,
// exact geometry). Windows are found by their exact title among the visible ones.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

// Runs xdotool with `input` on its standard input; its standard output, trimmed. `ok`
// tells whether it ran and succeeded.
QString xdotool(const QStringList& args, const QByteArray& input = {}, bool* ok = nullptr);

// The id of the visible window with exactly this title, or 0.
unsigned long findWindow(const QString& title);
// Waits up to `ms` (stretched by the tests' time scale) for the window; its id, or 0.
unsigned long waitForWindow(const QString& title, int ms = 30000);
// Waits up to `ms` (stretched by the tests' time scale) until no visible window has the title.
bool waitUntilGone(const QString& title, int ms = 20000);

// The close box: the window manager's close request (WM_DELETE_WINDOW) to the window.
bool requestClose(unsigned long window);
// Position and client size of a top-level window (no window manager: no frame).
QRect windowRect(unsigned long window);
// The pixels of an area of a window as drawn on the display (empty on failure), to tell
// whether what it shows changed.
QByteArray windowPixels(unsigned long window, const QRect& area);
