#!/usr/bin/python3
"""The editor as a blind user hears it: the Orca screen reader from the
system's packages, in Russian, driven with real keys (xdotool), its speech
read from its debug log (the "SPEECH OUTPUT" lines, which Orca writes whether
or not a synthesizer answers).

    orca_speech.py EDITOR

Run on a desktop of its own with an accessibility stack of its own:
with_wm.sh with_atspi.sh python3 orca_speech.py EDITOR. The Russian locale is
compiled into the test's own folder (localedef, LOCPATH). Prints a line per
check and what Orca said, and exits with 1 if any check failed, with 77
(skipped) without orca, localedef or xdotool.
"""
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support"))
import desktop  # noqa: E402
from desktop import print_tail, stop, type_text, window_id  # noqa: E402

ORCA = "/usr/bin/orca"
desktop.need("orca_speech", [(ORCA, "orca"), ("localedef", "locales"), ("xdotool", "xdotool")])

editor = os.path.abspath(sys.argv[1])
check = desktop.Checks()
WORD = "Depot-yard"  # the access word of a fresh settings folder
key = functools.partial(desktop.keys, delay=150)  # keys 150 ms apart


work = tempfile.mkdtemp()
locales = os.path.join(work, "locale")
os.makedirs(locales)
made = subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", os.path.join(locales, "ru_RU.UTF-8")],
                      capture_output=True, text=True)
if not os.path.isdir(os.path.join(locales, "ru_RU.UTF-8")):
    print(f"orca_speech: localedef could not make ru_RU.UTF-8: {made.stderr.strip()}")
    sys.exit(77)

# Everything of the test's own: locale, settings, Orca's preferences; the
# settings backend in memory, so that no dconf is started.
env = dict(os.environ, LOCPATH=locales, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8", LANGUAGE="ru",
           XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"),
           XDG_STATE_HOME=os.path.join(work, "state"), XDG_CACHE_HOME=os.path.join(work, "cache"),
           GSETTINGS_BACKEND="memory")
# Speech Dispatcher of the test's own, on a socket of its own, with the
# system's configuration (espeak-ng); Orca's client finds it by the address.
if not shutil.which("speech-dispatcher"):
    print("orca_speech: speech-dispatcher is missing (apt-get install speech-dispatcher espeak-ng)")
    sys.exit(77)
# The machine has no sound card: espeak-ng speaks into libao's null device,
# which takes the sound as fast as it comes.
speechd_conf = os.path.join(work, "speech-dispatcher")
shutil.copytree("/etc/speech-dispatcher", speechd_conf)
with open(os.path.join(speechd_conf, "speechd.conf"), "a") as f:
    f.write('\nAudioOutputMethod "libao"\nDefaultModule espeak-ng\n')
with open(os.path.join(work, ".libao"), "w") as f:
    f.write("default_driver=null\n")
speechd_socket = os.path.join(work, "speechd.sock")
env["SPEECHD_ADDRESS"] = "unix_socket:" + speechd_socket
speechd = subprocess.Popen(["speech-dispatcher", "--run-single", "--timeout", "0", "--communication-method",
                            "unix_socket", "--socket-path", speechd_socket, "--pid-file",
                            os.path.join(work, "speechd.pid"), "--log-dir", work, "--config-dir", speechd_conf],
                           env=dict(env, HOME=work),
                           stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "speechd.err"), "w"))
for _ in range(100):
    if os.path.exists(speechd_socket) or speechd.poll() is not None:
        break
    time.sleep(0.1)
prefs = os.path.join(work, "orca")
os.makedirs(prefs)
log = os.path.join(work, "orca.log")
# Orca's own launcher, with three changes: it refuses to start while another
# Orca of the same user runs anywhere on the machine (tests run side by
# side, and as root); it names its process "orca", which would make another
# Orca refuse to start beside this one; and its log is written line by line.
launcher = ("import functools, runpy, sys\n"
            "sys.argv = ['orca', '--user-prefs', sys.argv[1], '--debug-file', sys.argv[2]]\n"
            f"scope = runpy.run_path({ORCA!r}, run_name='orca_launcher')['main'].__globals__\n"
            "scope['otherOrcas'] = lambda: []\n"
            "scope['setProcessName'] = lambda name: False\n"
            "scope['open'] = functools.partial(open, buffering=1)\n"
            "sys.exit(scope['main']())\n")
reader = subprocess.Popen(["/usr/bin/python3", "-c", launcher, prefs, log], env=env,
                          stdout=open(os.path.join(work, "orca.out"), "w"), stderr=subprocess.STDOUT)
program = None

SPEECH = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*?)' ?\{")


def spoken():
    """What Orca has said so far: (seconds of the day, text)."""
    said = []
    try:
        with open(log, errors="replace") as f:
            for line in f:
                m = SPEECH.match(line)
                if m:
                    said.append((int(m[1]) * 3600 + int(m[2]) * 60 + float(m[3]), m[4]))
    except FileNotFoundError:
        pass
    return said


def wait_said(since, want, seconds=5):
    """The first utterance after `since` (a count of utterances) for which
    `want` holds, waiting up to `seconds`; None when none came."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for when, text in spoken()[since:]:
            if want(text):
                return when, text
        time.sleep(0.1)
    return None


def press(names, want, seconds=5):
    """Presses keys and waits for an utterance for which `want` holds:
    (seconds from the key's echo to it, text, all said meanwhile)."""
    mark = len(spoken())
    key(*names)
    got = wait_said(mark, want, seconds)
    time.sleep(0.5)  # what follows it
    said = [t for _, t in spoken()[mark:]]
    if not got:
        return None, None, said
    echoes = [w for w, _ in spoken()[mark:] if w <= got[0]]
    return got[0] - echoes[0], got[1], said


def is_text(text):
    return lambda said: said.rstrip(".") == text


try:
    # Orca is ready once it says so in its log.
    def ready():
        try:
            with open(log, errors="replace") as f:
                return "Startup complete" in f.read()
        except FileNotFoundError:
            return False

    end = time.monotonic() + 30
    while not ready() and time.monotonic() < end and reader.poll() is None:
        time.sleep(0.2)
    if not ready():
        check("Orca starts", False, open(os.path.join(work, "orca.out"), errors="replace").read()[-2000:])
        sys.exit(1)
    program = subprocess.Popen([editor], env=env, cwd=work, stderr=open(os.path.join(work, "editor.err"), "w"))
    check("the access dialog's word box is spoken",
          wait_said(0, lambda t: t.startswith("Заветное слово"), 30), spoken())

    # The word: Orca hears each typed character as the mask the field draws.
    mark = len(spoken())
    type_text(WORD, 120)
    time.sleep(1.5)
    typed = [t for _, t in spoken()[mark:]]
    # (Orca may let an echo go when the next key comes first.)
    check("typing the word is heard as masks", "*" in typed, typed)
    check("never as its characters", not any(c in typed for c in set(WORD) - {"-"}) and
          not any(WORD.lower() in t.lower() for t in typed), typed)
    key("Return")
    check("the editor opens on 'Добавить'", wait_said(mark, lambda t: t.startswith("Добавить"), 15), spoken()[mark:])

    # The grid: Tab from "Добавить" past the other four buttons.
    delay, text, said = press(["Tab", "Tab", "Tab", "Tab", "Tab"], is_text("ряд 1, столбец 1"))
    check("Tab reaches the grid, on row 1, column 1", text, said)

    # Space and Enter: the new content, within a second, the focus staying.
    for keys, content in ((["space"], "большой ящик"), (["Return"], "четыре маленьких ящика")):
        delay, text, said = press(keys, is_text(content))
        if check(f"{keys[0]} on a cell says {content!r} within 1 s", text and delay < 1.0, (delay, said)):
            print(f"  ({delay:.2f} s after the key's echo)")
        check("and nothing of the cell's place", not any(t.startswith("ряд") for t in said), said)

    # A column move speaks one cell.
    delay, text, said = press(["Right"], is_text("ряд 1, столбец 2"))
    check("Right speaks the next cell", text and not any(re.match(r"ряд 1, столбец [13-7]", t) for t in said), said)

    # A row move speaks one cell too: the one moved to, its place and what it
    # holds (a fresh level is all floor), and nothing of the rest of its row.
    for keys, place in ((["Down"], "ряд 2, столбец 2"), (["Up"], "ряд 1, столбец 2")):
        delay, text, said = press(keys, is_text(place))
        places = [t.rstrip(".") for t in said if t.startswith("ряд")]
        check(f"{keys[0]} speaks the cell moved to and no other", text and places == [place], said)
        check("with what it holds", text and "пол" in [t.rstrip(".") for t in said[said.index(text) + 1:]], said)

    # Undo and redo say what changed and where.
    delay, text, said = press(["Left", "ctrl+z"], is_text("Отменено: ряд 1, столбец 1, большой ящик"))
    check("Ctrl+Z says what it undid", text, said)
    delay, text, said = press(["ctrl+y"], is_text("Повторено: ряд 1, столбец 1, четыре маленьких ящика"))
    check("Ctrl+Y says what it redid", text, said)

    # The level buttons, with the focus on them.
    delay, text, said = press(["Tab"], lambda t: t.startswith("Добавить"))
    delay, text, said = press(["space"], is_text("Уровень 2 из 2"))
    check("'Добавить' says the new level", text, said)
    delay, text, said = press(["Tab"], lambda t: t.startswith("Предыдущий уровень"))
    check("Tab goes on to '<'", text, said)
    delay, text, said = press(["space"], is_text("Уровень 1 из 2"))
    check("'<' says the level", text, said)
    delay, text, said = press(["space"], is_text("Уровень 2 из 2"))
    check("'<' on the first level goes round to the last", text, said)
    delay, text, said = press(["ctrl+z"], is_text("Отменено: Уровень 1 из 1"))
    check("undoing 'Добавить' says the level", text, said)
    delay, text, said = press(["space"], is_text("Других уровней нет"))
    check("'<' with one level says there is no other", text, said)
    delay, text, said = press(["Tab", "Tab", "space"], is_text("Единственный уровень не удаляется"))
    check("a refused 'Удалить' says why", text, said)

    # About, from the menu, and Escape closes it.
    key("alt")
    time.sleep(0.5)
    key("Right", "Return")
    time.sleep(0.5)
    key("Return")
    check("About opens", wait_said(0, lambda t: t.startswith("О программе"), 5) and window_id("^О программе"))
    key("Escape")
    time.sleep(1)
    check("Escape closes About", not window_id("^О программе"))

    # The focus comes back after a message box and a file dialog: back in
    # the grid, an arrow speaks a cell. Keys at a practised user's pace, 40
    # ms apart: "Новая", No, "Открыть", Escape. (Qt's own forwarding of keys
    # to the reader delivered some of them late to a window that had gone or
    # was blocked, and the focus seemed lost.)
    for _ in range(6):
        if press(["Tab"], lambda t: t.startswith("ряд"), 2)[1]:
            break
    # Each group of keys waits for the window it is meant for to be spoken
    # (on a loaded machine a box may take longer than a user would wait
    # before typing on), but within a group the keys come 40 ms apart.
    for attempt in range(1, 6):
        mark = len(spoken())
        desktop.keys("alt", "Return", "Return", delay=40)
        wait_said(mark, lambda t: t.startswith("Сохранить изменения"), 10)
        mark = len(spoken())
        desktop.keys("Tab", "space", delay=40)
        back = wait_said(mark, lambda t: t.startswith("Редактор карт для Варлуша"), 10)
        check(f"the editor is active again after the box ({attempt})", back, spoken()[mark:])
        mark = len(spoken())
        desktop.keys("alt", "Return", "Down", "Return", delay=40)
        opened = wait_said(mark, lambda t: t.startswith("Открыть"), 10)
        check(f"the open dialog is spoken ({attempt})", opened, spoken()[mark:])
        time.sleep(0.3)
        desktop.keys("Escape", delay=40)
        delay, text, said = press(["Down"], lambda t: t.startswith("ряд"))
        check(f"the focus is back in the grid after a box and a file dialog ({attempt})", text, said)
        key("Up")

    # The organiser: F4 opens it on the level on screen, each level is named
    # with its number and what it holds, and its commands are said.
    delay, text, said = press(["F4"], lambda t: t.startswith("Уровень 1"), 10)
    check("F4 opens the organiser on level 1, named with what it holds", text and window_id("^Уровни$"), said)
    delay, text, said = press(["ctrl+d"], lambda t: t.startswith("Добавлена копия"))
    check("Ctrl+D says the copy it added", text, said)
    delay, text, said = press(["ctrl+Up"], lambda t: "перенесён" in t)
    check("Ctrl+Up says where the level went", text, said)
    delay, text, said = press(["ctrl+z"], lambda t: t.startswith("Отменено"))
    check("Ctrl+Z in the organiser says what it undid", text, said)
finally:
    for process in (program, reader, speechd):
        if process:
            stop(process)
    print("Orca said:")
    for _, text in spoken():
        print("  " + text)
    if check.failed:
        print_tail(os.path.join(work, "editor.err"), "The editor's errors:")
    if not os.environ.get("ORCA_SPEECH_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(work)

check.finish(check.verdict("orca_speech"))
