#!/bin/bash
# Every test has a label of its kind and one of its layer (docs/HACKING.md),
# so that `ctest -L fast` and the others leave none out.
#   bash tests/style/labels_test.sh CTEST BUILD_DIR
set -u
ctest=$1
build=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
for labels in 'fast|slow|desktop|install|windows' 'core|drawing|app|tools|install|desktop|fuzz|windows|style'; do
    listed=$("$ctest" --test-dir "$build" -N -LE "^($labels)\$") || { echo "FAIL: ctest -N"; exit 1; }
    missing=$(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$listed")
    if [ -n "$missing" ]; then
        failed "tests without a label of ${labels//|/, }:"
        sed 's/^/  /' <<<"$missing"
    fi
done
all=$("$ctest" --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
[ "$failures" -eq 0 ] || exit 1
echo "labels: all ${all:-?} tests have a kind and a layer"
