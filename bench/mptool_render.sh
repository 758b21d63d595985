#!/bin/bash
# `mptool render` of a 99-level and a 9-level map at scale 4, alternately in
# one run: its time and that its peak memory does not grow with the levels;
# with OLD_MPTOOL (an mptool built from an earlier commit), that one's
# 99-level render too, as the first line the others are compared with.
#   bash bench/mptool_render.sh BUILD_DIR [RUNS] [OLD_MPTOOL]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
old=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mptool=$build/bin/mptool
bash "$here/sample_map.sh" "$mptool" 99 "$work/99.mp"
bash "$here/sample_map.sh" "$mptool" 9 "$work/9.mp"
commands=()
[ -n "$old" ] && commands+=(-- "$old" render "$work/99.mp" --scale 4 -o "$work/old99.png")
commands+=(-- "$mptool" render "$work/99.mp" --scale 4 -o "$work/new99.png"
           -- "$mptool" render "$work/9.mp" --scale 4 -o "$work/new9.png")
"$build/bench/bench_runs" "$runs" "${commands[@]}"
if [ -n "$old" ]; then
    printf '\nfile size: old %d bytes, new %d bytes (%s x)\n' "$(stat -c %s "$work/old99.png")" \
        "$(stat -c %s "$work/new99.png")" \
        "$(awk -v a="$(stat -c %s "$work/new99.png")" -v b="$(stat -c %s "$work/old99.png")" 'BEGIN { printf "%.2f", a / b }')"
fi
