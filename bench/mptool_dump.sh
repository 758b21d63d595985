#!/bin/bash
# `mptool dump` of a 99-level map beside its floors, alternately in one run:
# the least C++ program that prints the codes (bench/dump_floor.cpp) and od.
#   bash bench/mptool_dump.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-40}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/sample_map.sh" "$build/tools/mptool/mptool" 99 "$work/map.mp"
"$build/bench/bench_runs" "$runs" \
    -- "$build/bench/dump_floor" "$work/map.mp" \
    -- "$build/tools/mptool/mptool" dump "$work/map.mp" \
    -- od -An -v -td4 -w28 "$work/map.mp"
