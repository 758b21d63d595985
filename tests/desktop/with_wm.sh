#!/bin/bash
# Runs a command on a desktop of its own: a virtual X server (Xvfb) with the
# openbox window manager, so that windows get real frames, focus and input.
#   tests/desktop/with_wm.sh COMMAND [ARG...]
# The command runs with DISPLAY set and QT_QPA_PLATFORM=xcb; its exit code is
# passed on. The server and the window manager are stopped however the command
# ends (also when this script is interrupted or killed with TERM).
# The X server takes a free display number itself (Xvfb -displayfd): it binds
# the first number whose socket no live server holds, so numbers that other
# servers use, and the lock files and sockets that dead ones left behind, are
# no obstacle, and harnesses started at the same moment never share a display.
# WITH_WM_SCREEN sets the screen (default 1280x1024x24).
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

screen=${WITH_WM_SCREEN:-1280x1024x24}
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_begin with_wm
log=$scratch

# Xvfb writes the number it took to descriptor 3 once it takes connections;
# with -displayfd it decides by the socket, which the kernel gives to one
# server only, and never looks at a lock file (a dead server's lock is no
# hindrance, a live server's socket is).
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$log/display" >"$log/xvfb" 2>&1 &
xvfb_pid=$!
harness_own "$xvfb_pid"
display=''
if wait_for '[ -s "$log/display" ]' 100 "$xvfb_pid"; then
    display=":$(tr -d '[:space:]' <"$log/display")"
    wait_for "xprop -display $display -root" 100 "$xvfb_pid" || display=''
fi
if [ -z "$display" ]; then
    echo "with_wm.sh: Xvfb did not start on a display of its own" >&2
    cat "$log/xvfb" >&2 2>/dev/null
    exit 2
fi

# The window manager takes part in no session of the caller's.
env -u SESSION_MANAGER DISPLAY="$display" openbox --sm-disable >"$log/wm" 2>&1 &
wm_pid=$!
harness_own "$wm_pid"
# Ready once it announces itself on the root window as the EWMH manager.
if ! wait_for "xprop -display $display -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 100 "$wm_pid"; then
    echo "with_wm.sh: openbox did not start on $display" >&2
    cat "$log/wm" >&2
    exit 2
fi

export DISPLAY=$display QT_QPA_PLATFORM=xcb
harness_run "$@"
