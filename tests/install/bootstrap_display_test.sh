#!/bin/bash
# `bootstrap run` where no display answers says so itself, in one line with
# what to do, at once: before it installs or builds anything. Covers the X
# server asked through xdpyinfo and, with xdpyinfo out of reach, through the
# socket.
#   bash tests/install/bootstrap_display_test.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi; }

# A display number that nothing serves here.
for n in 87 86 85 84 83; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
# What bootstrap needs before its display check, and no xdpyinfo.
mkdir "$work/bin"
for tool in bash dirname perl timeout id; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done

no_display() {
    local what=$1 start=$SECONDS status
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VARLUSH_BUILD_DIR="$work/build" XDG_RUNTIME_DIR="$work" "$@" \
        bash "$source/scripts/bootstrap" run >"$work/out" 2>"$work/err" </dev/null
    status=$?
    check "$what: exit status 1 (got $status)" test $status -eq 1
    check "$what: one line on standard error ($(head -c 300 "$work/err"))" test "$(wc -l <"$work/err")" -eq 1
    check "$what: it names both variables and what to do" \
        grep -q 'DISPLAY nor WAYLAND_DISPLAY.*desktop session.*bootstrap build' "$work/err"
    check "$what: nothing on standard output" test ! -s "$work/out"
    check "$what: nothing built" test ! -e "$work/build"
    check "$what: at once ($((SECONDS - start)) s)" test $((SECONDS - start)) -le 6
}

no_display "no display set"
no_display "an X display nobody serves" DISPLAY=":$n"
no_display "an X display nobody serves, without xdpyinfo" DISPLAY=":$n" PATH="$work/bin"
no_display "a TCP display that refuses, without xdpyinfo" DISPLAY="127.0.0.1:$n" PATH="$work/bin"
no_display "a Wayland socket that is not there" WAYLAND_DISPLAY=wayland-87 PATH="$work/bin"

[ "$failures" -eq 0 ] && echo "bootstrap_display_test: all checks passed"
exit $((failures > 0))
