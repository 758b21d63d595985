#!/bin/bash
# `bootstrap run` where no display answers says so itself, in one line with
# what to do, at once: before it installs or builds anything. Covers the X
# server asked through xdpyinfo and, with xdpyinfo out of reach, through the
# socket.
#   bash tests/install/bootstrap_display_test.sh SOURCE_DIR
set -u
source=$1
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# A display number that nothing serves here.
for n in 87 86 85 84 83; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
# What bootstrap needs before its display check, and no xdpyinfo.
mkdir "$dir/bin"
for tool in bash dirname perl timeout id; do
    ln -s "$(command -v "$tool")" "$dir/bin/$tool"
done

no_display() {
    local what=$1 start=$SECONDS status
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VARLUSH_BUILD_DIR="$dir/build" XDG_RUNTIME_DIR="$dir" "$@" \
        bash "$source/scripts/bootstrap" run >"$dir/out" 2>"$dir/err" </dev/null
    status=$?
    check "$what: exit status 1 (got $status)" test $status -eq 1
    check "$what: one line on standard error ($(head -c 300 "$dir/err"))" test "$(wc -l <"$dir/err")" -eq 1
    check "$what: it names both variables and what to do" \
        grep -q 'DISPLAY nor WAYLAND_DISPLAY.*desktop session.*bootstrap build' "$dir/err"
    check "$what: nothing on standard output" test ! -s "$dir/out"
    check "$what: nothing built" test ! -e "$dir/build"
    check "$what: at once ($((SECONDS - start)) s)" test $((SECONDS - start)) -le 6
}

no_display "no display set"
no_display "an X display nobody serves" DISPLAY=":$n"
no_display "an X display nobody serves, without xdpyinfo" DISPLAY=":$n" PATH="$dir/bin"
no_display "a TCP display that refuses, without xdpyinfo" DISPLAY="127.0.0.1:$n" PATH="$dir/bin"
no_display "a Wayland socket that is not there" WAYLAND_DISPLAY=wayland-87 PATH="$dir/bin"

finish bootstrap_display_test
