#!/bin/bash
# mptool built for Windows, run through the emulator ($VARLUSH_EMULATOR, Wine):
# Cyrillic names on the command line, standard input and output in binary
# mode (dump and pack byte for byte, "\n" never "\r\n", ^Z no end of input),
# replacing an existing map, backslashes in names, and the messages.
#   mptool_windows_test.sh MPTOOL.exe
set -u
exe=$1
run() { ${VARLUSH_EMULATOR:-} "$exe" "$@"; }
# Standard error alone, its "\r\n" line ends (text mode, as on any Windows
# console) made "\n"; the exit code is mptool's.
errors_of() { run "$@" 2>&1 >/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
say_passes= # only what fails: the checks are many
cd "$dir" || exit 1

# Two levels whose codes include 10 ("\n"), 13 ("\r") and 26 (^Z): the bytes a
# text-mode stream would change or stop at.
python3 - <<'EOF'
import struct
codes = [10, 26, 13, 0, 1, 2, 3, 4, 9, -1, 0x0a0d1a0a, -2147483648]
with open("Карта №1.mp", "wb") as f:
    f.write(b"".join(struct.pack("<i", codes[i % len(codes)]) for i in range(84)))
EOF

run info "Карта №1.mp" > info.txt; check "info of a Cyrillic name exits 0" test $? -eq 0
check "info counts the levels" grep -qx "levels 2" info.txt
run dump "Карта №1.mp" > dump.txt; check "dump exits 0" test $? -eq 0
check "dump writes \\n, never \\r\\n" test "$(tr -cd '\r' < dump.txt | wc -c)" -eq 0
check "dump starts with level 1" test "$(head -1 dump.txt)" = "level 1"
check "dump holds the codes" grep -q "^10 26 13 0 1 2 3$" dump.txt

run pack - "Обратно.mp" < dump.txt; check "pack from standard input exits 0" test $? -eq 0
check "dump and pack round trip byte for byte" cmp -s "Карта №1.mp" "Обратно.mp"
run pack dump.txt "Из файла.mp"; check "pack from a file exits 0" test $? -eq 0
check "pack from a file is the same map" cmp -s "Карта №1.mp" "Из файла.mp"
run dump "Обратно.mp" | run pack - "Через канал.mp"
check "dump piped into pack is the same map" cmp -s "Карта №1.mp" "Через канал.mp"

# A text with "\r\n" line ends (written by a Windows editor) packs the same.
sed 's/$/\r/' dump.txt > crlf.txt
run pack crlf.txt "Из CRLF.mp"; check "a CRLF text packs" test $? -eq 0
check "a CRLF text gives the same map" cmp -s "Карта №1.mp" "Из CRLF.mp"

# ^Z in the middle of standard input is a byte like any other: the text is
# refused at its line instead of packed as if it ended there.
{ head -8 dump.txt; printf '\032\n'; tail -n +9 dump.txt; } > ctrlz.txt
err=$(errors_of pack - "Обрезанная.mp" < ctrlz.txt); rc=$?
check "^Z on standard input is no end of input" test $rc -eq 1
check "^Z is refused at its line" grep -q "^mptool: стандартный ввод: строка 9: " <<<"$err"
check "a refused text makes no map" test ! -e "Обрезанная.mp"

# Packing over an existing map replaces it; nothing is left beside it.
cp "Из файла.mp" before.mp
printf 'level 1\n1 1 1 1 1 1 1\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n' > one.txt
run pack one.txt "Из файла.mp"; check "pack over an existing map exits 0" test $? -eq 0
check "the existing map is replaced" test "$(stat -c %s "Из файла.mp")" -eq 168
check "no temporary file is left" test -z "$(find . -name '.*~*')"

# Backslashes separate folders.
mkdir -p "папка/вложенная"
run pack one.txt 'папка\вложенная\карта.mp'; check "pack to a backslashed path exits 0" test $? -eq 0
check "the map is in the nested folder" test "$(stat -c %s "папка/вложенная/карта.mp" 2>/dev/null)" = 168

# The same file under two names is refused, as on other systems.
err=$(errors_of pack one.txt one.txt); rc=$?
check "packing a text over itself exits 1" test $rc -eq 1
check "packing a text over itself is named" grep -q "это тот же файл, что и текст one.txt" <<<"$err"
check "the text is kept" test "$(head -1 one.txt)" = "level 1"

err=$(errors_of info "Нет такой.mp"); rc=$?
check "missing map exits 1" test $rc -eq 1
check "missing map message" test "$err" = "mptool: Нет такой.mp: File not found"
err=$(errors_of pack папка x.mp); rc=$?
check "a folder as text exits 1" test $rc -eq 1
check "a folder as text is named" test "$err" = "mptool: папка: это папка, а не текст"

# pick, join and diff with Cyrillic names, and "-" for standard input and
# output in binary mode: the codes 10, 13 and 26 pass byte for byte.
level_bytes() { dd if="$1" bs=168 skip=$(($2 - 1)) count=1 status=none; }
run pick "Карта №1.mp" 2,1,2 -o "Переставленная.mp"; check "pick exits 0" test $? -eq 0
check "pick takes the levels in the order listed" \
    cmp -s "Переставленная.mp" <(level_bytes "Карта №1.mp" 2; level_bytes "Карта №1.mp" 1; level_bytes "Карта №1.mp" 2)
run pick - 2 -o - < "Карта №1.mp" > second.mp; check "pick - 2 -o - exits 0" test $? -eq 0
check "pick - 2 -o - byte for byte" cmp -s second.mp <(level_bytes "Карта №1.mp" 2)
run join "Карта №1.mp" - -o - < "Переставленная.mp" > joined.mp; check "join exits 0" test $? -eq 0
check "join: the maps one after another, byte for byte" cmp -s joined.mp <(cat "Карта №1.mp" "Переставленная.mp")
out=$(run diff "Карта №1.mp" "Обратно.mp"); rc=$?
check "diff of equal maps: exit 0, nothing said" test $rc -eq 0 -a -z "$out"
run diff "Карта №1.mp" second.mp > diff.txt; rc=$?
check "diff of different maps: exit 1 (got $rc)" test $rc -eq 1
check "diff: UTF-8 lines ending in \n" test "$(tail -1 diff.txt)" = "уровень 2: только в первой карте (Карта №1.mp)"
# Level 1 of second.mp is level 2 of the map, whose codes run 6 places on.
check "diff: the first cell, old → new" test "$(head -1 diff.txt)" = "уровень 1, ряд 1, столбец 1: 10 → 3"
check "diff: every cell of level 1, then the level" test "$(wc -l < diff.txt)" -eq 43
check "diff writes no \r" test "$(tr -cd '\r' < diff.txt | wc -c)" -eq 0
# check: the map's Cyrillic name and the findings in UTF-8, "\n" line ends.
run check "Карта №1.mp" > check.txt; rc=$?
check "check of a map with odd codes: exit 1 (got $rc)" test $rc -eq 1
check "check: a line for each finding" test "$(wc -l < check.txt)" -eq 4
check "check: the map named, then the level" \
    test "$(head -1 check.txt)" = "Карта №1.mp: уровень 1: 3 человека, а нужен один"
check "check writes no \r" test "$(tr -cd '\r' < check.txt | wc -c)" -eq 0
err=$(errors_of diff "Карта №1.mp" "Нет такой.mp"); rc=$?
check "diff of a missing map: exit 2" test $rc -eq 2
check "diff of a missing map: named" test "$err" = "mptool: Нет такой.mp: File not found"
cp "Карта №1.mp" keep.mp
err=$(errors_of pick "Карта №1.mp" 1 -o "Карта №1.mp"); rc=$?
check "pick over its map: exit 1" test $rc -eq 1
check "pick over its map: named" test "$err" = "mptool: Карта №1.mp: это тот же файл, что и карта Карта №1.mp"
check "the map is kept" cmp -s keep.mp "Карта №1.mp"
# (Standard output appended to an input is not tried here: the handles Wine
# makes of a Unix shell's descriptors tell no file identity, and
# GetFileInformationByHandle answers them with ERROR_INVALID_HANDLE.)
err=$(errors_of pick "Карта №1.mp" "$(printf '1-,%.0s' $(seq 49))1-" -o big.mp); rc=$?
check "100 levels: exit 1" test $rc -eq 1
check "100 levels: refused" test "$err" = "mptool: big.mp: уровней в карте было бы 100, а их может быть не больше 99"
check "100 levels: nothing written" test ! -e big.mp
err=$(errors_of join - - -o x.mp < keep.mp); rc=$?
check "standard input twice: exit 2" test $rc -eq 2

# --help and --version on standard output, wrong usage on standard error.
version=$(sed -n 's/^project(varlush-editor VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
check "--version is the project's" test "$(run --version | head -1 | tr -d '\r')" = "mptool $version"
check "--help shows pick" grep -q "mptool pick КАРТА УРОВНИ -o НОВАЯ" <(run --help)
err=$(errors_of frob); rc=$?
check "wrong usage: exit 2" test $rc -eq 2
check "wrong usage: says so" test "$(head -1 <<<"$err")" = "mptool: нет такой команды: «frob»"

finish mptool_windows
