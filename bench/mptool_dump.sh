#!/bin/bash
# `mptool dump` of a 99-level map beside its floors, alternately in one run:
# the least C++ program that prints the codes (bench/dump_floor.cpp) and od;
# with OLD_MPTOOL (an mptool built from an earlier commit), that one's dump
# too.
#   bash bench/mptool_dump.sh BUILD_DIR [RUNS] [OLD_MPTOOL]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-40}
old=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/sample_map.sh" "$build/bin/mptool" 99 "$work/map.mp"
commands=(-- "$build/bench/dump_floor" "$work/map.mp"
          -- "$build/bin/mptool" dump "$work/map.mp"
          -- od -An -v -td4 -w28 "$work/map.mp")
[ -n "$old" ] && commands+=(-- "$old" dump "$work/map.mp")
"$build/bench/bench_runs" "$runs" "${commands[@]}"
