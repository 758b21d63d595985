#!/bin/bash
# Exercises mptool as a script would: exit codes, output formats, and that a
# refused pack leaves the map untouched.
set -u
mptool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() { # description, then a command that must succeed
    local what=$1; shift
    if ! "$@"; then echo "FAIL: $what"; failures=$((failures + 1)); fi
}

# Two levels: level 1 has 1..4 and a 9 in the first row, level 2 a -7 in the last cell.
printf 'level 1\n1 2 3 4 9 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n\nlevel 2\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 -7\n' > "$dir/two.txt"

"$mptool" pack "$dir/two.txt" "$dir/two.mp"; check "pack exits 0" test $? -eq 0
check "two levels are 336 bytes" test "$(stat -c %s "$dir/two.mp")" -eq 336
check "first code little-endian" test "$(od -An -tx1 -N4 "$dir/two.mp" | tr -d ' ')" = 01000000
check "last code is -7" test "$(od -An -tx1 -j332 -N4 "$dir/two.mp" | tr -d ' ')" = f9ffffff
check "info first line" test "$("$mptool" info "$dir/two.mp" | head -1)" = "levels 2"
check "info counts odd codes" grep -qx "codes outside 0..4 2" <("$mptool" info "$dir/two.mp")
check "dump reproduces the text" cmp -s <("$mptool" dump "$dir/two.mp") "$dir/two.txt"
"$mptool" dump "$dir/two.mp" | "$mptool" pack - "$dir/again.mp"
check "pack from stdin round-trips" cmp -s "$dir/two.mp" "$dir/again.mp"

# A refused text leaves the map as it was.
cp "$dir/two.mp" "$dir/before.mp"
printf 'level 1\n1 2 3\n' > "$dir/bad.txt"
err=$("$mptool" pack "$dir/bad.txt" "$dir/two.mp" 2>&1 >/dev/null); rc=$?
check "bad text exits 1" test $rc -eq 1
check "bad text names path and line" grep -q "^mptool: $dir/bad.txt: строка 2: " <<<"$err"
check "bad text leaves the map" cmp -s "$dir/two.mp" "$dir/before.mp"

err=$("$mptool" info "$dir/missing.mp" 2>&1); rc=$?
check "missing file exits 1" test $rc -eq 1
check "missing file message" test "$err" = "mptool: $dir/missing.mp: File not found"
head -c 100 /dev/zero > "$dir/short.mp"
"$mptool" dump "$dir/short.mp" >/dev/null 2>&1; check "short file refused" test $? -eq 1

for args in "" "info" "frob x" "pack onlyone" "info a b"; do
    # shellcheck disable=SC2086
    "$mptool" $args >/dev/null 2>&1; rc=$?
    check "usage for '$args' exits 2" test $rc -eq 2
done

[ "$failures" -eq 0 ] && echo "mptool: all checks passed"
exit $((failures > 0))
