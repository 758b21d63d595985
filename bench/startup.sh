#!/bin/bash
# Start-up time and peak memory of the editor beside a bare Qt program,
# measured alternately in one run: bash bench/startup.sh BUILD_DIR [RUNS]
# Needs GNU time for the peak memory (bash scripts/bootstrap installs it).
set -euo pipefail
build=${1:-build}
runs=${2:-30}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export XDG_CONFIG_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT

measure() { # program -> "microseconds kilobytes"
    local start end rss
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$XDG_CONFIG_HOME/rss" "$1" >/dev/null 2>&1
    end=$(date +%s%N)
    rss=$(tail -1 "$XDG_CONFIG_HOME/rss")
    echo "$(( (end - start) / 1000 )) $rss"
}

declare -a editor_t bare_t editor_m bare_m
"$build/bench/startup_editor" >/dev/null 2>&1; "$build/bench/startup_bare" >/dev/null 2>&1 # warm the caches
for ((i = 0; i < runs; i++)); do
    read -r t m < <(measure "$build/bench/startup_editor"); editor_t+=("$t"); editor_m+=("$m")
    read -r t m < <(measure "$build/bench/startup_bare"); bare_t+=("$t"); bare_m+=("$m")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
et=$(median "${editor_t[@]}"); bt=$(median "${bare_t[@]}")
em=$(median "${editor_m[@]}"); bm=$(median "${bare_m[@]}")
printf 'runs %d, platform %s\n' "$runs" "$QT_QPA_PLATFORM"
awk -v et="$et" -v bt="$bt" -v em="$em" -v bm="$bm" 'BEGIN {
    printf "editor  %6.1f ms  %6d KiB peak\n", et / 1000, em
    printf "bare    %6.1f ms  %6d KiB peak\n", bt / 1000, bm
    printf "ratio   %6.2f x time  %5.2f x memory\n", et / bt, em / bm
}'
