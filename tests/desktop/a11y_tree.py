#!/usr/bin/python3
"""The editor as a screen reader meets it: its accessibility tree read through
AT-SPI (pyatspi), while real keys and clicks (xdotool) drive it.

    a11y_tree.py EDITOR

Run on a desktop of its own with an accessibility stack of its own:
with_wm.sh with_atspi.sh python3 a11y_tree.py EDITOR. Prints a line per check
and exits with 1 if any failed, with 77 (skipped) without pyatspi or xdotool.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as e:
    # pyatspi comes with the system's Python, which another one on the PATH may hide.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    print(f"a11y_tree: {e} (apt-get install python3-pyatspi)")
    sys.exit(77)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support"))
import desktop  # noqa: E402
from desktop import activate, keys, stop, type_text, window_id, xdotool  # noqa: E402
desktop.need("a11y_tree", [("xdotool", "xdotool")])

editor = sys.argv[1]
check = desktop.Checks()


# Events, as AT-SPI delivers them to a client: (type, source name, detail1).
events = []


def on_event(event):
    try:
        events.append((event.type, event.source.name, event.detail1))
    except Exception:  # a source that went away meanwhile
        pass


for kind in ("object:property-change:accessible-name", "object:property-change:accessible-description",
             "object:state-changed:focused"):
    pyatspi.Registry.registerEventListener(on_event, kind)


def pump(seconds=0.05):
    """Lets the events and replies that have come in be handled."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def wait_for(condition, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        try:
            result = condition()
        except Exception:  # the tree is still being built
            result = None
        if result:
            return result
    return None


def find(root, role, name=None):
    """The first object under `root` with `role` (and `name`), depth first."""
    return pyatspi.findDescendant(
        root, lambda a: a is not None and a.getRole() == role and (name is None or a.name == name))


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "varlush-editor":
            return a
    return None


def window(role, prefix):
    a = app()
    if a is None:
        return None
    for w in a:
        if w is not None and w.getRole() == role and w.name.startswith(prefix) and \
                w.getState().contains(pyatspi.STATE_SHOWING):
            return w
    return None


TILES = {0: "пол", 1: "большой ящик", 2: "четыре маленьких ящика", 3: "красное кольцо", 4: "человек"}


def tile(code):
    return TILES.get(code, f"код {code}")


# A map of two levels; level 1 holds every picture, codes without one, and floor.
codes = [0] * 84
for i, code in enumerate([0, 1, 2, 3, 4, 9, -1, 2147483647]):
    codes[i] = code
codes[42 + 5] = 4
work = tempfile.mkdtemp()
map_file = os.path.join(work, "две.mp")
with open(map_file, "wb") as f:
    f.write(struct.pack("<84i", *codes))
# Settings and recovery files of the test's own, away from the user's.
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_CONFIG_HOME=os.path.join(work, "config"),
           XDG_STATE_HOME=os.path.join(work, "state"))
program = subprocess.Popen([editor, map_file], env=env)

try:
    # The access dialog: a dialog, its word box named.
    dialog = wait_for(lambda: window(pyatspi.ROLE_DIALOG, "Разрешение доступа"))
    check("the access dialog is a dialog", dialog is not None,
          "roles: " + ", ".join(f"{w.getRoleName()} {w.name!r}" for w in app() or []))
    word = dialog and find(dialog, pyatspi.ROLE_PASSWORD_TEXT)
    check("the word box is named", word is not None and word.name == "Заветное слово", word and word.name)

    activate(window_id("^Разрешение доступа") or "")
    type_text("Depot-yard", 20)
    keys("Return")
    frame = wait_for(lambda: window(pyatspi.ROLE_FRAME, "Редактор карт"))
    if not check("the editor shows", frame is not None):
        sys.exit(1)

    # The toolbar.
    for name in ("Предыдущий уровень", "Следующий уровень", "Очистить", "Добавить", "Удалить"):
        check(f"a button named {name!r}", find(frame, pyatspi.ROLE_PUSH_BUTTON, name) is not None)
    indicator = wait_for(lambda: find(frame, pyatspi.ROLE_LABEL, "Уровень 1 из 2"))
    check("the indicator says 'Уровень 1 из 2'", indicator is not None,
          [a.name for a in pyatspi.findAllDescendants(frame, lambda a: a.getRole() == pyatspi.ROLE_LABEL)])

    # The grid: a table of 6 rows and 7 columns, each cell named by its place
    # and telling what it holds.
    grid = find(frame, pyatspi.ROLE_TABLE)
    if not check("the grid is a table", grid is not None):
        sys.exit(1)
    table = grid.queryTable()
    check("of 6 rows and 7 columns", (table.nRows, table.nColumns) == (6, 7), (table.nRows, table.nColumns))
    check("with 42 cells", grid.childCount == 42, grid.childCount)
    check("named after the level", grid.name == "Уровень 1 из 2", grid.name)
    wrong = []
    for row in range(6):
        for column in range(7):
            cell = table.getAccessibleAt(row, column)
            want = (f"ряд {row + 1}, столбец {column + 1}", tile(codes[row * 7 + column]))
            got = (cell.name, cell.description) if cell else None
            if got != want or cell.getRole() != pyatspi.ROLE_LIST_ITEM or \
                    cell.getIndexInParent() != row * 7 + column or \
                    (table.getRowAtIndex(row * 7 + column), table.getColumnAtIndex(row * 7 + column)) != (row, column):
                wrong.append((want, got))
    check("each cell says its place and what it holds", not wrong, wrong[:3])

    def cell(row, column):
        return table.getAccessibleAt(row - 1, column - 1)

    def seen(kind, name):
        return any(t == kind and n == name for t, n, _ in events)

    def focused_last():
        """The object that a screen reader following the focus events is on."""
        gained = [n for t, n, d in events if t == "object:state-changed:focused" and d == 1]
        return gained[-1] if gained else None

    # A click on row 2, column 3 advances it: the cell says so, and tells.
    target = cell(2, 3)
    x, y, w, h = target.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    events.clear()
    xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    check("a click changes what the cell reads",
          wait_for(lambda: cell(2, 3).description == tile(codes[7 + 2] + 1)),
          cell(2, 3).description)
    check("and tells it (description changed)",
          wait_for(lambda: seen("object:property-change:accessible-description", "ряд 2, столбец 3")), events)

    # From the keyboard: Tab from "Добавить" through the other four buttons to
    # the grid, where the cursor starts at row 1, column 1; the arrows move it
    # (and stop at the edges); Space and Enter advance the cell under it.
    editor_window = window_id("^Редактор карт")
    activate(editor_window or "")
    events.clear()
    keys("Tab", "Tab", "Tab", "Tab", "Tab", delay=50)
    check("Tab reaches the grid, on row 1, column 1",
          wait_for(lambda: focused_last() == "ряд 1, столбец 1"
                   and cell(1, 1).getState().contains(pyatspi.STATE_FOCUSED)), events)
    events.clear()
    keys("Left", "Up", "Right", "Down", delay=50)
    check("the arrows move the cursor, which stops at the edges",
          wait_for(lambda: cell(2, 2).getState().contains(pyatspi.STATE_FOCUSED)
                   and focused_last() == "ряд 2, столбец 2"),
          [e for e in events if e[0].endswith("focused")])
    check("only one cell has the focus",
          sum(cell(r, c).getState().contains(pyatspi.STATE_FOCUSED) for r in range(1, 7) for c in range(1, 8)) == 1)
    events.clear()
    keys("space")
    check("Space changes what the cell reads", wait_for(lambda: cell(2, 2).description == tile(1)),
          cell(2, 2).description)
    check("and tells it", wait_for(lambda: seen("object:property-change:accessible-description", "ряд 2, столбец 2")))
    keys("Return")
    check("so does Enter", wait_for(lambda: cell(2, 2).description == tile(2)), cell(2, 2).description)

    # A level change: Tab goes on to "Добавить", and Space adds a level after
    # level 1. The indicator and the grid are named after it, and tell.
    events.clear()
    keys("Tab", "space", delay=50)
    check("a new level names the indicator", wait_for(lambda: indicator.name == "Уровень 2 из 3"), indicator.name)
    check("and the grid", wait_for(lambda: grid.name == "Уровень 2 из 3"), grid.name)
    check("and both tell", wait_for(lambda: seen("object:property-change:accessible-name", "Уровень 2 из 3")), events)
    check("the new level's cells read floor", all(cell(r, c).description == "пол" for r in range(1, 7)
                                                   for c in range(1, 8)))

    # About, from the menu: a dialog.
    menu = find(frame, pyatspi.ROLE_MENU_ITEM, "?")
    x, y, w, h = menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    time.sleep(0.3)
    keys("Down", "Return")
    about = wait_for(lambda: window(pyatspi.ROLE_DIALOG, "О программе"))
    check("About is a dialog", about is not None)
    keys("Return")
    wait_for(lambda: window(pyatspi.ROLE_DIALOG, "О программе") is None)
finally:
    stop(program)
    shutil.rmtree(work, ignore_errors=True)

check.finish(check.verdict("a11y_tree"))
