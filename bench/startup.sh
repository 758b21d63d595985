#!/bin/bash
# Start-up of the editor to its access dialog beside a bare Qt program that
# shows one empty window of the dialog's size: wall time, processor time and
# peak memory; the programs run alternately in one run, and the medians count.
#   bash bench/startup.sh BUILD_DIR [RUNS] [OTHER]
# Measures on the offscreen platform and under X (xcb, on a private Xvfb
# server). With QT_QPA_PLATFORM set, only on that platform; xcb then uses the
# display in DISPLAY when there is one (for instance under
# tests/desktop/with_wm.sh, with a window manager).
#
# Each harness ends its event loop as soon as its window's first frame is out
# (bench/FirstFrame.h). Two measures come out of each run:
#   whole run  - runstat's: from the start to the end of the process, tear-down
#                included (Qt's tear-down of a program that drew no text reads
#                the font configuration, several ms, to release it);
#   to frame   - the harness's own, at its first frame.
# Besides the bare window, two more programs run:
#   text       - the bare window with one line of text (what any text costs);
#   ready      - the editor again, going on to build the editor window and
#                About as the program does right after the dialog's first
#                frame; its "to frame" figures are taken once they are built;
#   other      - with OTHER, the startup_editor of another build (say, of an
#                earlier commit), to compare the two in one run.
set -euo pipefail
build=${1:-build}
runs=${2:-40}
runstat=$build/bench/runstat
editor=$build/bench/startup_editor
bare=$build/bench/startup_bare
text=$build/bench/startup_text
other=${3:-}
for program in "$runstat" "$editor" "$bare" "$text" ${other:+"$other"}; do
    if [ ! -x "$program" ]; then
        echo "startup.sh: $program is missing" \
            "(cmake --build $build --target runstat startup_editor startup_bare startup_text)" >&2
        exit 2
    fi
done

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
xvfb_pid=''
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Starts a private Xvfb; it takes the first free display number itself.
start_xvfb() {
    if ! command -v Xvfb >/dev/null; then
        echo "startup.sh: Xvfb is missing (apt-get install xvfb); xcb skipped" >&2
        return 1
    fi
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for ((i = 0; i < 100; i++)); do
        if [ -s "$work/display" ]; then
            export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
            return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "startup.sh: Xvfb did not start; xcb skipped" >&2
    cat "$work/xvfb.log" >&2
    return 1
}

# One run of a program. Appends to $1.whole runstat's figures, and to $1.frame
# the harness's line labelled $2 ("frame" or "ready").
run() {
    local log=$1 label=$2 out
    shift 2
    if ! out=$("$runstat" "$@" </dev/null 2>/dev/null); then
        echo "startup.sh: $* failed" >&2
        exit 1
    fi
    awk -v label="$label" '$1 == label {print $2, $3, $4}' <<<"$out" >>"$log.frame"
    tail -n 1 <<<"$out" >>"$log.whole"
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# The medians of the three columns of log $1: "wall_us cpu_us peak_kib".
medians() { echo "$(cut -d' ' -f1 "$1" | median) $(cut -d' ' -f2 "$1" | median) $(cut -d' ' -f3 "$1" | median)"; }

line() { # name "wall cpu peak" -> a row of the table
    awk -v name="$1" -v f="$2" 'BEGIN {
        split(f, a, " ")
        printf "%-7s %8.1f ms %8.1f ms %8d KiB\n", name, a[1] / 1000, a[2] / 1000, a[3]
    }'
}
ratio() { # name "wall cpu peak" "wall cpu peak" -> their ratios
    awk -v name="$1" -v f="$2" -v g="$3" 'BEGIN {
        split(f, a, " "); split(g, b, " ")
        printf "%-7s %8.2f x  %8.2f x  %8.2f x\n", name, a[1] / b[1], a[2] / b[2], a[3] / b[3]
    }'
}

measure() { # platform
    export QT_QPA_PLATFORM=$1
    local p=$work/$1
    rm -f "$p".*
    # Warm the caches.
    run "$p.warm" frame "$editor"; run "$p.warm" frame "$bare"; run "$p.warm" frame "$text"
    for ((i = 0; i < runs; i++)); do
        run "$p.editor" frame "$editor"
        run "$p.bare" frame "$bare"
        run "$p.text" frame "$text"
        run "$p.ready" ready "$editor" --ready
        if [ -n "$other" ]; then run "$p.other" frame "$other"; fi
    done
    local ef bf tf rf of ew bw tw ow
    ef=$(medians "$p.editor.frame"); bf=$(medians "$p.bare.frame"); tf=$(medians "$p.text.frame")
    rf=$(medians "$p.ready.frame")
    ew=$(medians "$p.editor.whole"); bw=$(medians "$p.bare.whole"); tw=$(medians "$p.text.whole")
    printf 'runs %d, platform %s%s; medians\n' "$runs" "$1" "$([ "$1" = xcb ] && echo ", display $DISPLAY" || true)"
    echo 'whole run       wall          cpu       peak memory'
    line editor "$ew"
    line bare "$bw"
    line text "$tw"
    if [ -n "$other" ]; then ow=$(medians "$p.other.whole"); line other "$ow"; fi
    ratio ratio "$ew" "$bw"
    ratio /text "$ew" "$tw"
    if [ -n "$other" ]; then ratio other "$ow" "$bw"; fi
    echo 'to frame        wall          cpu       peak memory'
    line editor "$ef"
    line bare "$bf"
    line text "$tf"
    line ready "$rf"
    if [ -n "$other" ]; then of=$(medians "$p.other.frame"); line other "$of"; fi
    ratio ratio "$ef" "$bf"
    ratio /text "$ef" "$tf"
    ratio ready "$rf" "$bf"
    if [ -n "$other" ]; then ratio other "$of" "$bf"; fi
    echo
}

if [ -n "${QT_QPA_PLATFORM:-}" ]; then
    platforms=$QT_QPA_PLATFORM
else
    platforms='offscreen xcb'
fi
for platform in $platforms; do
    if [ "$platform" = xcb ] && [ -z "${DISPLAY:-}" ]; then
        start_xvfb || continue
    fi
    measure "$platform"
done
