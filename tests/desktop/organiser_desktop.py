#!/usr/bin/env python3
"""A level designer's session with the organiser "Уровни", by the keyboard,
on a real desktop (run under with_wm.sh): levels 10-12 of a 99-level map moved
after level 40, copied into a second map in another editor, one of them
mirrored and the steps undone and redone, and the level with two player
figures found by the checks. What the editors hold is read from their
recovery records while the maps are unsaved, and from the saved files with
`mptool dump` at the end.

    python3 tests/desktop/organiser_desktop.py EDITOR MPTOOL
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support"))
import desktop  # noqa: E402
from desktop import activate, keys, type_text, wait_window  # noqa: E402

desktop.need("organiser_desktop", [("xdotool", "xdotool"), ("xwininfo", "x11-utils")])
editor_program, mptool = sys.argv[1], sys.argv[2]
check = desktop.Checks()
WORD = "Лабиринт"
CELLS = 42
EDITOR = "Редактор карт для Варлуша"


def level_codes(n):
    """Level n: the player in the top left corner, n in big crates along the
    top rows, so that no level equals another as it stands, mirrored or
    turned (mirrored or turned, the player leaves the corner)."""
    codes = [0] * CELLS
    codes[0] = 4
    for bit in range(7):
        if n >> bit & 1:
            codes[7 + bit] = 1
    codes[21 + n % 7] = 3
    return codes


def mirrored(codes):
    return [codes[row * 7 + 6 - column] for row in range(6) for column in range(7)]


def write_map(path, levels):
    with open(path, "wb") as f:
        for codes in levels:
            f.write(struct.pack("<42i", *codes))


def read_map(path):
    data = open(path, "rb").read()
    return [list(struct.unpack_from("<42i", data, i)) for i in range(0, len(data), CELLS * 4)]


def record(state):
    """(level on screen, levels) of the one recovery record in `state`, or None."""
    folder = os.path.join(state, "Varlush")
    names = [n for n in os.listdir(folder) if n.endswith(".rec")] if os.path.isdir(folder) else []
    if len(names) != 1:
        return None
    text = open(os.path.join(folder, names[0]), encoding="utf-8", errors="replace").read()
    level = re.search(r"^level (\d+)$", text, re.M)
    rows = [line for line in text.splitlines() if re.fullmatch(r"-?\d+( -?\d+){41}", line)]
    if not level:
        return None
    return int(level.group(1)), [[int(c) for c in row.split()] for row in rows]


def wait_record(state, wanted, seconds=10):
    """Waits until the record satisfies `wanted`; the last record read."""
    deadline = time.monotonic() + seconds
    seen = None
    while time.monotonic() < deadline:
        seen = record(state)
        if seen is not None and wanted(seen):
            return seen
        time.sleep(0.2)
    return seen


def press(*names, pause=0.08):
    for name in names:
        keys(name)
        time.sleep(pause)


def new_window(title, before, seconds):
    """A window named `title` that is not one of `before`, once it shows."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        fresh = [w for w in desktop.window_ids(title) if w not in before]
        if fresh:
            return fresh[-1]
        time.sleep(0.1)
    return None


def start_editor(map_path, env):
    editors_before = set(desktop.window_ids(EDITOR))
    organisers_before = set(desktop.window_ids("^Уровни$"))
    program = subprocess.Popen([editor_program, map_path], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    dialog = wait_window("Разрешение доступа", 60)
    check(f"{os.path.basename(map_path)}: the access dialog appears", dialog is not None)
    editor = None
    # Typed again if the first keys came before the dialog took them (a
    # loaded machine).
    for _ in range(3):
        if dialog is None or editor is not None:
            break
        activate(dialog)
        time.sleep(1.0)
        type_text(WORD, 40)
        keys("Return")
        editor = new_window(EDITOR, editors_before, 20)
    if not check(f"{os.path.basename(map_path)}: the word opens the editor", editor is not None):
        shot("no-editor")
        raise SystemExit(check.finish(check.verdict("organiser_desktop")))
    activate(editor)
    time.sleep(0.5)
    keys("F4")
    organiser = new_window("^Уровни$", organisers_before, 20)
    if not check(f"{os.path.basename(map_path)}: F4 opens the organiser", organiser is not None):
        raise SystemExit(check.finish(check.verdict("organiser_desktop")))
    activate(organiser)
    time.sleep(0.5)
    return program, editor, organiser


def save(editor):
    """Карта > Сохранить in `editor` (a map that has its file): a click on
    "Карта", the first menu at the client area's top left corner (xwininfo's
    corner; xdotool's adds the frame's offset once more)."""
    activate(editor)
    time.sleep(0.3)
    out = subprocess.run(["xwininfo", "-id", editor], capture_output=True, text=True).stdout
    corner = {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in out.splitlines())}
    x, y = int(corner["Absolute upper-left X"]), int(corner["Absolute upper-left Y"])
    desktop.xdotool("mousemove", "--sync", str(x + 20), str(y + 8))
    desktop.xdotool("click", "1")
    time.sleep(0.4)
    press("Down", "Down", "Down", "Return")


def shot(name):
    if keep:
        subprocess.run(["import", "-window", "root", os.path.join(keep, name + ".png")], check=False)


keep = os.environ.get("ORGANISER_SHOTS")
work = tempfile.mkdtemp(prefix="organiser-desktop-")
programs = []
try:
    first = [level_codes(n) for n in range(1, 100)]
    first[76][41] = 4  # level 77: a second player
    second = [level_codes(n) for n in range(200, 203)]
    a, b = os.path.join(work, "a.mp"), os.path.join(work, "b.mp")
    write_map(a, first)
    write_map(b, second)
    base = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
    subprocess.run([editor_program, "--set-access-word"], input=WORD + "\n", text=True, env=base, check=True,
                   capture_output=True)
    env_a = dict(base, XDG_STATE_HOME=os.path.join(work, "state-a"))
    env_b = dict(base, XDG_STATE_HOME=os.path.join(work, "state-b"))

    # Editor A: levels 10-12 moved after level 40, by the keyboard.
    program_a, editor_a, organiser_a = start_editor(a, env_a)
    programs.append(program_a)
    press(*["Right"] * 9, "shift+Right", "shift+Right")
    press(*["ctrl+Down"] * 28, pause=0.12)
    moved = first[:9] + first[12:40] + first[9:12] + first[40:]
    seen = wait_record(env_a["XDG_STATE_HOME"], lambda r: r[1] == moved)
    check("levels 10-12 now stand after level 40", seen is not None and seen[1] == moved,
          None if seen is None else [i + 1 for i, codes in enumerate(seen[1]) if codes != moved[i]][:6])
    shot("1-moved")
    # The moved levels stay selected: copied.
    press("ctrl+c")

    # The checks find level 77, and going there shows it in the editor.
    press("F7")
    time.sleep(0.5)
    shot("2-checks")
    press("Down", "Return")
    seen = wait_record(env_a["XDG_STATE_HOME"], lambda r: r[0] == 77)
    check("the checks take the editor to level 77, the one with two players", seen is not None and seen[0] == 77,
          None if seen is None else seen[0])

    # The map saved.
    save(editor_a)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and read_map(a) != moved:
        time.sleep(0.2)
    check("Save writes the moved levels", read_map(a) == moved)

    # Editor B: pasted after its last level.
    program_b, editor_b, organiser_b = start_editor(b, env_b)
    programs.append(program_b)
    press("End", "ctrl+v")
    pasted = second + first[9:12]
    seen = wait_record(env_b["XDG_STATE_HOME"], lambda r: r[1] == pasted)
    check("the copied levels are pasted into the other editor's map as levels 4-6",
          seen is not None and seen[1] == pasted, None if seen is None else len(seen[1]))

    # Level 4 mirrored, the mirror undone and redone, the paste undone and redone.
    press("End", "Left", "Left", "ctrl+h")
    with_mirror = second + [mirrored(first[9])] + first[10:12]
    seen = wait_record(env_b["XDG_STATE_HOME"], lambda r: r[1] == with_mirror)
    check("Ctrl+H mirrors level 4 alone", seen is not None and seen[1] == with_mirror)
    shot("3-mirrored")
    press("ctrl+z")
    seen = wait_record(env_b["XDG_STATE_HOME"], lambda r: r[1] == pasted)
    check("Ctrl+Z takes the mirror back", seen is not None and seen[1] == pasted)
    press("ctrl+z")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and record(env_b["XDG_STATE_HOME"]) is not None:
        time.sleep(0.2)
    check("Ctrl+Z again takes the paste back: the map is its file's, no record left",
          record(env_b["XDG_STATE_HOME"]) is None)
    press("ctrl+y")
    seen = wait_record(env_b["XDG_STATE_HOME"], lambda r: r[1] == pasted)
    check("Ctrl+Y pastes again", seen is not None and seen[1] == pasted)
    save(editor_b)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and read_map(b) != pasted:
        time.sleep(0.2)
    check("Save writes the pasted levels", read_map(b) == pasted)

    # mptool dump says the same: B's levels 4-6 are A's levels 38-40.
    def dumped(path):
        text = subprocess.run([mptool, "dump", path], capture_output=True, text=True, check=True).stdout
        return [block.split("\n", 1)[1].strip() for block in re.split(r"(?m)^(?=level )", text) if block.startswith("level")]

    dump_a, dump_b = dumped(a), dumped(b)
    check("mptool dump: levels 4-6 of the second map are levels 38-40 of the first",
          len(dump_b) == 6 and len(dump_a) == 99 and dump_b[3:6] == dump_a[37:40])
finally:
    for program in programs:
        if program.poll() is None:
            program.kill()
            program.wait()
    shutil.rmtree(work, ignore_errors=True)

check.finish(check.verdict("organiser_desktop"))
