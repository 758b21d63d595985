#!/bin/bash
# Runs each libFuzzer target for SECONDS (default 60) from the seed corpus and
# the kept regressions, and fails on any crash, leak, hang or broken
# requirement. The fuzz build must exist (bash scripts/bootstrap fuzz makes it).
#   bash tests/fuzz/run.sh FUZZ_BUILD_DIR [SECONDS]
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$build/fuzz-work
mkdir -p "$work"
status=0
for target in mapfile maptext; do
    corpus=$work/corpus-$target   # grows from run to run; the tree's seeds stay as they are
    artifacts=$work/artifacts-$target
    mkdir -p "$corpus" "$artifacts"
    log=$work/$target.log
    # Map files run up to 100 levels and a little more; texts of a few levels are enough,
    # and room for a line just past the longest one the text parser keeps (4096 bytes).
    case $target in mapfile) max_len=17000 ;; maptext) max_len=6000 ;; esac
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=$max_len -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$here/corpus/$target" "$here/regressions/$target" >"$log" 2>&1
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    final=$(grep -E '^#[0-9]+' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$final")
    features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$final")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$final")
    echo "fuzz_$target: ${seconds}s, ${runs:-?} runs (${per_second:-?}/s), coverage ${cov:-?} edges, ${features:-?} features, corpus ${corp:-?}"
    if [ $rc -ne 0 ]; then
        status=1
        echo "fuzz_$target FAILED (exit $rc); the end of its log:"
        tail -40 "$log"
        for crash in "$artifacts"/*; do
            [ -f "$crash" ] || continue
            echo "input kept: $crash ($(stat -c %s "$crash") bytes); copy it to tests/fuzz/regressions/$target/ once mended"
            od -An -tx1 "$crash" | head -8
        done
    fi
done
exit $status
