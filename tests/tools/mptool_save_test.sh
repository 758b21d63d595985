#!/bin/bash
# Saving from the command line as shells and users really use it: standard
# output in every form, a file-size limit, streams of any length, and saves by
# an unprivileged user (when run as root) that must neither fail nor take the
# map from its owner.
set -u
mptool=$1
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
say_passes= # only what fails: the checks are many
chmod 0755 "$dir"

level() { # one level whose first code is $1
    printf 'level 1\n%s 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n' "$1"
}
level 1 > "$dir/t.txt"
"$mptool" pack "$dir/t.txt" "$dir/t.mp"

# Standard output is written where the shell put it, never replaced.
printf 'keep\n' > "$dir/log"
"$mptool" pack "$dir/t.txt" /dev/stdout >> "$dir/log"; rc=$?
check "/dev/stdout >> log exits 0" test $rc -eq 0
check "/dev/stdout >> log keeps what was there" cmp -s "$dir/log" <(printf 'keep\n'; cat "$dir/t.mp")
{ echo header; "$mptool" pack "$dir/t.txt" /dev/stdout; echo footer; } > "$dir/f"
check "/dev/stdout between two echoes" cmp -s "$dir/f" <(echo header; cat "$dir/t.mp"; echo footer)
check "/dev/stdout into a pipe" test "$("$mptool" pack "$dir/t.txt" /dev/stdout | wc -c)" -eq 168
check "/dev/stderr" test "$("$mptool" pack "$dir/t.txt" /dev/stderr 2>&1 >/dev/null | wc -c)" -eq 168
check "/dev/fd/3" test "$("$mptool" pack "$dir/t.txt" /dev/fd/3 3>&1 >/dev/null | wc -c)" -eq 168

# A file-size limit is a full disk: a message, exit 1, the old map kept.
for i in $(seq 2 40); do level $i; echo; done > "$dir/big.txt"
cp "$dir/t.mp" "$dir/kept.mp"
err=$(prlimit --fsize=100 "$mptool" pack "$dir/big.txt" "$dir/kept.mp" 2>&1); rc=$?
check "file-size limit exits 1, not by SIGXFSZ ($rc)" test $rc -eq 1
check "file-size limit says Disk full" test "$err" = "mptool: $dir/kept.mp: Disk full"
check "file-size limit keeps the old map" cmp -s "$dir/kept.mp" "$dir/t.mp"
check "file-size limit leaves nothing behind" test -z "$(ls -A "$dir" | grep "^\.")"

# The same bytes give the same answer through a file, a pipe and a FIFO.
head -c $((100 * 168)) /dev/zero > "$dir/hundred.mp"
for source in file pipe fifo substitution; do
    case $source in
    file) err=$("$mptool" info "$dir/hundred.mp" 2>&1) ;;
    pipe) err=$(cat "$dir/hundred.mp" | "$mptool" info /dev/stdin 2>&1) ;;
    fifo) mkfifo "$dir/fifo.mp"; cat "$dir/hundred.mp" > "$dir/fifo.mp" 2>/dev/null &
          err=$("$mptool" info "$dir/fifo.mp" 2>&1); wait; rm "$dir/fifo.mp" ;;
    substitution) err=$("$mptool" info <(cat "$dir/hundred.mp") 2>&1) ;;
    esac
    check "100 levels refused through a $source: $err" grep -q "больше 99 уровней" <<<"$err"
done
err=$(timeout 10 "$mptool" info /dev/zero 2>&1); rc=$?
check "/dev/zero is refused, not cut to 99 levels" test $rc -eq 1
check "a 99-level stream is read" test "$(head -c $((99 * 168 + 100)) /dev/zero | "$mptool" info /dev/stdin | head -1)" = "levels 99"

# A map another program holds locked (flock, as a save of the editor holds
# it) is waited for a bounded time, then left as it was: a message naming the
# file, exit 1. VARLUSH_TEST_LOCK_PATIENCE_MS is the tests' hook to shorten
# the 30 s an ordinary run waits.
if command -v flock >/dev/null; then
    cp "$dir/t.mp" "$dir/held.mp"
    flock -o "$dir/held.mp" sleep 5 &
    holder=$!
    for _ in $(seq 50); do flock -n "$dir/held.mp" true || break; sleep 0.1; done
    level 2 > "$dir/two.txt"
    began=$(date +%s%N)
    err=$(VARLUSH_TEST_LOCK_PATIENCE_MS=700 "$mptool" pack "$dir/two.txt" "$dir/held.mp" 2>&1); rc=$?
    took=$((($(date +%s%N) - began) / 1000000))
    kill $holder 2>/dev/null; wait $holder 2>/dev/null
    check "a held map exits 1 ($rc)" test $rc -eq 1
    check "a held map says so: $err" test "$err" = "mptool: $dir/held.mp: Другая программа так и не освободила файл; запись отменена"
    check "a held map is waited for 0.7 s, not more ($took ms)" test $took -ge 700 -a $took -lt 2500
    check "a held map is left as it was" cmp -s "$dir/held.mp" "$dir/t.mp"
    check "a held map leaves nothing behind" test -z "$(ls -A "$dir" | grep "^\.")"
fi

# Saves by another user than root, where root would pass anyway.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    as_nobody() { setpriv --reuid 65534 --regid 65534 --clear-groups "$@"; }
    level 2 > "$dir/two.txt"
    mkdir -m 0777 "$dir/open"
    cp "$dir/t.mp" "$dir/open/root.mp"; chmod 0666 "$dir/open/root.mp"
    as_nobody "$mptool" pack "$dir/two.txt" "$dir/open/root.mp"
    check "root's map saved by nobody stays root's" test "$(stat -c %U "$dir/open/root.mp")" = root
    check "root's map saved by nobody has the new map" test "$(od -An -tx1 -N1 "$dir/open/root.mp" | tr -d ' ')" = 02
    mkdir "$dir/ro"; chown 65534 "$dir/ro"
    as_nobody "$mptool" pack "$dir/t.txt" "$dir/ro/m.mp"; chmod 0555 "$dir/ro"
    as_nobody "$mptool" pack "$dir/two.txt" "$dir/ro/m.mp"; rc=$?
    check "own map in a read-only folder saves" test $rc -eq 0
    check "own map in a read-only folder has the new map" test "$(od -An -tx1 -N1 "$dir/ro/m.mp" | tr -d ' ')" = 02
fi

finish "mptool saves"
