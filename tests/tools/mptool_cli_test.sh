#!/bin/bash
# mptool against what a command line throws at it: outputs that are its own
# inputs, texts that never end or are no text, standard output that fails,
# control characters in what it echoes, and a byte-order mark.
#   bash mptool_cli_test.sh MPTOOL [render|norender] [plain|sanitized]
set -u
mptool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pictures=${2:-render}   # "norender" when mptool is built without Qt
build=${3:-plain}       # "sanitized": ASan reserves far more address space than any limit below
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() { # description, then a command that must succeed
    local what=$1; shift
    if ! "$@"; then echo "FAIL: ${what//[[:cntrl:]]/?}"; failures=$((failures + 1)); fi
}
unset DISPLAY WAYLAND_DISPLAY

row='0 1 2 3 4 0 0'
level() { printf 'level %s\n' "$1"; for _ in 1 2 3 4 5 6; do printf '%s\n' "$row"; done; }
levels() { for ((i = 1; i <= $1; i++)); do level "$i"; done; }
levels 2 > "$dir/two.txt"
"$mptool" pack "$dir/two.txt" "$dir/two.mp" || { echo "FAIL: cannot pack the starting map"; exit 1; }
levels 99 > "$dir/full.txt"
"$mptool" pack "$dir/full.txt" "$dir/full.mp" || { echo "FAIL: cannot pack a 99-level map"; exit 1; }

# --- An output that is an input is refused, however it is spelt or linked ---
# render MAP -o OUT with OUT the map itself; pack TEXT MAP with MAP the text.
cp "$dir/two.mp" "$dir/m.mp"
ln "$dir/m.mp" "$dir/m-hard.mp"
ln -s m.mp "$dir/m-link.mp"
mkdir "$dir/sub"
for out in "$dir/m.mp" "$dir/./m.mp" "$dir/sub/../m.mp" "$dir/m-hard.mp" "$dir/m-link.mp" "m.mp"; do
    cp "$dir/two.mp" "$dir/m.mp" # in place: the links stay
    err=$(cd "$dir" && "$mptool" render "$dir/m.mp" -o "$out" 2>&1); rc=$?
    check "render over its map '$out' exits 1" test $rc -eq 1
    check "render over its map '$out' names both" grep -qF "mptool: $out: " <<<"$err"
    check "render over its map '$out' names the map" grep -qF "$dir/m.mp" <<<"$err"
    check "render over its map '$out' keeps the map" cmp -s "$dir/m.mp" "$dir/two.mp"
done
cp "$dir/two.mp" "$dir/m.mp"
err=$("$mptool" render "$dir/m.mp" -o /dev/stdout 2>&1 >>"$dir/m.mp"); rc=$?
check "render to /dev/stdout appending to its map exits 1" test $rc -eq 1
check "render to /dev/stdout appending to its map keeps it" cmp -s "$dir/m.mp" "$dir/two.mp"

cp "$dir/two.txt" "$dir/t.txt"
ln "$dir/t.txt" "$dir/t-hard.txt"
ln -s t.txt "$dir/t-link.txt"
for map in "$dir/t.txt" "$dir/./t.txt" "$dir/sub/../t.txt" "$dir/t-hard.txt" "$dir/t-link.txt"; do
    cp "$dir/two.txt" "$dir/t.txt"
    err=$("$mptool" pack "$dir/t.txt" "$map" 2>&1); rc=$?
    check "pack over its text '$map' exits 1" test $rc -eq 1
    check "pack over its text '$map' named" grep -qF "mptool: $map: " <<<"$err"
    check "pack over its text '$map' keeps the text" cmp -s "$dir/t.txt" "$dir/two.txt"
done
cp "$dir/two.txt" "$dir/t.txt"
err=$("$mptool" pack - "$dir/t.txt" 2>&1 <"$dir/t.txt"); rc=$?
check "pack of standard input over its own file exits 1" test $rc -eq 1
check "pack of standard input over its own file keeps it" cmp -s "$dir/t.txt" "$dir/two.txt"
cp "$dir/two.txt" "$dir/t.txt"
"$mptool" pack "$dir/t.txt" "$dir/other.mp"; rc=$?
check "pack to another file still works" test $rc -eq 0
check "pack to another file writes the map" cmp -s "$dir/other.mp" "$dir/two.mp"

# --- A text that is no text: a message and exit 1, never an abort ---
err=$("$mptool" pack "$dir/sub" "$dir/d.mp" 2>&1); rc=$?
check "a folder as text exits 1" test $rc -eq 1
check "a folder as text gets one line" test "$(wc -l <<<"$err")" -eq 1
check "a folder as text is named" grep -q "^mptool: $dir/sub: " <<<"$err"
err=$("$mptool" pack - "$dir/d.mp" 2>&1 <"$dir/sub"); rc=$?
check "a folder as standard input exits 1" test $rc -eq 1
check "a folder as standard input is named" grep -q "^mptool: стандартный ввод: " <<<"$err"
check "a folder as text writes no map" test ! -e "$dir/d.mp"

# --- Texts of any length take bounded memory; a 100th level stops the reading ---
# Each stream is larger than the address space allowed, so a reader that keeps
# what it reads runs out; the limit also keeps a runaway reader off the machine.
limit_kb=200000
stream_mb=300
run_limited() { # run mptool with the address-space limit and a deadline
    if [ "$build" = sanitized ]; then
        timeout 120 "$mptool" "$@"
    else
        (ulimit -v $limit_kb && exec timeout 120 "$mptool" "$@")
    fi
}
zeros() { head -c ${stream_mb}M /dev/zero; }
blanks() { head -c ${stream_mb}M /dev/zero | tr '\0' ' '; }
comments() { yes '# a comment that goes on and on' | head -c ${stream_mb}M; }
map_then_comments() { cat "$dir/two.txt"; comments; }
endless_levels() { yes "$(level 1)"; }
comment_lines=$(comments | wc -l)
# stream, exit code, the line of the refusal
while read -r stream want_rc want_line; do
    start=$SECONDS
    err=$("$stream" | run_limited pack - "$dir/s.mp" 2>&1); rc=$?
    check "$stream: exit $want_rc (got $rc)" test $rc -eq "$want_rc"
    check "$stream: answered within a minute" test $((SECONDS - start)) -lt 60
    if [ "$want_rc" -eq 1 ]; then
        check "$stream: refused at line $want_line" grep -q "^mptool: стандартный ввод: строка $want_line: " <<<"$err"
        check "$stream: writes no map" test ! -e "$dir/s.mp"
    else
        check "$stream: accepted as the map it begins with" cmp -s "$dir/s.mp" "$dir/two.mp"
    fi
    rm -f "$dir/s.mp"
done <<EOF
zeros 1 1
blanks 1 1
comments 1 $((comment_lines + 1))
map_then_comments 0 -
endless_levels 1 $((99 * 7 + 1))
EOF

# --- A failing standard output is a failure ---
# output: /dev/full, a file-size limit of nothing or of 1 KiB (a dump cut
# short), or no standard output at all
while read -r command how message; do
    case $how in
    full) err=$("$mptool" $command "$dir/full.mp" 2>&1 >/dev/full); rc=$? ;;
    limit0) err=$( (ulimit -f 0 && exec "$mptool" $command "$dir/full.mp" >"$dir/out") 2>&1); rc=$? ;;
    limit1) err=$( (ulimit -f 1 && exec "$mptool" $command "$dir/full.mp" >"$dir/out") 2>&1); rc=$? ;;
    closed) err=$("$mptool" $command "$dir/full.mp" 2>&1 >&-); rc=$? ;;
    esac
    check "$command to $how: exit 1 (got $rc)" test $rc -eq 1
    check "$command to $how: says so" grep -q "^mptool: стандартный вывод: $message" <<<"$err"
done <<'EOF'
info full Disk full$
dump full Disk full$
info limit0 Disk full$
dump limit0 Disk full$
dump limit1 Disk full$
info closed .
dump closed .
EOF
# A file-size limit on a map or picture being written is "Disk full" too, not death by SIGXFSZ.
writes=("pack $dir/two.txt $dir/limited.mp")
[ "$pictures" = render ] && writes+=("render $dir/two.mp -o $dir/limited.png")
for args in "${writes[@]}"; do
    # shellcheck disable=SC2086
    err=$( (ulimit -f 0 && exec "$mptool" $args) 2>&1); rc=$?
    check "'$args' under a file-size limit: exit 1 (got $rc)" test $rc -eq 1
    check "'$args' under a file-size limit: Disk full" grep -q ": Disk full$" <<<"$err"
done

# --- Control characters from outside are shown escaped ---
# Nothing of C0 but the closing newline, no DEL, no C1 (U+0080..U+009F) and
# only well-formed UTF-8 may reach the terminal.
harmless() { # file with a message
    LC_ALL=C tr -d '\000-\011\013-\037\177' <"$1" | cmp -s - "$1" &&
        ! LC_ALL=C grep -q $'\xc2[\x80-\x9f]' "$1" &&
        iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1
}
# printf format of a code word, and how the message must show it
while IFS=' ' read -r word shown; do
    printf "level 1\n0 0 0 0 0 0 $word\n" | "$mptool" pack - "$dir/c.mp" 2>"$dir/msg"; rc=$?
    check "code word '$shown': exit 1" test $rc -eq 1
    check "code word '$shown': nothing raw" harmless "$dir/msg"
    check "code word '$shown': shown as $shown" grep -qF "«$shown»" "$dir/msg"
done <<'EOF'
\033[2J\033]0;title\a \x1b[2J\x1b]0;title\x07
\177x \x7fx
\302\233c \xc2\x9bc
\233c \x9bc
a\000b a\x00b
мусор\033 мусор\x1b
\320 \xd0
EOF
# File names with control characters, in the messages that name them.
esc=$'\033]0;title\a\033[2J'
for args in "info $dir/$esc.mp" "pack $dir/$esc.txt $dir/c.mp" "pack $dir/two.txt $dir/no/$esc/c.mp"; do
    # shellcheck disable=SC2086
    IFS=' ' read -r -a argv <<<"$args"
    "$mptool" "${argv[@]}" 2>"$dir/msg"; rc=$?
    check "a name with controls ($args): exit 1" test $rc -eq 1
    check "a name with controls ($args): nothing raw" harmless "$dir/msg"
    check "a name with controls ($args): shown escaped" grep -qF '\x1b]0;title\x07\x1b[2J' "$dir/msg"
done

# --- A UTF-8 byte-order mark before the text is allowed ---
bom=$'\xef\xbb\xbf'
{ printf '%s' "$bom"; cat "$dir/two.txt"; } > "$dir/bom.txt"
{ printf '%s' "$bom"; sed 's/$/\r/' "$dir/two.txt"; } > "$dir/bom-crlf.txt"
for text in bom.txt bom-crlf.txt; do
    rm -f "$dir/b.mp"
    "$mptool" pack "$dir/$text" "$dir/b.mp"; rc=$?
    check "$text from a file: exit 0" test $rc -eq 0
    check "$text from a file: the map" cmp -s "$dir/b.mp" "$dir/two.mp"
    rm -f "$dir/b.mp"
    "$mptool" pack - "$dir/b.mp" <"$dir/$text"; rc=$?
    check "$text from standard input: exit 0" test $rc -eq 0
    check "$text from standard input: the map" cmp -s "$dir/b.mp" "$dir/two.mp"
done

[ "$failures" -eq 0 ] && echo "mptool_cli: all checks passed"
exit $((failures > 0))
