#!/bin/bash
# Runs the Windows full-disk case of core_tests in a 16 KiB file system of its
# own, a tmpfs mounted for the run (so root only: exit 77, skipped, elsewhere).
#   win32_full_disk.sh EMULATOR core_tests.exe
set -u
emulator=$1 tests=$2
dir=$(mktemp -d)
if ! mount -t tmpfs -o size=16k,mode=0777 tmpfs "$dir" 2>/dev/null; then
    rmdir "$dir"
    echo "win32_full_disk: cannot mount a small tmpfs here (needs root); skipped"
    exit 77
fi
trap 'umount "$dir"; rmdir "$dir"' EXIT
# Wine shows the Unix root as drive Z:.
VARLUSH_FULL_FOLDER="Z:${dir//\//\\}" "$emulator" "$tests" --gtest_filter='Win32FullDisk.*'
