#!/usr/bin/python3
"""The real program as a screen reader meets it: through the AT-SPI accessibility bus.

Runs pgteszt against the throwaway cluster and finds, reads and presses everything by
its accessible name and role alone: the login dialog's labelled fields and buttons, the
error box, the four menu commands, the navigator's buttons and their states, the delete
confirmation and the grids' titles and cells. Keys and the close box go through the X
display (xdotool, WM_DELETE_WINDOW), as a user's would.

    accessibility_test.py PGTESZT_EXECUTABLE

Needs DISPLAY (tests/support/with-display), a session bus (dbus-run-session) and PGTESZT_TEST_CLUSTER.
"""

import ctypes
import os
import re
import shlex
import subprocess
import sys
import time

import pyatspi

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PSQL = "/usr/lib/postgresql/15/bin/psql"

COMMANDS = ["1. Lista ", "2. Standard manipulation", "3. Data Update 1 record",
            "4. Data Update 'all'"]
WINDOWS = ["List", "STD (1 record) manipulation", "DATAUpdate (1 record)", "n_Update"]
HINTS = ["First record", "Prior record", "Next record", "Last record", "Insert record",
         "Delete record", "Edit record", "Post edit", "Cancel edit", "Refresh data"]
TITLES = ["city", "temp_lo", "temp_hi", "datum"]
CITIES = {"Budapest", "Győr", "Pécs", "Szeged", "Pozsony", "Debrecen"}

failures = []

# Every wait below is a poll that ends as soon as its condition holds; the scale (raised by
# the sanitizer pass of scripts/test, where everything runs slower) only decides how soon
# a real hang is reported.
try:
    TIME_SCALE = max(1.0, float(os.environ.get("PGTESZT_TEST_TIME_SCALE", "1")))
except ValueError:
    TIME_SCALE = 1.0


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def require(condition, what):
    if not check(condition, what):
        raise SystemExit(finish(1))


def wait_for(probe, what, seconds=30.0):
    """The first true value of probe() within the time, or None (a failed check)."""
    deadline = time.monotonic() + seconds * TIME_SCALE
    while True:
        try:
            value = probe()
        except Exception:  # the tree changes under us while windows come and go
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            check(False, "waited for " + what)
            return None
        time.sleep(0.1)


# ---------------------------------------------------------------- the cluster


def cluster_env():
    env = {}
    path = os.path.join(os.environ["PGTESZT_TEST_CLUSTER"], "env")
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = shlex.split(line, comments=True)
            if len(words) == 2 and words[0] == "export" and "=" in words[1]:
                key, value = words[1].split("=", 1)
                env[key] = value
    return env


def psql(env, *args, stdin=None):
    run_env = dict(os.environ)
    for key in ("PGHOST", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE"):
        run_env[key] = env[key]
    return subprocess.run([PSQL, "-X", "-q", "-v", "ON_ERROR_STOP=1", *args], env=run_env,
                          input=stdin, capture_output=True, text=True, check=True).stdout.strip()


# ---------------------------------------------------------------- the X display


def xdotool(*args, stdin=None):
    subprocess.run(["xdotool", *args], input=stdin, capture_output=True, text=True, check=True)


def x_window(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else 0


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_box(title):
    """The window manager's close request (WM_DELETE_WINDOW) to the window with the title."""
    window = wait_for(lambda: x_window(title), "the X window " + title)
    if not window:
        return False
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    sent = x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return sent != 0


# ---------------------------------------------------------------- the accessibility tree


def fresh(acc):
    acc.clearCache()
    return acc


def children(acc):
    fresh(acc)
    return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c is not None]


def find_all(root, pred, depth=30):
    found, todo = [], [(root, 0)]
    while todo:
        acc, level = todo.pop(0)
        if pred(acc):
            found.append(acc)
        if level < depth:
            todo.extend((c, level + 1) for c in children(acc))
    return found


def find(root, role, name=None):
    hits = find_all(root, lambda a: a.getRole() == role and (name is None or a.name == name))
    return hits[0] if hits else None


def showing(acc):
    return fresh(acc).getState().contains(pyatspi.STATE_SHOWING)


def enabled(acc):
    return fresh(acc).getState().contains(pyatspi.STATE_ENABLED)


def window(app, name):
    """The shown top-level window of the program with the name."""
    for top in children(app):
        if top.name == name and showing(top):
            return top
    return None


def press(acc, what):
    """Chooses the object's press action, as a screen reader's user does."""
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = next((i for i, n in enumerate(names) if n.lower() in ("press", "click")), None)
    require(index is not None, "%s has a press action (it has %s)" % (what, names))
    action.doAction(index)


def text_of(acc):
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return None


def grid_titles(win):
    table_acc = find(win, pyatspi.ROLE_TABLE)
    if not check(table_acc is not None, "%s has a table" % win.name):
        return None, None
    table = table_acc.queryTable()
    titles = [table.getColumnDescription(c) for c in range(table.nColumns)]
    headers = [table.getColumnHeader(c) for c in range(table.nColumns)]
    check([h.name if h else None for h in headers] == titles,
          "%s: each column's header cell names its title" % win.name)
    return table, titles


def column(table, col):
    return [table.getAccessibleAt(r, col).name for r in range(table.nRows)]


# ---------------------------------------------------------------- the run

program = None


def finish(code):
    if program and program.poll() is None:
        program.kill()
        program.wait()
    if failures:
        print("%d check(s) failed:" % len(failures))
        for f in failures:
            print("  " + f)
        return 1
    return code


def login(app, password, first):
    dialog = wait_for(lambda: window(app, "Database Login"), "the login dialog")
    require(dialog is not None, "the login dialog reaches assistive tools")
    user = find(dialog, pyatspi.ROLE_TEXT, "User Name:")
    secret = find(dialog, pyatspi.ROLE_PASSWORD_TEXT, "Password:")
    if first:
        check(user is not None and text_of(user) == "vorn",
              "the user field is named by its label and holds the preset user")
        check(secret is not None, "the password field is named by its label and reads as a password")
        check(find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Cancel") is not None, "the login's Cancel button")
    require(secret is not None and fresh(secret).getState().contains(pyatspi.STATE_FOCUSED),
            "the password field has the focus")
    xdotool("windowfocus", "--sync", str(x_window("Database Login")))
    xdotool("type", "--delay", "5", "--file", "-", stdin=password)
    ok = find(dialog, pyatspi.ROLE_PUSH_BUTTON, "OK")
    require(ok is not None, "the login's OK button is named OK")
    press(ok, "the login's OK button")


def error_box(app):
    """Reads the error box the failed login left and dismisses it through its button."""
    box = wait_for(lambda: window(app, "pgteszt"), "the error box")
    require(box is not None, "the error box reaches assistive tools, titled by the application")
    texts = [a.name for a in find_all(box, lambda a: a.getRole() == pyatspi.ROLE_LABEL)]
    check(any("password authentication failed" in t for t in texts),
          "the error box exposes its message (labels: %s)" % texts)
    buttons = [a.name for a in find_all(box, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON)]
    check(buttons == ["OK"], "the error box exposes its one button OK (%s)" % buttons)
    press(find(box, pyatspi.ROLE_PUSH_BUTTON, "OK"), "the error box's OK")
    wait_for(lambda: window(app, "pgteszt") is None, "the error box to go")


def navigator_states(win):
    buttons = [find(win, pyatspi.ROLE_PUSH_BUTTON, h) for h in HINTS]
    require(all(buttons), "every navigator button is named by its hint: %s"
            % [h for h, b in zip(HINTS, buttons) if b is None])
    return buttons, {h: enabled(b) for h, b in zip(HINTS, buttons)}


def maintenance_window(app, win, env):
    table, titles = grid_titles(win)
    check(titles == TITLES, "the maintenance grid's titles: %s" % titles)
    if table is not None:
        check(set(column(table, 0)) == CITIES, "the maintenance grid's cells hold the cities")

    buttons, state = navigator_states(win)
    on_first = {h: state[h] for h in HINTS[:4]}
    check(on_first == {"First record": False, "Prior record": False, "Next record": True,
                       "Last record": True}, "on the first row: First, Prior off; Next, Last on (%s)"
          % on_first)
    check(not state["Post edit"] and not state["Cancel edit"], "nothing pending: Post and Cancel off")
    # The demo table is writable: the window's result is live.
    check(all(state[h] for h in ("Insert record", "Delete record", "Edit record", "Refresh data")),
          "on a writable table Insert, Delete, Edit and Refresh are on (%s)" % state)
    for button in buttons:
        check(not fresh(button).description, "the navigator shows no pop-up hint (%s)" % button.name)

    press(buttons[HINTS.index("Last record")], "Last record")
    moved = wait_for(lambda: enabled(buttons[0]) and not enabled(buttons[3]),
                     "First on and Last off after Last record")
    check(bool(moved), "the navigator's states follow the move to the last row")

    before = psql(env, "-A", "-t", "-c", "SELECT count(*) FROM teszt")
    press(buttons[HINTS.index("Delete record")], "Delete record")
    confirm = wait_for(lambda: window(app, "Confirm"), "the delete confirmation")
    if check(confirm is not None, "the delete confirmation reaches assistive tools"):
        labels = [a.name for a in find_all(confirm, lambda a: a.getRole() == pyatspi.ROLE_LABEL)]
        check("Delete record?" in labels, "the confirmation exposes its question (%s)" % labels)
        names = [a.name for a in find_all(confirm, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON)]
        check(names == ["OK", "Cancel"], "the confirmation exposes OK and Cancel (%s)" % names)
        press(find(confirm, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), "the confirmation's Cancel")
        wait_for(lambda: window(app, "Confirm") is None, "the confirmation to go")
        check(psql(env, "-A", "-t", "-c", "SELECT count(*) FROM teszt") == before,
              "Cancel deleted nothing")


def main():
    global program
    env = cluster_env()
    # Every run starts from the demo rows.
    psql(env, "-1", "-f", os.path.join(SOURCE_DIR, "scripts", "demo-table.sql"))

    run_env = dict(os.environ)
    run_env["PGTESZT_ENGINE_CONFIG"] = env["PGTESZT_ENGINE_CONFIG"]
    run_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    run_env["QT_QPA_PLATFORM"] = "xcb"
    program = subprocess.Popen([sys.argv[1]], env=run_env)

    desktop = pyatspi.Registry.getDesktop(0)

    def registered():
        if program.poll() is not None:
            require(False, "the program runs (it ended with exit code %s)" % program.returncode)
        return next((a for a in children(desktop) if a.get_process_id() == program.pid), None)

    app = wait_for(registered, "the program on the accessibility bus", seconds=90)
    require(app is not None, "the program registers with the accessibility bus")

    # A wrong password first: the error box, then the main window all the same.
    login(app, "wrong-" + env["PGPASSWORD"], first=True)
    error_box(app)

    main_window = wait_for(lambda: window(app, "Postgres teszt"), "the main window")
    require(main_window is not None, "the main window reaches assistive tools")
    bar = find(main_window, pyatspi.ROLE_MENU_BAR)
    require(bar is not None, "the main window has a menu bar")
    items = children(bar)
    check([i.name for i in items] == COMMANDS, "the menu bar's items by name: %s"
          % [i.name for i in items])
    check(all(i.getRole() == pyatspi.ROLE_MENU_ITEM for i in items), "each item is a menu item")
    check(all(enabled(i) for i in items), "each command is enabled")

    for n, (command, title) in enumerate(zip(COMMANDS, WINDOWS)):
        item = next((i for i in children(bar) if i.name == command), None)
        require(item is not None, "the command %r found by name" % command)
        press(item, command)
        if n == 0:
            # The start-up login failed: the first query logs in again.
            login(app, env["PGPASSWORD"], first=False)
        win = wait_for(lambda: window(app, title), "the window " + title)
        require(win is not None, "%r opens %s" % (command, title))
        if n == 0:
            table, titles = grid_titles(win)
            check(titles == TITLES, "the list's titles: %s" % titles)
            if table is not None:
                check(column(table, 0)[0] == "Budapest", "the list's first cell: the earliest row")
        elif n == 1:
            maintenance_window(app, win, env)
        check(not any(enabled(i) or i.queryAction().nActions for i in children(bar)),
              "while %s is open, no command can be chosen" % title)
        close_box(title)
        wait_for(lambda: window(app, title) is None, "%s to close" % title)
        check(wait_for(lambda: all(enabled(i) for i in children(bar)), "the commands back"),
              "after %s has closed, every command can be chosen again" % title)

    close_box("Postgres teszt")
    try:
        code = program.wait(timeout=30 * TIME_SCALE)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "the program ends with exit code 0 (%s)" % code)
    return finish(0)


if __name__ == "__main__":
    sys.exit(main())
