#!/bin/bash
# Exercises mptool as a script would: exit codes, output formats, and that a
# refused pack leaves the map untouched.
set -u
mptool=$1
pictures=${2:-render} # "norender" when mptool is built without Qt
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

# PNG width and height, from the IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

if [ "$pictures" = render ]; then
    unset DISPLAY WAYLAND_DISPLAY # render needs no display
    "$mptool" render "$dir/two.mp" -o "$dir/sheet.png"; check "render sheet exits 0" test $? -eq 0
    check "sheet is a PNG" test "$(od -An -tx1 -N8 "$dir/sheet.png" | tr -d ' ')" = 89504e470d0a1a0a
    check "two levels side by side" test "$(png_size "$dir/sheet.png")" = 748x356
    "$mptool" render --scale 2 -o "$dir/l2.png" "$dir/two.mp" --level 2; check "render level exits 0" test $? -eq 0
    check "level 2 at scale 2" test "$(png_size "$dir/l2.png")" = 700x600
    "$mptool" render "$dir/two.mp" -o "$dir/l1.png" --level 1 --scale 0.5
    check "level 1 at scale 0.5" test "$(png_size "$dir/l1.png")" = 175x150

    cp "$dir/l2.png" "$dir/keep.png"
    err=$("$mptool" render "$dir/two.mp" -o "$dir/l2.png" --level 3 2>&1); rc=$?
    check "missing level exits 1" test $rc -eq 1
    check "missing level message" test "$err" = "mptool: $dir/two.mp: нет уровня 3 (уровней в карте: 2)"
    check "missing level leaves the picture" cmp -s "$dir/l2.png" "$dir/keep.png"
    err=$("$mptool" render "$dir/short.mp" -o "$dir/l2.png" 2>&1); rc=$?
    check "short map exits 1" test $rc -eq 1
    check "short map named" grep -q "^mptool: $dir/short.mp: " <<<"$err"
    err=$("$mptool" render "$dir/two.mp" -o "$dir/no/such/folder.png" 2>&1); rc=$?
    check "unwritable picture exits 1" test $rc -eq 1
    check "unwritable picture named" grep -q "^mptool: $dir/no/such/folder.png: " <<<"$err"
    check "render writes nothing else" test "$(ls "$dir" | grep -c '\.tmp$')" -eq 0
    for args in "render" "render $dir/two.mp" "render -o $dir/x.png" "render $dir/two.mp -o" \
                "render $dir/two.mp -o $dir/x.png --level 0" "render $dir/two.mp -o $dir/x.png --level x" \
                "render $dir/two.mp -o $dir/x.png --scale 0.1" "render $dir/two.mp -o $dir/x.png --scale 5" \
                "render $dir/two.mp -o $dir/x.png --scale nan" "render $dir/two.mp $dir/two.mp -o $dir/x.png" \
                "render $dir/two.mp -o $dir/x.png --frob"; do
        # shellcheck disable=SC2086
        "$mptool" $args >/dev/null 2>&1; rc=$?
        check "usage for '$args' exits 2" test $rc -eq 2
    done
    check "refused renders write nothing" test ! -e "$dir/x.png"
else
    err=$("$mptool" render "$dir/two.mp" -o "$dir/x.png" 2>&1); rc=$?
    check "render without Qt exits 1" test $rc -eq 1
    check "render without Qt says so" grep -q "без Qt" <<<"$err"
fi

for args in "" "info" "frob x" "pack onlyone" "info a b"; do
    # shellcheck disable=SC2086
    "$mptool" $args >/dev/null 2>&1; rc=$?
    check "usage for '$args' exits 2" test $rc -eq 2
done

[ "$failures" -eq 0 ] && echo "mptool: all checks passed"
exit $((failures > 0))
