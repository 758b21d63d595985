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
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

harness_usage "$@"
for tool in Xvfb openbox xprop; do
    harness_need "$tool" "xvfb openbox x11-utils"
done

screen=${WITH_WM_SCREEN:-1280x1024x24}
harness_begin
log=$scratch

# Xvfb writes the number it took to descriptor 3 once it takes connections;
# with -displayfd it decides by the socket, which the kernel gives to one
# server only, and never looks at a lock file (a dead server's lock is no
# hindrance, a live server's socket is).
harness_start "$log/xvfb" Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$log/display"
harness_ready '[ -s "$log/display" ]' "Xvfb did not start on a display of its own" "$log/xvfb"
display=":$(tr -d '[:space:]' <"$log/display")"
harness_ready "xprop -display $display -root" "Xvfb did not start on a display of its own" "$log/xvfb"

# The window manager takes part in no session of the caller's.
harness_start "$log/wm" env -u SESSION_MANAGER DISPLAY="$display" openbox --sm-disable
# Ready once it announces itself on the root window as the EWMH manager.
harness_ready "xprop -display $display -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" \
    "openbox did not start on $display" "$log/wm"

export DISPLAY=$display QT_QPA_PLATFORM=xcb
harness_run "$@"
