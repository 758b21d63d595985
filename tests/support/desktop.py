"""What the Python tests that drive a real desktop share: the checks they
count and print, xdotool for keys, text and windows, and the programs they
start and stop.

A script beside it in tests/ finds it wherever it is run from:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support"))
    import desktop
"""
import os
import shutil
import subprocess
import sys
import time

_NO_DETAIL = object()


class Checks:
    """Counts checks and prints a line for each: `check(what, ok, detail)`
    prints "ok: WHAT", or "FAIL: WHAT (DETAIL)", and returns `ok`."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def __call__(self, what, ok, detail=_NO_DETAIL):
        if ok:
            self.passed += 1
            print("ok: " + what, flush=True)
        else:
            self.failed += 1
            print("FAIL: " + what + ("" if detail is _NO_DETAIL else f" ({detail})"), flush=True)
        return ok

    def verdict(self, name):
        """The last line of a script called `name`."""
        return f"{name}: {self.failed} failed" if self.failed else f"{name}: all passed"

    def finish(self, last_line):
        """Prints the script's last line and ends it: with 1 if a check failed."""
        print(last_line, flush=True)
        sys.exit(1 if self.failed else 0)


def need(script, tools):
    """Ends the script as skipped (77) when one of `tools`, pairs of a
    program and the package that has it, is missing."""
    for tool, package in tools:
        if not shutil.which(tool):
            print(f"{script}: {tool} is missing (apt-get install {package})", flush=True)
            sys.exit(77)


def xdotool(*args):
    """Runs xdotool; what it printed. Keys and clicks go to the X server
    without waiting for a program to take them. Its complaints (a window
    that went away meanwhile) are left out: the checks say what failed."""
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def keys(*names, delay=12):
    """Presses and releases each key, `delay` ms apart (xdotool's own pace)."""
    xdotool("key", "--delay", str(delay), *names)


def type_text(text, delay):
    """Types `text`, a character each `delay` ms."""
    xdotool("type", "--delay", str(delay), text)


def activate(window):
    """Raises and focuses a window, waiting until it has the focus."""
    xdotool("windowactivate", "--sync", window)


def window_ids(title):
    """The visible windows whose name matches `title` (a regular
    expression), in xdotool's order."""
    return xdotool("search", "--onlyvisible", "--name", title).split()


def window_id(title):
    """The first visible window whose name matches `title`, or None."""
    ids = window_ids(title)
    return ids[0] if ids else None


def wait_window(title, seconds=20, last=False):
    """Waits up to `seconds` for a visible window whose name matches
    `title`: the first xdotool lists (the last with `last`), or None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ids = window_ids(title)
        if ids:
            return ids[-1] if last else ids[0]
        time.sleep(0.1)
    return None


def stop(process, seconds=10):
    """Ends a program started with Popen: asks it to (SIGTERM), and kills it
    when it has not ended within `seconds`."""
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()


def print_tail(path, heading, size=3000):
    """Prints `heading` and the last `size` characters of a log, if there is one."""
    if os.path.exists(path):
        print(heading)
        with open(path, errors="replace") as f:
            print(f.read()[-size:])
