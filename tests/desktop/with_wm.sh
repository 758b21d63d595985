#!/bin/bash
# Runs a command on a desktop of its own: a virtual X server (Xvfb) with the
# openbox window manager, so that windows get real frames, focus and input.
#   tests/desktop/with_wm.sh COMMAND [ARG...]
# The command runs with DISPLAY set and QT_QPA_PLATFORM=xcb; its exit code is
# passed on. The server and the window manager are stopped however the command
# ends (also when this script is interrupted or killed with TERM).
# WITH_WM_DISPLAYS lists the display numbers to try (default 91 to 95); the
# first free one is used. WITH_WM_SCREEN sets the screen (default 1280x1024x24).
# Exits with 77 (what CTest counts as skipped) when Xvfb or openbox is missing.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: with_wm.sh COMMAND [ARG...]" >&2
    exit 2
fi
for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with_wm.sh: $tool is missing (apt-get install xvfb openbox x11-utils)" >&2
        exit 77
    fi
done

displays=${WITH_WM_DISPLAYS:-91 92 93 94 95}
screen=${WITH_WM_SCREEN:-1280x1024x24}
log=$(mktemp -d "${TMPDIR:-/tmp}/with_wm.XXXXXX")
xvfb_pid='' wm_pid='' cmd_pid=''

stop() {
    local pid
    for pid in "$cmd_pid" "$wm_pid" "$xvfb_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    for pid in "$cmd_pid" "$wm_pid" "$xvfb_pid"; do
        [ -n "$pid" ] && wait "$pid" 2>/dev/null
    done
    rm -rf "$log"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Waits up to $2 tenths of a second for command $1 (a string) to succeed
# while process $3 lives.
wait_for() {
    local i
    for ((i = 0; i < $2; i++)); do
        eval "$1" >/dev/null 2>&1 && return 0
        kill -0 "$3" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

display=''
for n in $displays; do
    # A lock file or socket means the number is taken (or was left behind).
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -noreset >"$log/xvfb" 2>&1 &
    xvfb_pid=$!
    # Ours once the lock names our server (a server that lost the race for the
    # number ends at once) and it answers.
    if wait_for "[ \"\$(tr -d ' ' </tmp/.X$n-lock)\" = $xvfb_pid ] && xprop -display :$n -root" 100 "$xvfb_pid"; then
        display=":$n"
        break
    fi
    # Lost the race for this number, or the server failed: try the next one.
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=''
done
if [ -z "$display" ]; then
    echo "with_wm.sh: no free display among $displays" >&2
    cat "$log/xvfb" >&2 2>/dev/null
    exit 2
fi

# The window manager takes part in no session of the caller's.
env -u SESSION_MANAGER DISPLAY="$display" openbox --sm-disable >"$log/wm" 2>&1 &
wm_pid=$!
# Ready once it announces itself on the root window as the EWMH manager.
if ! wait_for "xprop -display $display -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 100 "$wm_pid"; then
    echo "with_wm.sh: openbox did not start on $display" >&2
    cat "$log/wm" >&2
    exit 2
fi

exec 3<&0
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$@" <&3 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=''
exit "$status"
