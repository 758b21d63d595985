#!/bin/bash
# Exercises mptool as a script would: exit codes, output formats, and that a
# refused pack leaves the map untouched.
set -u
mptool=$1
pictures=${2:-render} # "norender" when mptool is built without Qt
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
say_passes= # only what fails: the checks are many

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

if [ "$pictures" = render ]; then
    unset DISPLAY WAYLAND_DISPLAY # render needs no display
    "$mptool" render "$dir/two.mp" -o "$dir/sheet.png"; check "render sheet exits 0" test $? -eq 0
    check "sheet is a PNG" is_png "$dir/sheet.png"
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

# --- pick, join, diff ---
# five.mp: level N begins with the code N, so each level is known by its first code.
for n in 1 2 3 4 5; do
    printf 'level %d\n%d 0 0 0 0 0 %d\n' "$n" "$n" $((n * 10))
    for _ in 1 2 3 4 5; do printf '0 0 0 0 0 0 0\n'; done
done > "$dir/five.txt"
"$mptool" pack "$dir/five.txt" "$dir/five.mp" || { echo "FAIL: cannot pack five.mp"; exit 1; }
for n in $(seq 99); do printf 'level %d\n' "$n"; for _ in 1 2 3 4 5 6; do printf '0 0 0 0 0 0 0\n'; done; done > "$dir/full.txt"
"$mptool" pack "$dir/full.txt" "$dir/full.mp" || { echo "FAIL: cannot pack full.mp"; exit 1; }
level_bytes() { dd if="$1" bs=168 skip=$(($2 - 1)) count=1 status=none; } # the bytes of level $2
picked() { for l in "$@"; do level_bytes "$dir/five.mp" "$l"; done; }

# list, then the levels of five.mp it picks
while read -r list want; do
    rm -f "$dir/p.mp"
    "$mptool" pick "$dir/five.mp" "$list" -o "$dir/p.mp"; rc=$?
    check "pick $list: exit 0 (got $rc)" test $rc -eq 0
    # shellcheck disable=SC2086
    check "pick $list: levels $want, byte for byte" cmp -s "$dir/p.mp" <(picked $want)
done <<'LISTS'
3,1,2 3 1 2
5-3 5 4 3
2-4 2 3 4
4- 4 5
2,2,2 2 2 2
1-,5 1 2 3 4 5 5
LISTS
"$mptool" pick -o "$dir/p.mp" "$dir/five.mp" 4; check "pick: -o before the operands" cmp -s "$dir/p.mp" <(picked 4)

"$mptool" join "$dir/two.mp" "$dir/five.mp" "$dir/two.mp" -o "$dir/j.mp"; rc=$?
check "join: exit 0" test $rc -eq 0
check "join: the maps one after another" cmp -s "$dir/j.mp" <(cat "$dir/two.mp" "$dir/five.mp" "$dir/two.mp")
check "join: nine levels" test "$("$mptool" info "$dir/j.mp" | head -1)" = "levels 9"
"$mptool" join "$dir/five.mp" -o "$dir/j1.mp"; check "join of one map copies it" cmp -s "$dir/j1.mp" "$dir/five.mp"

# Refusals: a message naming the file, exit 1 (2 for wrong usage, and for any
# trouble of diff), and the old output kept.
printf 'old' > "$dir/old.mp"
# exit status | the first line of the message, after "mptool: " | the arguments
while IFS='|' read -r want_rc message args; do
    # shellcheck disable=SC2086
    err=$("$mptool" $args 2>&1 >/dev/null); rc=$?
    check "'$args': exit $want_rc (got $rc)" test $rc -eq "$want_rc"
    check "'$args': says '$message'" test "$(head -1 <<<"$err")" = "mptool: $message"
    check "'$args': old output kept" test "$(cat "$dir/old.mp")" = old
done <<REFUSALS
1|$dir/five.mp: нет уровня 6 (уровней в карте: 5)|pick $dir/five.mp 1,6 -o $dir/old.mp
1|$dir/five.mp: нет уровня 6 (уровней в карте: 5)|pick $dir/five.mp 6- -o $dir/old.mp
1|$dir/old.mp: уровней в карте было бы 100, а их может быть не больше 99|pick $dir/full.mp 1-,1 -o $dir/old.mp
1|$dir/old.mp: уровней в карте было бы 101, а их может быть не больше 99|join $dir/full.mp $dir/two.mp -o $dir/old.mp
1|$dir/old.mp: уровней в карте было бы 198, а их может быть не больше 99|join $dir/full.mp $dir/full.mp -o $dir/old.mp
1|$dir/missing.mp: File not found|join $dir/two.mp $dir/missing.mp -o $dir/old.mp
1|$dir/short.mp: Файл не является картой: он короче одного уровня (168 байт)|pick $dir/short.mp 1 -o $dir/old.mp
1|$dir: это папка, а не карта|pick $dir 1 -o $dir/old.mp
1|$dir: это папка, а не карта|join $dir/two.mp $dir -o $dir/old.mp
2|«x» — не номер уровня и не диапазон вроде 5-9|pick $dir/five.mp 1,x -o $dir/old.mp
2|уровня 0 не бывает: уровни считаются с 1|pick $dir/five.mp 0-2 -o $dir/old.mp
2|уровня «100» не бывает: в карте не больше 99 уровней|pick $dir/five.mp 100 -o $dir/old.mp
2|в списке уровней «1,,2» пропущен номер|pick $dir/five.mp 1,,2 -o $dir/old.mp
2|не указано, куда записать результат: -o ФАЙЛ|pick $dir/five.mp 1
2|не указано, куда записать результат: -o ФАЙЛ|join $dir/five.mp
2|не хватает аргументов|join -o $dir/old.mp
2|не хватает аргументов|pick $dir/five.mp -o $dir/old.mp
2|лишний аргумент «2»|pick $dir/five.mp 1 2 -o $dir/old.mp
2|«-o» указан дважды|pick $dir/five.mp 1 -o $dir/old.mp -o $dir/old.mp
2|неизвестный параметр «--level»|pick $dir/five.mp 1 -o $dir/old.mp --level 2
2|$dir/missing.mp: File not found|diff $dir/two.mp $dir/missing.mp
2|$dir/short.mp: Файл не является картой: он короче одного уровня (168 байт)|diff $dir/short.mp $dir/two.mp
2|не хватает аргументов|diff $dir/two.mp
2|лишний аргумент «$dir/two.mp»|diff $dir/two.mp $dir/two.mp $dir/two.mp
REFUSALS
check "refusals leave no temporary files" test "$(ls -A "$dir" | grep -c '^\.')" -eq 0

# diff: nothing and 0 for the same maps; the differences and 1 otherwise.
out=$("$mptool" diff "$dir/five.mp" "$dir/five.mp"); rc=$?
check "diff of a map with itself: exit 0" test $rc -eq 0
check "diff of a map with itself: says nothing" test -z "$out"
cp "$dir/five.mp" "$dir/copy.mp"
out=$("$mptool" diff "$dir/five.mp" "$dir/copy.mp"); rc=$?
check "diff of a copy: exit 0, nothing said" test $rc -eq 0 -a -z "$out"
sed -e '/^level 4/{n;s/^4 /-1 /}' "$dir/five.txt" | "$mptool" pack - "$dir/changed.mp"
out=$("$mptool" diff "$dir/five.mp" "$dir/changed.mp"); rc=$?
check "diff of a changed cell: exit 1 (got $rc)" test $rc -eq 1
check "diff of a changed cell: level, row, column, old → new" \
    test "$out" = 'уровень 4, ряд 1, столбец 1: 4 → -1'
sed -e '/^level 2/{n;n;s/^0 0 0/0 3 0/}' -e '/^level 3/{n;s/ 30$/ 7/}' "$dir/five.txt" | "$mptool" pack - "$dir/changed.mp"
"$mptool" pick "$dir/changed.mp" 1-4 -o "$dir/four.mp"
out=$("$mptool" diff "$dir/five.mp" "$dir/four.mp"); rc=$?
check "diff with a level less: exit 1" test $rc -eq 1
check "diff with a level less: the cells and the level" test "$out" = "$(printf '%s\n' \
    'уровень 2, ряд 2, столбец 2: 0 → 3' \
    'уровень 3, ряд 1, столбец 7: 30 → 7' \
    "уровень 5: только в первой карте ($dir/five.mp)")"
out=$("$mptool" diff "$dir/two.mp" "$dir/j.mp"); rc=$?
check "diff with levels more: exit 1" test $rc -eq 1
check "diff with levels more: a range" test "$out" = "уровни 3-9: только во второй карте ($dir/j.mp)"

# What is no file is called what it is, by every command that reads a map
# and by pack, which reads a text, not by the system's error for it (a folder
# one may not open, a socket no device stands behind). FIFOs and devices are
# read as streams.
socket_made=no
if command -v python3 >/dev/null &&
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/socket.mp"; then
    socket_made=yes
    ln -s "$dir/socket.mp" "$dir/socket-link.mp"
fi
# what | its name | what a command reading a map says | what pack says
while IFS='|' read -r what name map_said text_said; do
    if [[ $what == *socket* ]] && [ $socket_made = no ]; then echo "SKIP: $what (no python3 to make a socket)"; continue; fi
    for how in "info $name" "dump $name" "diff $name $dir/two.mp" "diff $dir/two.mp $name" \
               "pick $name 1 -o $dir/old.mp" "join $dir/two.mp $name -o $dir/old.mp" "pack $name $dir/old.mp"; do
        want_rc=1 said=$map_said
        [[ $how == diff* ]] && want_rc=2
        [[ $how == pack* ]] && said=$text_said
        # shellcheck disable=SC2086
        err=$("$mptool" $how 2>&1 >/dev/null); rc=$?
        check "$what, '$how': exit $want_rc (got $rc)" test $rc -eq $want_rc
        check "$what, '$how': says what it is ($err)" test "$err" = "mptool: $name: $said"
    done
    check "$what: the old output kept" test "$(cat "$dir/old.mp")" = old
done <<KINDS
a folder|$dir|это папка, а не карта|это папка, а не текст
a socket|$dir/socket.mp|Это сокет, а не файл карты|это сокет, а не текст
a link to a socket|$dir/socket-link.mp|Это сокет, а не файл карты|это сокет, а не текст
KINDS
err=$("$mptool" info - 2>&1 <"$dir"); rc=$?
check "a folder as standard input: exit 1 (got $rc)" test $rc -eq 1
check "a folder as standard input: says so ($err)" test "$err" = "mptool: стандартный ввод: это папка, а не карта"

# An empty list of levels is a list, not a file name.
err=$("$mptool" pick "$dir/five.mp" "" -o "$dir/old.mp" 2>&1); rc=$?
check "an empty list: exit 2 (got $rc)" test $rc -eq 2
check "an empty list: called a list ($err)" test "$(head -1 <<<"$err")" = "mptool: список уровней пуст"
err=$("$mptool" pick "" 1 -o "$dir/old.mp" 2>&1); rc=$?
check "an empty map name is still an empty file name ($err)" test "$(head -1 <<<"$err")" = "mptool: пустое имя файла"

# A count agrees with its noun in the messages about a text.
while IFS='|' read -r text message; do
    err=$(printf "$text" | "$mptool" pack - "$dir/counted.mp" 2>&1); rc=$?
    check "'$message': exit 1 (got $rc)" test $rc -eq 1
    check "'$message' ($err)" test "$err" = "mptool: стандартный ввод: $message"
done <<'COUNTS'
level 1\n0\n|строка 2: в ряду 1 код вместо 7
level 1\n0 0 0\n|строка 2: в ряду 3 кода вместо 7
level 1\n0 0 0 0 0 0 0\n|строка 3: в уровне 1 (начат в строке 1) 1 ряд вместо 6
level 1\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n|строка 4: в уровне 1 (начат в строке 1) 2 ряда вместо 6
COUNTS

for args in "" "info" "frob x" "pack onlyone" "info a b"; do
    # shellcheck disable=SC2086
    "$mptool" $args >/dev/null 2>&1; rc=$?
    check "usage for '$args' exits 2" test $rc -eq 2
done

finish mptool
