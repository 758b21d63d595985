#!/bin/bash
# mptool check: a line for each thing wrong with a map's levels, exit 1 when
# there is one, nothing and exit 0 when there is none; maps that cannot be
# read are told as by every command, and wrong usage exits 2.
#   bash mptool_check_test.sh MPTOOL
set -u
mptool=$1
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
say_passes= # only what fails

# Levels are written as six rows of seven digits with "/" between the rows.
# A level with one player whose mirrors and half turn all differ from it,
# those three written out by hand, another level and an empty one.
plain=4100000/0020000/0003000/0000100/0000020/0000003
plain_lr=0000014/0000200/0003000/0010000/0200000/3000000
plain_tb=0000003/0000020/0000100/0003000/0020000/4100000
plain_turned=3000000/0200000/0010000/0003000/0000200/0000014
other=4000000/0000000/0220000/0000000/0000000/0000001
empty=0000000/0000000/0000000/0000000/0000000/0000000

# The map NAME.mp of the levels given, made through pack.
make_map() {
    local name=$1 l n=0
    shift
    for l in "$@"; do
        n=$((n + 1))
        printf 'level %d\n' $n
        tr / '\n' <<<"$l" | sed 's/./& /g; s/ $//'
    done | "$mptool" pack - "$dir/$name.mp" || echo "FAIL: cannot make $name.mp"
}

# name | levels | exit status | the lines after "MAP: ", ";" between them
while IFS='|' read -r name levels want_rc want; do
    eval "make_map \"\$name\" $levels"
    map=$dir/$name.mp
    out=$("$mptool" check "$map" 2>"$dir/err"); rc=$?
    expected=
    if [ -n "$want" ]; then
        expected=$(tr ';' '\n' <<<"$want" | sed "s|^|$map: |")
    fi
    check "$name: exit $want_rc (got $rc)" test $rc -eq "$want_rc"
    check "$name: the findings ($out)" test "$out" = "$expected"
    check "$name: nothing on standard error" test ! -s "$dir/err"
done <<'MAPS'
clean|$plain $other|0|
clean, one level|$other|0|
no player|$plain 1100000/0020000/0003000/0000100/0000020/0000003|1|уровень 2: нет человека
two players|$plain 4100000/0020000/0003000/0000100/0000020/0000004|1|уровень 2: 2 человека, а нужен один
empty level|$plain $empty $other|1|уровень 2: пуст: на всех клетках пол
a code 7|4100000/0020000/0003070/0000100/0000020/0000003|1|уровень 1: код 7 вне 0..4 в ряду 3, столбце 6
codes 7 and 9|4100000/0020000/0003070/0000100/0000020/9000003|1|уровень 1: код 7 вне 0..4 в ряду 3, столбце 6 (всего таких клеток: 2)
a repeat|$plain $other $plain|1|уровень 3: совпадает с уровнем 1
a mirrored repeat|$other $plain $plain_lr|1|уровень 3: совпадает с уровнем 2, отражённым слева направо
a repeat upside down|$plain_tb $plain|1|уровень 2: совпадает с уровнем 1, отражённым сверху вниз
a turned repeat|$plain $other $plain_turned|1|уровень 3: совпадает с уровнем 1, повёрнутым на 180°
many|1100000/0020000/0093000/0000100/0000020/0000003 $empty 3000000/0200000/0010000/0003900/0000200/0000011|1|уровень 1: нет человека;уровень 1: код 9 вне 0..4 в ряду 3, столбце 3;уровень 2: пуст: на всех клетках пол;уровень 3: нет человека;уровень 3: код 9 вне 0..4 в ряду 4, столбце 5;уровень 3: совпадает с уровнем 1, повёрнутым на 180°
MAPS

# Standard input is named so.
out=$("$mptool" check - <"$dir/a repeat.mp" 2>/dev/null); rc=$?
check "standard input: exit 1 (got $rc)" test $rc -eq 1
check "standard input: named ($out)" test "$out" = "стандартный ввод: уровень 3: совпадает с уровнем 1"

# A map that cannot be read: exit 1, the reason on standard error, nothing else.
mkdir "$dir/folder"
head -c 100 /dev/zero >"$dir/short.mp"
# the file | what is said after "mptool: FILE: "
while IFS='|' read -r file said; do
    out=$("$mptool" check "$file" 2>"$dir/err"); rc=$?
    check "$file: exit 1 (got $rc)" test $rc -eq 1
    check "$file: says '$said'" test "$(cat "$dir/err")" = "mptool: $file: $said"
    check "$file: nothing on standard output" test -z "$out"
done <<FILES
$dir/missing.mp|File not found
$dir/short.mp|Файл не является картой: он короче одного уровня (168 байт)
$dir/folder|это папка, а не карта
FILES
if [ "$(id -u)" -ne 0 ]; then
    cp "$dir/clean.mp" "$dir/locked.mp"
    chmod 000 "$dir/locked.mp"
    err=$("$mptool" check "$dir/locked.mp" 2>&1 >/dev/null); rc=$?
    check "unreadable: exit 1 (got $rc)" test $rc -eq 1
    check "unreadable: says so ($err)" test "$err" = "mptool: $dir/locked.mp: File access denied"
else
    echo "SKIP: an unreadable map (root reads every file)"
fi

# Findings that cannot be written are a failure; none to write is none.
err=$("$mptool" check "$dir/a repeat.mp" 2>&1 >/dev/full); rc=$?
check "findings to a full disk: exit 1 (got $rc)" test $rc -eq 1
check "findings to a full disk: says so ($err)" test "$err" = "mptool: стандартный вывод: Disk full"
# Appending to the map being checked would change it.
cp "$dir/a repeat.mp" "$dir/appended.mp"
"$mptool" check "$dir/appended.mp" >>"$dir/appended.mp" 2>/dev/null; rc=$?
check "output onto its map: exit 1 (got $rc)" test $rc -eq 1
check "output onto its map: the map kept" cmp -s "$dir/appended.mp" "$dir/a repeat.mp"

# Wrong usage: exit 2, what is wrong, the form of check.
# the problem | the arguments after "check"
while IFS='|' read -r problem args; do
    # shellcheck disable=SC2086
    "$mptool" check $args >"$dir/out" 2>"$dir/err"; rc=$?
    check "usage 'check $args': exit 2 (got $rc)" test $rc -eq 2
    check "usage 'check $args': nothing on standard output" test ! -s "$dir/out"
    check "usage 'check $args': says '$problem'" test "$(head -1 "$dir/err")" = "mptool: $problem"
    check "usage 'check $args': the form" grep -qx "Использование: mptool check КАРТА" "$dir/err"
done <<USAGE
не хватает аргументов|
лишний аргумент «$dir/clean.mp»|$dir/clean.mp $dir/clean.mp
неизвестный параметр «-o»|$dir/clean.mp -o $dir/x.mp
USAGE

finish mptool_check
