#!/bin/bash
# Makes data/screenshots/editor.png, the screenshot the metainfo shows: the real
# editor, at twice the size (as on a HiDPI screen), on a desktop of its own
# (tests/desktop/with_wm.sh), with level 1 of docs/sample.txt opened through
# its own menu and file dialog, as a user would, by xdotool. Needs a build of
# the editor and mptool, and Xvfb, openbox, xdotool and ImageMagick.
#   bash data/screenshots/make.sh [BUILD_DIR]
# Look at the picture before committing it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
editor=$build/bin/varlush-editor
mptool=$build/bin/mptool
out=$here/editor.png

if [ -z "${VARLUSH_SCREENSHOT_DESKTOP:-}" ]; then
    for tool in xdotool import convert; do
        command -v "$tool" >/dev/null || { echo "make.sh: $tool is missing (apt-get install xdotool imagemagick)" >&2; exit 1; }
    done
    [ -x "$editor" ] && [ -x "$mptool" ] || { echo "make.sh: build varlush-editor and mptool in $build first" >&2; exit 1; }
    VARLUSH_SCREENSHOT_DESKTOP=1 exec bash "$root/tests/desktop/with_wm.sh" bash "${BASH_SOURCE[0]}" "$build"
fi

# From here on, on the desktop of with_wm.sh, with settings of our own.
work=$(mktemp -d)
pid=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
word=screenshot
printf '%s\n' "$word" | "$editor" --set-access-word 2>/dev/null
"$mptool" pack "$root/docs/sample.txt" "$work/sample.mp"

# Waits up to 10 s for a visible window whose title matches $1; prints its id.
window() {
    local i id
    for ((i = 0; i < 100; i++)); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "make.sh: no window '$1' appeared" >&2
    return 1
}

QT_SCALE_FACTOR=2 "$editor" &
pid=$!
access=$(window '^Разрешение доступа')
xdotool windowactivate --sync "$access"
xdotool type --delay 40 "$word"
xdotool key Return
form=$(window '^Редактор карт')
xdotool windowactivate --sync "$form"
sleep 0.5
# «Карта» is the menu bar's first title; its second item is «Открыть».
xdotool mousemove --window "$form" 24 12 click 1
sleep 0.5
xdotool key Down Down Return
dialog=$(window '^Открыть$')
xdotool type --delay 10 "$work/sample.mp"
xdotool key Return
for ((i = 0; i < 100; i++)); do
    xdotool search --onlyvisible --name '^Открыть$' >/dev/null 2>&1 || break
    sleep 0.1
done
# The pointer off the window, so that nothing under it is lit.
xdotool mousemove 0 0
sleep 1
import -window "$form" "$work/shot.png"
# No time stamps in the file: the same picture gives the same bytes.
convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "$out"
echo "make.sh: wrote $out ($(identify -format '%wx%h' "$out"))"
