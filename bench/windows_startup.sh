#!/bin/bash
# Start-up of the Windows editor to its access dialog's first frame beside a
# bare window of the dialog's size, both linked with the same static Qt, under
# Wine on a private Xvfb with openbox (tests/desktop/with_wm.sh). The programs
# run alternately in one run; the medians count.
#   bash bench/windows_startup.sh BUILD-WINDOWS [RUNS]     (default 20)
# Two measures of each run:
#   to frame   - the harness's own (bench/FirstFrame.h): from the moment this
#                script starts Wine on it to its first frame, on the clock
#                Windows and Linux share under Wine;
#   whole run  - the same start to the end of the process, Wine's tear-down
#                included.
# Wine's server runs throughout, as on a machine where Windows is up.
set -euo pipefail
build=$(cd "${1:?usage: windows_startup.sh BUILD-WINDOWS [RUNS]}" && pwd)
runs=${2:-20}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Qt's static build puts the programs at the top of the build folder.
editor=$build/startup_editor.exe
bare=$build/startup_bare.exe
for program in "$editor" "$bare"; do
    [ -f "$program" ] || { echo "windows_startup.sh: $program is missing (cmake --build $build --target startup_editor startup_bare)" >&2; exit 2; }
done

if [ -z "${VARLUSH_IN_WM:-}" ]; then
    VARLUSH_IN_WM=1 exec bash "$root/tests/desktop/with_wm.sh" bash "$0" "$build" "$runs"
fi

work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix
"$root/scripts/wine-run" --start "$build" >/dev/null 2>&1
trap '"$root/scripts/wine-run" --stop "$build" >/dev/null 2>&1; rm -rf "$work"' EXIT
# The access dialog of a program that has no word yet; one run first, not
# counted, for what Wine does once for a prefix.
"$root/scripts/wine-run" "$editor" >/dev/null 2>&1 || true
"$root/scripts/wine-run" "$bare" >/dev/null 2>&1 || true

run() { # program, file of results
    local start end line
    start=$(date +%s%N)
    line=$(RUNSTAT_START_NS=$start "$root/scripts/wine-run" "$1" 2>/dev/null | grep '^frame ' | head -n1) || true
    end=$(date +%s%N)
    [ -n "$line" ] || { echo "windows_startup.sh: $1 showed no frame" >&2; exit 1; }
    set -- "$2" $line
    echo "$3 $(((end - ${start}) / 1000)) $4 $5" >>"$1"
}
for ((i = 0; i < runs; i++)); do
    run "$editor" "$work/editor"
    run "$bare" "$work/bare"
done

median() { # file, column
    cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
printf '%-28s %12s %12s %12s %10s\n' "median of $runs runs" "to frame ms" "whole ms" "CPU ms" "peak MiB"
for name in editor bare; do
    printf '%-28s %12.1f %12.1f %12.1f %10.1f\n' "$name" \
        "$(median "$work/$name" 1)e-3" "$(median "$work/$name" 2)e-3" "$(median "$work/$name" 3)e-3" \
        "$(median "$work/$name" 4)e-3"
done
awk -v e="$(median "$work/editor" 1)" -v b="$(median "$work/bare" 1)" \
    'BEGIN { printf "editor / bare, to frame: %.2f\n", e / b }'
awk -v e="$(median "$work/editor" 2)" -v b="$(median "$work/bare" 2)" \
    'BEGIN { printf "editor / bare, whole run: %.2f\n", e / b }'
