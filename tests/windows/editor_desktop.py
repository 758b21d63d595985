#!/usr/bin/env python3
"""The Windows editor, as a level designer meets it, beside the Linux one.

Runs under tests/desktop/with_wm.sh (Xvfb + openbox). The same session is
played on both programs with real keys and clicks (xdotool): the access word
is set with --set-access-word and typed into the access dialog, cells are
edited with the mouse and from the keyboard, Ctrl+Z takes the last step back,
and the map is saved through the save dialog. Then:
  - each saved map holds exactly the codes the session makes, and the two
    files are the same bytes; leaving (Карта > Выход, "Нет" to its question)
    ends each program;
  - the grid's pixels in a screenshot of each window are the same.
The Windows program runs under Wine in a prefix of the test's own, with the
Liberation fonts standing in for Windows' own, as a Windows user sees them.

    editor_desktop.py WINE-RUN WINDOWS-EXE LINUX-EDITOR [SCREENSHOT-FOLDER]

Exits 77 (skipped) when xdotool, ImageMagick or Wine is missing.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support"))
import desktop  # noqa: E402
from desktop import activate, keys, type_text, xdotool  # noqa: E402

if len(sys.argv) < 4:
    print(__doc__)
    sys.exit(2)
wine_run, windows_exe, linux_editor = sys.argv[1:4]
keep = sys.argv[4] if len(sys.argv) > 4 else None
desktop.need("editor_desktop", [("xdotool", "xdotool"), ("import", "imagemagick"), ("compare", "imagemagick")])

WORD = "Kl4dovka"
GRID_W, GRID_H, CELL = 350, 300, 50
check = desktop.Checks()


def wait_window(title, seconds=60):
    """The last visible window named `title` that xdotool lists, once there."""
    return desktop.wait_window(title, seconds, last=True)


def geometry(window):
    """The window's client area on the screen: x, y, width, height (xwininfo's
    absolute corner; xdotool's adds the frame's offset once more)."""
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


def settle():
    time.sleep(0.4)


def bring_up(title, seconds, what):
    """Waits for a window named `title`, checks that it came, and activates it."""
    window = wait_window(title, seconds)
    check(what, window is not None)
    if window is not None:
        activate(window)
        settle()
    return window


def open_map_menu(x, y):
    """Clicks "Карта", the first menu of the window whose client area starts at (x, y)."""
    xdotool("mousemove", "--sync", str(x + 20), str(y + 8))
    xdotool("click", "1")
    settle()


def play(name, command, env, save_path, work):
    """The session on one program; returns (saved bytes, grid picture path)."""
    program = subprocess.Popen(command, env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if bring_up("Разрешение доступа", 90, f"{name}: the access dialog appears") is None:
            return None, None
        type_text(WORD, 60)
        keys("Return")
        editor = bring_up("Редактор карт для Варлуша", 60, f"{name}: the word opens the editor")
        if editor is None:
            return None, None
        x, y, width, height = geometry(editor)
        # The grid fills the bottom of the window, below the menu and the buttons.
        gx, gy = x + (width - GRID_W) // 2, y + height - GRID_H

        def click(column, row, times=1):
            xdotool("mousemove", "--sync", str(gx + column * CELL + 25), str(gy + row * CELL + 25))
            time.sleep(0.3)
            for _ in range(times):
                xdotool("click", "1")
                time.sleep(0.15)

        # Mouse: (0,0) twice, (3,2) once, (6,5) four times, (1,4) once.
        click(0, 0, 2)
        click(3, 2)
        click(6, 5, 4)
        click(1, 4)
        # Keyboard: Tab from "Добавить" through the other buttons to the grid,
        # where the cursor starts at (0,0); to (3,3) and Space; down one and
        # Space three times; the last Space undone.
        activate(editor)
        for key in ("Tab",) * 5 + ("Down",) * 3 + ("Right",) * 3 + ("space", "Down", "space", "space", "space",
                                                                       "ctrl+z"):
            keys(key)
            time.sleep(0.15)
        # Tab on to "<": the cursor, drawn in each system's own way, leaves the grid.
        keys("Tab")
        settle()
        picture = os.path.join(work, f"{name}-grid.png")
        subprocess.run(["import", "-window", "root", "-crop", f"{GRID_W}x{GRID_H}+{gx}+{gy}", "+repage", picture],
                       check=True)
        if keep:
            subprocess.run(["import", "-window", "root", os.path.join(keep, f"{name}-screen.png")], check=False)
        # Карта > Сохранить: a new map asks for its name in the save dialog.
        open_map_menu(x, y)
        for key in ("Down", "Down", "Down", "Return"):
            keys(key)
            time.sleep(0.15)
        dialog = wait_window("Сохранить", 30)
        check(f"{name}: the save dialog appears", dialog is not None)
        if dialog is None:
            return None, picture
        settle()
        settle()
        if keep:
            subprocess.run(["import", "-window", "root", os.path.join(keep, f"{name}-save.png")], check=False)
        type_text(save_path["typed"], 30)
        keys("Return")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not os.path.exists(save_path["real"]):
            time.sleep(0.2)
        time.sleep(0.5)
        data = open(save_path["real"], "rb").read() if os.path.exists(save_path["real"]) else None
        check(f"{name}: the map is saved where it was named", data is not None)
        # Карта > Выход, the last item.
        activate(editor)
        open_map_menu(x, y)
        if keep:
            subprocess.run(["import", "-window", "root", os.path.join(keep, f"{name}-menu.png")], check=False)
        keys("Up")
        keys("Return")
        # The editor asks whether to save, as it always does on leaving: Tab
        # from "Да" to "Нет", and Space.
        if bring_up("Информация", 20, f"{name}: Выход asks whether to save") is not None:
            keys("Tab")
            time.sleep(0.15)
            keys("space")
        try:
            program.wait(20)
        except subprocess.TimeoutExpired:
            pass
        check(f"{name}: No to the question ends the editor", program.poll() is not None)
        return data, picture
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


work = tempfile.mkdtemp(prefix="editor-desktop-")
try:
    # The codes the session makes, each click or Space one step on.
    expected = [0] * 42
    expected[0 * 7 + 0] = 2
    expected[2 * 7 + 3] = 1
    expected[5 * 7 + 6] = 4
    expected[4 * 7 + 1] = 1
    expected[3 * 7 + 3] = 1
    expected[4 * 7 + 3] = 2  # three Spaces, one undone
    expected_bytes = struct.pack("<42i", *expected)

    # Linux: settings and recovery files of the test's own.
    linux_env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
                     XDG_STATE_HOME=os.path.join(work, "state"), QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
    subprocess.run([linux_editor, "--set-access-word"], input=WORD + "\n", text=True, env=linux_env, check=True,
                   capture_output=True)
    linux_map = os.path.join(work, "linux.mp")
    linux_data, linux_grid = play("linux", [linux_editor], linux_env, {"typed": linux_map, "real": linux_map}, work)

    # Windows: a prefix of the test's own, its fonts the Liberation ones.
    prefix = os.path.join(work, "wineprefix")
    wine_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d",
                    LANG="C.UTF-8")
    wine_env.pop("QT_QPA_PLATFORM", None)
    subprocess.run([wine_run, "--init"], env=wine_env, check=True, capture_output=True, timeout=300)
    subprocess.run([wine_run, windows_exe, "--set-access-word"], input=WORD + "\n", text=True, env=wine_env,
                   check=True, capture_output=True, timeout=180)
    windows_map = os.path.join(work, "windows.mp")
    windows_data, windows_grid = play("windows", [wine_run, windows_exe], wine_env,
                                      {"typed": "Z:" + windows_map.replace("/", "\\"), "real": windows_map}, work)

    check("linux: the saved map holds the codes of the session", linux_data == expected_bytes)
    check("windows: the saved map holds the codes of the session", windows_data == expected_bytes)
    check("both editors wrote the same bytes", linux_data is not None and linux_data == windows_data)
    if linux_grid and windows_grid:
        diff = subprocess.run(["compare", "-metric", "AE", linux_grid, windows_grid, os.path.join(work, "diff.png")],
                              capture_output=True, text=True)
        differing = diff.stderr.strip()
        check(f"the grids' pixels are the same ({differing} differ)", differing == "0")
        if keep:
            for picture in (linux_grid, windows_grid):
                shutil.copy(picture, keep)
finally:
    # The prefix's server ends with the test, however it ends.
    subprocess.run([wine_run, "--kill"], env=dict(os.environ, WINEPREFIX=os.path.join(work, "wineprefix")),
                   capture_output=True)
    shutil.rmtree(work, ignore_errors=True)

check.finish(check.verdict("editor_desktop"))
