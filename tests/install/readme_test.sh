#!/bin/bash
# The README's first commands, run as a newcomer runs them: on a copy of this
# tree (what is committed and what is not yet, but nothing git ignores) in a
# folder of its own, so that build/ there is the default the README assumes,
# with a home, settings and state of the test's own.
#   1. `bash scripts/bootstrap run`, as the README's first block has it, builds
#      the editor and mptool and shows the access dialog (screenshot taken);
#      its close box ends the program.
#   2. The README's second block: `bash scripts/bootstrap build`, then
#      `build/bin/varlush-editor --set-access-word` with a word on standard
#      input, then `bash scripts/bootstrap run`, whose dialog takes that word
#      and makes way for the editor; the editor's close box ends it.
#   3. Every path to a program under build/ that README.md, the manual pages,
#      docs/HACKING.md, data/screenshots/make.sh, scripts/ and bench/*.sh name
#      is there after the build, and none names the old build/app/ or
#      build/tools/.
# The commands are read from README.md itself, so the test follows its text.
# The desktop is Xvfb with openbox (tests/desktop/with_wm.sh), driven with
# xdotool and wmctrl. The README's `bash scripts/bootstrap test` is not run
# here: .ci/run runs it just before this.
#   bash tests/install/readme_test.sh
# README_TEST_KEEP=FOLDER keeps the screenshots and logs there. One line for
# each check, then "N passed, M failed"; exits with 1 on any failure, and
# with 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is missing (apt-get install xvfb xdotool; bash scripts/bootstrap test installs them)"
        exit 77
    fi
done

. "$source_dir/tests/support/checks.sh" # $dir, check, failed, is_png, png_size

report() { # the last line, and the verdict
    if [ "$failures" -ne 0 ] && [ -z "${README_TEST_KEEP:-}" ]; then
        echo "(README_TEST_KEEP=FOLDER keeps the screenshots and logs)"
    fi
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ] || exit 1
    exit 0
}

tree=$dir/tree # the copy
out=$dir/out   # screenshots and logs
mkdir -p "$tree" "$out"
wm_pid=''
app_pid=''

# Ends the program started from the README, with what it started (its own
# process group), if it still runs.
stop_app() {
    if [ -n "$app_pid" ]; then
        kill -TERM -- "-$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
        app_pid=''
    fi
}
cleanup() {
    set +e
    stop_app
    if [ -n "$wm_pid" ]; then
        kill -TERM "$wm_pid" 2>/dev/null
        wait "$wm_pid" 2>/dev/null
    fi
    if [ -n "${README_TEST_KEEP:-}" ]; then
        mkdir -p "$README_TEST_KEEP" && cp -a "$out"/. "$README_TEST_KEEP"/
    fi
}
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

tail_of() { # LOG: its last lines, indented, after a failure
    echo "    --- last lines of $(basename "$1") ---"
    tail -n 25 "$1" 2>/dev/null | sed 's/^/    /'
}

# ---------------------------------------------------------------- the copy

copy_tree() {
    (cd "$source_dir" && git ls-files -z -co --exclude-standard) |
        while IFS= read -r -d '' file; do
            # Tracked files deleted meanwhile are gone from the copy too.
            if [ -e "$source_dir/$file" ] || [ -L "$source_dir/$file" ]; then printf '%s\0' "$file"; fi
        done |
        tar -C "$source_dir" --null --no-recursion -T - -cf - | tar -C "$tree" -xf -
}
check "the tree is copied as it is now, committed or not, to $tree" copy_tree
check "the copy has the README and the bootstrap script" test -f "$tree/README.md" -a -f "$tree/scripts/bootstrap"
check "the copy has no build/ yet" test ! -e "$tree/build"
[ "$failures" -eq 0 ] || report

# A home, settings and state of the test's own; the build folder the README
# assumes; no session, bus or display of the caller's.
export HOME=$dir/home
export XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state XDG_DATA_HOME=$HOME/.local/share \
    XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=$dir/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$HOME" "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/no-bus
unset VARLUSH_BUILD_DIR SESSION_MANAGER WAYLAND_DISPLAY DISPLAY XAUTHORITY

# ---------------------------------------------------------------- the README

fence='```'
readme_block() { # N: the commands of the README's Nth sh block, one a line, without comments
    awk -v fence="$fence" -v n="$1" '
        $0 ~ "^" fence "sh[[:space:]]*$" { if (++seen == n) inside = 1; next }
        $0 ~ "^" fence { inside = 0; next }
        inside' "$tree/README.md" |
        sed -e 's/^[[:space:]]*#.*$//' -e 's/[[:space:]]#.*$//' -e 's/[[:space:]]*$//' -e 's/^[[:space:]]*//' |
        grep -v '^$' || true
}
first_block=$(readme_block 1)
second_block=$(readme_block 2)
line_of() { # BLOCK, PATTERN: the block's first line that matches
    grep -m 1 -E -- "$2" <<<"$1" || true
}
run_line=$(line_of "$first_block" '(^|[[:space:]/])bootstrap run$')
test_line=$(line_of "$first_block" '(^|[[:space:]/])bootstrap test$')
build_line=$(line_of "$second_block" '(^|[[:space:]/])bootstrap build$')
word_line=$(line_of "$second_block" '[[:space:]]--set-access-word$')
run_again_line=$(line_of "$second_block" '(^|[[:space:]/])bootstrap run$')
check "README's first sh block starts the editor: '$run_line'" test -n "$run_line"
check "README's first sh block runs the tests: '$test_line'" test -n "$test_line"
check "README's second sh block builds: '$build_line'" test -n "$build_line"
check "README's second sh block sets the access word: '$word_line'" test -n "$word_line"
check "README's second sh block then starts the editor: '$run_again_line'" test -n "$run_again_line"
if [ -z "$run_line" ] || [ -z "$build_line" ] || [ -z "$word_line" ] || [ -z "$run_again_line" ]; then
    echo "    the README's first two sh blocks, as read:"
    printf '%s\n--\n%s\n' "$first_block" "$second_block" | sed 's/^/    /'
    report
fi

# Where the README says the word is kept (~ is the home).
word_file=$(grep -o -m 1 '~/[^`[:space:]]*\.conf' "$tree/README.md" | head -n 1 || true)
check "README names the file the word is kept in: '$word_file'" test -n "$word_file"
word_file=$HOME/${word_file#\~/}

# The windows' titles, from the forms that set them.
ui_title() { # FORM: its window title, as a regular expression for xdotool
    sed -n 's:.*<property name="windowTitle"><string>\(.*\)</string></property>.*:\1:p' "$1" | head -n 1 |
        sed -e 's/[[:space:]]*$//' -e 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&amp;/\&/g' \
            -e 's/[][\.*^$+?(){}|]/\\&/g' -e 's/^/^/'
}
dialog_title=$(ui_title "$tree/app/shell/Unit3.ui")
editor_title=$(ui_title "$tree/app/editor/Unit1.ui")
question_title='^Информация\.\.\.$' # the save question (QuestionBox)
check "the access dialog's title is read from its form: '$dialog_title'" test -n "${dialog_title#^}"
check "the editor's title is read from its form: '$editor_title'" test -n "${editor_title#^}"

# ---------------------------------------------------------------- the desktop

have() { command -v "$1" >/dev/null 2>&1; }
for tool in openbox wmctrl xprop; do
    check "$tool is there (bash scripts/bootstrap test installs it)" have "$tool"
done
[ "$failures" -eq 0 ] || report

# The desktop runs until the test ends; its display is written to a file.
"$tree/tests/desktop/with_wm.sh" bash -c 'echo "$DISPLAY" >"$0.new" && mv "$0.new" "$0" && exec sleep 86400' \
    "$dir/display" </dev/null >"$out/with_wm.log" 2>&1 &
wm_pid=$!
for ((i = 0; i < 300; i++)); do
    [ -s "$dir/display" ] && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
done
check "Xvfb with openbox is up (tests/desktop/with_wm.sh)" test -s "$dir/display"
if [ ! -s "$dir/display" ]; then
    tail_of "$out/with_wm.log"
    report
fi
DISPLAY=$(cat "$dir/display")
export DISPLAY QT_QPA_PLATFORM=xcb
read -r screen_width screen_height < <(xdotool getdisplaygeometry || echo 0 0)

# Runs a line of the README in the copy, in the background and in a process
# group of its own (ended with the test): $app_pid.
start_line() { # LOG, LINE
    (cd "$tree" && exec setsid bash -c "$2") </dev/null >"$1" 2>&1 &
    app_pid=$!
}

# The id of the first visible window whose title matches, once there; fails
# when time runs out or (given) a process ends first.
wait_window() { # TITLE_REGEX SECONDS [PID]
    local deadline=$((SECONDS + $2)) id
    while [ $SECONDS -lt "$deadline" ]; do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        if [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null; then return 1; fi
        sleep 0.5
    done
    return 1
}
window_gone() { # TITLE_REGEX SECONDS
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt "$deadline" ]; do
        [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ] && return 0
        sleep 0.2
    done
    return 1
}

# Waits up to SECONDS for $app_pid to end: its exit status in $app_status
# (none when it did not end).
app_status=''
wait_app() { # SECONDS
    local deadline=$((SECONDS + $1))
    app_status=''
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt "$deadline" ] || return 1
        sleep 0.2
    done
    app_status=0
    wait "$app_pid" || app_status=$?
    app_pid=''
}

# The screen, or a rectangle of it, through Xlib: a PNG of the whole screen
# (where ImageMagick's import is not installed), or the number of distinct
# colours in a rectangle (a window that is painted has more than one).
python=$(command -v /usr/bin/python3 python3 | head -n 1 || true)
screen_grab() { # png FILE | colours X Y WIDTH HEIGHT
    "$python" - "$@" <<'EOF'
import ctypes, ctypes.util, struct, sys, zlib

class XImage(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("width", "height", "xoffset", "format")] + \
               [("data", ctypes.c_void_p)] + \
               [(name, ctypes.c_int) for name in ("byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad",
                                                  "depth", "bytes_per_line", "bits_per_pixel")] + \
               [(name, ctypes.c_ulong) for name in ("red_mask", "green_mask", "blue_mask")]

x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
if sys.argv[1] == "png":
    left, top, width, height = 0, 0, x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)
else:
    left, top, width, height = (int(v) for v in sys.argv[2:6])
image = x.XGetImage(display, x.XDefaultRootWindow(display), left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
if not image:
    sys.exit("XGetImage failed")
i = image.contents
if (i.bits_per_pixel, i.byte_order, i.red_mask, i.green_mask, i.blue_mask) != (32, 0, 0xFF0000, 0xFF00, 0xFF):
    sys.exit("unexpected pixel format")
data = ctypes.string_at(i.data, i.bytes_per_line * height)
rows = []
for y in range(height):
    bgrx = data[y * i.bytes_per_line:y * i.bytes_per_line + width * 4]
    rgb = bytearray(width * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
    rows.append(bytes(rgb))
if sys.argv[1] == "colours":
    print(len({row[k:k + 3] for row in rows for k in range(0, len(row), 3)}))
    sys.exit(0)

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

with open(sys.argv[2], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows))) + chunk(b"IEND", b""))
EOF
}
screenshot() { # FILE: the whole screen, as the README's `import -window root` takes it
    if have import; then
        import -window root "$1"
    else
        screen_grab png "$1"
    fi
}
# Whether a window is on the screen whole, and painted.
shown() { # WINDOW
    local x y width height
    eval "$(xdotool getwindowgeometry --shell "$1")"
    x=$X y=$Y width=$WIDTH height=$HEIGHT
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + width)) -le "$screen_width" ] &&
        [ $((y + height)) -le "$screen_height" ] && [ "$(screen_grab colours "$x" "$y" "$width" "$height")" -gt 1 ]
}
is_screenshot() { # FILE: a PNG as large as the screen
    is_png "$1" && [ "$(png_size "$1")" = "${screen_width}x$screen_height" ]
}

# --------------------------------------- first block: bootstrap run, on a bare copy

started=$SECONDS
start_line "$out/run-1.log" "$run_line"
dialog=$(wait_window "$dialog_title" 900 "$app_pid" || true)
check "'$run_line' builds and shows the access dialog ($((SECONDS - started)) s)" test -n "$dialog"
if [ -z "$dialog" ]; then
    tail_of "$out/run-1.log"
    report
fi
sleep 1 # its first frame
screenshot "$out/access-dialog.png" || true
check "the screenshot access-dialog.png is the whole screen" is_screenshot "$out/access-dialog.png"
check "the access dialog is on the screen, painted" shown "$dialog"
for program in bin/varlush-editor bin/mptool; do
    check "the build made build/$program" test -x "$tree/build/$program"
done
wmctrl -i -c "$dialog" || true
wait_app 30 || true
check "the access dialog's close box ends the program, with status 0 (status ${app_status:-none})" \
    test "$app_status" = 0
if [ "$app_status" != 0 ]; then
    tail_of "$out/run-1.log"
    stop_app
fi
check "no access word is stored yet" eval "! grep -qs '^\[AccessWord\]' \"\$word_file\""

# --------------------------------------- second block: build, set the word, run

started=$SECONDS
status=0
(cd "$tree" && timeout 900 bash -c "$build_line") </dev/null >"$out/build.log" 2>&1 || status=$?
check "'$build_line' ends with status 0 ($((SECONDS - started)) s; status $status)" test $status -eq 0
if [ $status -ne 0 ]; then tail_of "$out/build.log"; fi
check "... and starts nothing" window_gone "$dialog_title" 2

word=Kl4dovka
status=0
(cd "$tree" && printf '%s\n' "$word" | timeout 120 bash -c "$word_line") >"$out/set-word.log" 2>&1 || status=$?
check "'printf '$word\\n' | $word_line' ends with status 0 (status $status)" test $status -eq 0
if [ $status -ne 0 ]; then tail_of "$out/set-word.log"; fi
check "the word is kept in $word_file" test -f "$word_file"
check "... as an access word entry" grep -qs '^\[AccessWord\]' "$word_file"
check "... hashed: the word itself is not in it" eval "test -f \"\$word_file\" && ! grep -q \"\$word\" \"\$word_file\""
mode=$(stat -c %a "$word_file" 2>/dev/null || echo 777)
check "... readable by its owner only (mode $mode)" test $((8#$mode & 8#077)) -eq 0

started=$SECONDS
# The dialog of the README's second run takes the word, the editor shows, and
# its close box ends the program. Returns at the first step that fails.
enter_with_word() {
    local dialog editor question asked='no save question' i
    start_line "$out/run-2.log" "$run_again_line"
    dialog=$(wait_window "$dialog_title" 300 "$app_pid" || true)
    check "'$run_again_line' shows the access dialog again ($((SECONDS - started)) s)" test -n "$dialog"
    [ -n "$dialog" ] || return 1
    sleep 1
    xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
    xdotool type --delay 30 "$word" || true
    xdotool key Return || true
    editor=$(wait_window "$editor_title" 60 "$app_pid" || true)
    local instead=''
    if [ -z "$editor" ] && [ -n "$(xdotool search --onlyvisible --name 'Информация' 2>/dev/null || true)" ]; then
        instead=' (a message box is up instead: no-editor.png)'
    fi
    check "the dialog takes the word, and the editor shows$instead" test -n "$editor"
    if [ -z "$editor" ]; then
        screenshot "$out/no-editor.png" || true
        return 1
    fi
    sleep 1
    screenshot "$out/editor.png" || true
    check "the screenshot editor.png is the whole screen" is_screenshot "$out/editor.png"
    check "the editor is on the screen, painted" shown "$editor"
    check "the access dialog is gone" window_gone "$dialog_title" 5

    # The editor asks whether to save the map whenever it closes; No, the
    # second button, ends it without saving.
    wmctrl -i -c "$editor" || true
    for ((i = 0; i < 100; i++)); do
        kill -0 "$app_pid" 2>/dev/null || break
        question=$(xdotool search --onlyvisible --name "$question_title" 2>/dev/null | head -n 1 || true)
        if [ -n "$question" ]; then
            asked='the save question answered No'
            sleep 0.3
            xdotool windowactivate --sync "$question" >/dev/null 2>&1 || true
            xdotool key Tab space || true # from Yes to No
            break
        fi
        sleep 0.1
    done
    wait_app 30 || true
    check "the editor's close box ends the program, with status 0 ($asked; status ${app_status:-none})" \
        test "$app_status" = 0
    [ "$app_status" = 0 ]
}
if ! enter_with_word; then
    tail_of "$out/run-2.log"
    stop_app # what is left of it, before the documents are read
fi

# ---------------------------------------- the program paths the documents name

programs='varlush-editor|mptool|mptool-preview|mptool-render'
documents=(README.md docs/HACKING.md data/screenshots/make.sh)
while IFS= read -r -d '' file; do documents+=("${file#"$tree"/}"); done < <(
    find "$tree/man" "$tree/scripts" -type f -print0 | sort -z
    find "$tree/bench" -maxdepth 1 -name '*.sh' -type f -print0 | sort -z)

# FILE: the paths under a build folder it names (build/, build-deb/, $build/),
# one a line; in roff, \- is a plain - and font changes (\fB, \f(CW, \f[R])
# and \& are left out.
build_paths() {
    sed -e 's/\\-/-/g' -e 's/\\f[A-Z1-9]//g; s/\\f([A-Z][A-Z]//g; s/\\f\[[^]]*\]//g; s/\\&//g' "$tree/$1" |
        grep -oE '(^|[^A-Za-z0-9_])build[-a-z]*/[^][[:space:]"'"'"'`()<>{},;:|&*!?=]*' |
        sed -E 's/^[^b]//; s/[.]+$//' || true
}
declare -A named_by=()
old=() # what names the old places of the programs, build/app/ and build/tools/
for file in "${documents[@]}"; do
    [ -f "$tree/$file" ] || { failed "$file is there to be read"; continue; }
    while IFS= read -r path; do
        if [[ $path =~ ^build[-a-z]*/(app|tools)/ && " ${old[*]} " != *" $file: $path "* ]]; then
            old+=("$file: $path")
        fi
        base=${path%/}
        base=${base##*/}
        if [[ $path =~ ^build[-a-z]*/(bin|libexec)/ ]] || [[ $base =~ ^($programs)$ && $path == */* ]]; then
            [[ " ${named_by[$path]:-} " == *" $file "* ]] || named_by[$path]+=" $file"
        fi
    done < <(build_paths "$file")
done
word_program=${word_line%% *}
check "the scan finds the README's own $word_program" test -n "${named_by[$word_program]:-}"
for path in $(printf '%s\n' "${!named_by[@]}" | sort); do
    check "$path (named in${named_by[$path]}) is there as build/${path#*/}" test -e "$tree/build/${path#*/}"
done
listed=''
if [ ${#old[@]} -ne 0 ]; then listed=$(printf ', %s' "${old[@]}") && listed=":${listed#,}"; fi
check "none names the old places build/app/ or build/tools/$listed" test ${#old[@]} -eq 0

report
