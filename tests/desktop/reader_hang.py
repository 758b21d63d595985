#!/usr/bin/python3
"""Keys while the screen reader's registry hangs: the real editor, with
accessibility on, where the AT-SPI registry (at-spi2-registryd) is stopped
with SIGSTOP, as a hung one would be, and keys typed with xdotool.

    reader_hang.py EDITOR

Run on a desktop of its own with an accessibility stack of its own:
with_wm.sh with_atspi.sh python3 reader_hang.py EDITOR. What a key did is read
from the editor's recovery record (written after every command), never
through AT-SPI; the keys the editor puts to the reader are counted on the
accessibility bus with dbus-monitor. The first key waits for its one time-out
(1 s); every later one must act at once while the reader stays silent, the
error output must say so once, and once the registry runs again the editor
must ask it again. Prints a line per check and 'N passed, M failed'; exits
with 1 if any check failed, with 77 (skipped) without xdotool, dbus-send or
dbus-monitor.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support"))
import desktop  # noqa: E402
from desktop import activate, keys, print_tail, stop, type_text, wait_window  # noqa: E402

desktop.need("reader_hang", [("xdotool", "xdotool"), ("dbus-send", "dbus"), ("dbus-monitor", "dbus")])

editor = os.path.abspath(sys.argv[1])
WORD = "Hang-on-7"
COLUMNS, ROWS = 7, 6
check = desktop.Checks()


def finish():
    check.finish(f"{check.passed} passed, {check.failed} failed")


work = tempfile.mkdtemp()
state = os.path.join(work, "state")
# Settings and recovery records of the test's own; accessibility on for Qt,
# as a screen reader turns it on.
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=state,
           XDG_CACHE_HOME=os.path.join(work, "cache"), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")


def level_lines():
    """The codes of the levels in the editor's recovery record, a list of
    42 per level; None while there is none, or it is being written."""
    for path in glob.glob(os.path.join(state, "Varlush", "editor-*.rec")):
        try:
            with open(path) as f:
                lines = f.read().split("\n")
        except OSError:
            continue
        if not lines or lines[0] != "varlush-recovery 1" or not any(l.startswith("check ") for l in lines):
            continue
        try:
            start = next(i for i, l in enumerate(lines) if l.startswith("stamp ")) + 1
            end = next(i for i, l in enumerate(lines) if l.startswith("check "))
            levels = [[int(c) for c in l.split(" ")] for l in lines[start:end]]
        except (StopIteration, ValueError):
            continue
        if levels and all(len(l) == COLUMNS * ROWS for l in levels):
            return levels
    return None


def cell(levels, column, row):
    return levels[0][(row - 1) * COLUMNS + column - 1] if levels else None


def wait_record(want, seconds, start=None):
    """Waits up to `seconds` for the record to satisfy `want`, looking every
    5 ms: (seconds since `start`, a time.monotonic(), by default now, or None,
    the last record seen)."""
    start = start or time.monotonic()
    levels = None
    while time.monotonic() - start < seconds:
        levels = level_lines()
        if levels and want(levels):
            return time.monotonic() - start, levels
        time.sleep(0.005)
    return None, levels


def bus_call(bus, destination, path, method, *args):
    out = subprocess.run(["dbus-send", bus, f"--dest={destination}", "--print-reply", "--reply-timeout=2000", path,
                          method, *args], capture_output=True, text=True)
    return out.stdout if out.returncode == 0 else None


def registry_pid(a11y):
    """The process that owns the registry's name on the test's own
    accessibility bus, started there (by the bus, on demand) if it is not
    yet."""
    bus_call(f"--bus={a11y}", "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.freedesktop.DBus.Peer.Ping")
    reply = bus_call(f"--bus={a11y}", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.a11y.atspi.Registry")
    m = reply and re.search(r"uint32 (\d+)", reply)
    return int(m[1]) if m else None


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def error_lines():
    with open(os.path.join(work, "editor.err"), errors="replace") as f:
        return [l.rstrip("\n") for l in f if l.startswith("varlush-editor: ")]


asks = []  # the times at which the editor put a key to the registry


def count_asks():
    """The keys put to the registry so far, as dbus-monitor printed them."""
    with open(os.path.join(work, "monitor.out"), errors="replace") as f:
        return sum(1 for l in f if l.startswith("method call") and "member=NotifyListenersSync" in l)


program = monitor = None
registry = None
try:
    made = subprocess.run([editor, "--set-access-word"], input=WORD + "\n", env=env, capture_output=True, text=True)
    if not check("the access word is set", made.returncode == 0, made.stderr.strip()):
        finish()

    address = bus_call("--session", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress")
    m = address and re.search(r'string "([^"]+)"', address)
    if not check("the accessibility bus tells its address", m, address):
        finish()
    a11y = m[1]
    monitor = subprocess.Popen(["dbus-monitor", "--address", a11y,
                                "type='method_call',member='NotifyListenersSync'"],
                               stdout=open(os.path.join(work, "monitor.out"), "w"), stderr=subprocess.STDOUT)
    # It watches once the bus has told it its name.
    end = time.monotonic() + 10
    while time.monotonic() < end and monitor.poll() is None and \
            "NameAcquired" not in open(os.path.join(work, "monitor.out"), errors="replace").read():
        time.sleep(0.05)
    if not check("dbus-monitor watches the accessibility bus", monitor.poll() is None,
                 open(os.path.join(work, "monitor.out"), errors="replace").read()):
        finish()

    # The registry, looked up before the editor starts: every client that
    # leaves the bus has the registry tell its applications that event
    # listeners changed, and Qt's bridge then asks it which remain, waiting
    # up to 25 s, a wait the editor cannot shorten (the lookup's own
    # dbus-send, leaving just before the stop, would make one).
    registry = registry_pid(a11y)
    if not check("the registry runs on the test's own accessibility bus", registry, a11y):
        finish()
    with open(f"/proc/{registry}/cmdline") as f:
        name = f.read().split("\0")[0]
    check("and is at-spi2-registryd", os.path.basename(name) == "at-spi2-registryd", name)

    program = subprocess.Popen([editor], env=env, cwd=work, stderr=open(os.path.join(work, "editor.err"), "w"))
    dialog = wait_window("^Разрешение доступа")
    if not check("the access dialog shows", dialog):
        finish()
    activate(dialog)
    type_text(WORD, 30)
    keys("Return")
    frame = wait_window("^Редактор карт")
    if not check("the editor shows", frame):
        finish()
    activate(frame)
    time.sleep(0.5)

    # With the registry answering: Tab from "Добавить" past the other four
    # buttons to the grid, and Space advances row 1, column 1.
    keys("Tab", "Tab", "Tab", "Tab", "Tab", "space", delay=100)
    took, levels = wait_record(lambda l: cell(l, 1, 1) == 1, 15)
    if not check("with the registry answering, Space in the grid advances the cell", took, levels):
        finish()
    check("and the keys were put to the registry", count_asks() >= 12, count_asks())
    check("with nothing said on the error output", error_lines() == [], error_lines())

    os.kill(registry, signal.SIGSTOP)
    end = time.monotonic() + 5
    while process_state(registry) != "T" and time.monotonic() < end:
        time.sleep(0.01)
    if not check("the registry is stopped", process_state(registry) == "T", process_state(registry)):
        finish()
    asked_before = count_asks()

    # Right and Space six times: row 1 all big boxes. The first key waits
    # for the time-out; the rest must follow at once.
    batch = ["Right", "space"] * 6
    start = time.monotonic()
    keys(*batch, delay=20)
    took, levels = wait_record(lambda l: all(cell(l, c, 1) == 1 for c in range(1, COLUMNS + 1)),
                               len(batch) * 2.5 + 10, start)
    limit = 1.5 + len(batch) * 0.1
    print(f"  ({len(batch)} keys with the registry stopped: "
          f"{'%.2f s' % took if took else 'not all applied'})", flush=True)
    check(f"all {len(batch)} keys act with the registry stopped", took is not None, levels)
    check(f"within {limit:.1f} s: one time-out, then at once", took is not None and took < limit, took)
    check("the first key waited for the time-out (the registry really hangs)", took is not None and took > 0.9, took)
    silent_since = start + 1
    check("and nothing else changed", levels and levels[0][COLUMNS:] == [0] * (COLUMNS * (ROWS - 1)), levels)
    time.sleep(0.2)
    lines = error_lines()
    check("the error output says so in one line", len(lines) == 1, lines)
    if lines:
        print("  " + lines[0])

    # More keys a little later: the editor has stopped asking, and says
    # nothing more. Down and Space five times: column 7 all big boxes.
    time.sleep(2)
    batch = ["Down", "space"] * 5
    start = time.monotonic()
    keys(*batch, delay=20)
    took, levels = wait_record(lambda l: all(cell(l, COLUMNS, r) == 1 for r in range(1, ROWS + 1)),
                               len(batch) * 2.5 + 10, start)
    print(f"  ({len(batch)} more keys: {'%.2f s' % took if took else 'not all applied'})", flush=True)
    check(f"{len(batch)} more keys act within {len(batch) * 0.05 + 0.3:.1f} s", took is not None and
          took < len(batch) * 0.05 + 0.3, took)
    time.sleep(0.2)
    check("the registry was asked of one key only (the first press) while it hung",
          count_asks() - asked_before == 1, count_asks() - asked_before)
    check("the error output still holds the one line", len(error_lines()) == 1, error_lines())

    # The registry runs again: it is left alone until its 30 s are up, and
    # then asked again; the keys act at once all along. Space on row 6,
    # column 7 once a second until the registry hears of one; each must show
    # in the record.
    os.kill(registry, signal.SIGCONT)
    asked_before = count_asks()
    code = 1
    slowest = 0.0
    asked_again = None
    end = time.monotonic() + 60
    while time.monotonic() < end:
        code = (code + 1) % 5
        start = time.monotonic()
        keys("space")
        took, levels = wait_record(lambda l, want=code: cell(l, COLUMNS, ROWS) == want, 5, start)
        if took is None:
            slowest = None
            break
        slowest = max(slowest, took)
        time.sleep(0.3)
        if count_asks() > asked_before:
            asked_again = time.monotonic() - silent_since
            break
        time.sleep(0.7)
    if asked_again:
        print(f"  (asked again {asked_again:.0f} s after the time-out)", flush=True)
    check("with the registry running again, the editor asks it again once 30 s are up",
          asked_again and 27 < asked_again < 40, asked_again)
    check("and each key acts at once meanwhile", slowest is not None and slowest < 0.5, slowest)
    check("with no more said on the error output", len(error_lines()) == 1, error_lines())

    # It answered: a new hang is told of anew, in the same words (it is left
    # alone for 30 s again, not twice as long). Left and Space: row 6,
    # column 6 a big box.
    os.kill(registry, signal.SIGSTOP)
    while process_state(registry) != "T":
        time.sleep(0.01)
    batch = ["Left", "space"]
    start = time.monotonic()
    keys(*batch, delay=20)
    took, levels = wait_record(lambda l: cell(l, COLUMNS - 1, ROWS) == 1, 10, start)
    check("a second hang: the keys act after one time-out", took is not None and took < 1.5 + len(batch) * 0.1,
          took)
    time.sleep(0.2)
    lines = error_lines()
    check("and the error output tells of it in a line like the first", len(lines) == 2 and lines[1] == lines[0],
          lines)
finally:
    # Running again, so that the harness can stop it.
    if registry:
        try:
            os.kill(registry, signal.SIGCONT)
        except OSError:
            pass
    for process in (program, monitor):
        if process:
            stop(process)
    if check.failed:
        print_tail(os.path.join(work, "editor.err"), "The editor's error output:")
    shutil.rmtree(work, ignore_errors=True)

finish()
