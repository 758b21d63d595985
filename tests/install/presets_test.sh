#!/bin/bash
# CMakePresets.json is valid for the CMake in use, has a workflow preset for
# every mode of scripts/bootstrap (`build` for run and build, `windows-cross`
# for windows-test), and offers none of the Debian presets while
# VARLUSH_BUILD_DIR is unset: they would build into a folder literally named
# "$env{VARLUSH_BUILD_DIR}".
#   bash tests/install/presets_test.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
cd "$1" || exit 1

listed=$(VARLUSH_BUILD_DIR=/nonexistent/build cmake --workflow --list-presets 2>&1)
check "cmake reads the presets ($(head -1 <<<"$listed"))" grep -q 'Available workflow presets' <<<"$listed"
modes=$(sed -n 's/^case "$mode" in \(.*\)) ;; \*).*/\1/p' scripts/bootstrap | tr '|' ' ')
check "bootstrap's modes are known (${modes:-none})" test -n "$modes"
for mode in $modes; do
    case $mode in run) preset=build ;; windows-test) preset=windows-cross ;; *) preset=$mode ;; esac
    check "a workflow preset for bootstrap $mode ($preset)" grep -q "^  \"$preset\"" <<<"$listed"
    check "bootstrap $mode runs it" grep -qE "cmake --workflow --preset (\"?\\\$mode\"?|$preset)\$" scripts/bootstrap
done
unset VARLUSH_BUILD_DIR
check "without VARLUSH_BUILD_DIR no Debian configure preset is offered" \
    sh -c "! cmake --list-presets 2>&1 | grep -q '\"test\"'"
check "and one asked for is refused" sh -c "cmake --preset test 2>&1 | grep -q 'disabled preset'"

finish presets_test
