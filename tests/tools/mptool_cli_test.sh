#!/bin/bash
# mptool against what a command line throws at it: outputs that are its own
# inputs, texts that never end or are no text, standard output that fails,
# control characters in what it echoes, and a byte-order mark.
#   bash mptool_cli_test.sh MPTOOL [render|norender] [plain|sanitized]
set -u
mptool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pictures=${2:-render}   # "norender" when mptool is built without Qt
build=${3:-plain}       # "sanitized": ASan reserves far more address space than any limit below
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
say_passes= # only what fails: the checks are many
unset DISPLAY WAYLAND_DISPLAY

level_rows() { for _ in 1 2 3 4 5 6; do printf '0 1 2 3 4 0 0\n'; done; }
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

# --- --help and --version: standard output, exit 0 ---
src=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(varlush-editor VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
check "the project's version is found" test -n "$version"
for args in "--help" "-h" "pick --help" "diff a b -h" "render -h"; do
    # shellcheck disable=SC2086
    out=$("$mptool" $args 2>"$dir/err"); rc=$?
    check "'$args': exit 0" test $rc -eq 0
    check "'$args': nothing on standard error" test ! -s "$dir/err"
    check "'$args': the usage first" test "$(head -1 <<<"$out")" = "Использование: mptool info КАРТА"
    for form in "mptool dump КАРТА" "mptool pack ТЕКСТ КАРТА" "mptool pick КАРТА УРОВНИ -o НОВАЯ" \
                "mptool join КАРТА... -o НОВАЯ" "mptool diff КАРТА1 КАРТА2" "mptool check КАРТА" \
                "mptool render КАРТА -o" \
                "mptool --help | --version" "man mptool"; do
        check "'$args': shows '$form'" grep -qF -- "$form" <<<"$out"
    done
done
for args in "--version" "-v"; do
    out=$("$mptool" $args 2>"$dir/err"); rc=$?
    check "'$args': exit 0" test $rc -eq 0
    check "'$args': the version set in CMake" test "$(head -1 <<<"$out")" = "mptool $version"
    check "'$args': nothing on standard error" test ! -s "$dir/err"
done
for args in "--help" "--version"; do
    err=$("$mptool" $args 2>&1 >/dev/full); rc=$?
    check "'$args' to a full disk: exit 1" test $rc -eq 1
    check "'$args' to a full disk: says so" test "$err" = "mptool: стандартный вывод: Disk full"
done
# After "--" a word is a file, however it looks.
err=$(cd "$dir" && "$mptool" dump -- --help 2>&1); rc=$?
check "'dump -- --help' reads a file called --help" test $rc -eq 1 -a "$err" = "mptool: --help: File not found"
cp "$dir/two.mp" "$dir/-weird.mp"
check "'dump -- -weird.mp'" cmp -s <(cd "$dir" && "$mptool" dump -- -weird.mp) <("$mptool" dump "$dir/two.mp")

# --- Wrong usage: standard error, exit 2, what is wrong, the form and where to read on ---
# the problem (the first line), then the arguments
while IFS='|' read -r problem args; do
    # shellcheck disable=SC2086
    "$mptool" $args >"$dir/out" 2>"$dir/err"; rc=$?
    check "usage '$args': exit 2 (got $rc)" test $rc -eq 2
    check "usage '$args': nothing on standard output" test ! -s "$dir/out"
    check "usage '$args': says '$problem'" test "$(head -1 "$dir/err")" = "mptool: $problem"
    check "usage '$args': the form" grep -q "^Использование: mptool " "$dir/err"
    check "usage '$args': where to read on" test "$(tail -1 "$dir/err")" = "Подробнее: mptool --help"
done <<'EOF'
не указана команда|
нет такой команды: «frob»|frob x
нет такой команды: «--frob»|--frob
лишний аргумент «x»|--help x
лишний аргумент «--help»|--version --help
не хватает аргументов|info
лишний аргумент «b»|info a b
неизвестный параметр «-x»|dump -x
неизвестный параметр «-o»|dump a -o b
не хватает аргументов|pack onlyone
после «-o» нужно имя файла (или «-» для стандартного вывода)|join a -o
EOF
# A command's own form, not all of them.
"$mptool" diff a 2>"$dir/err"
check "usage of diff shows diff's form" test "$(sed -n 2p "$dir/err")" = "Использование: mptool diff КАРТА1 КАРТА2"
check "usage of diff shows only it" test "$(grep -c 'mptool ' "$dir/err")" -eq 2

# --- "-" is standard input for every file read, standard output for every file written ---
mkdir "$dir/cwd"
"$mptool" pick "$dir/two.mp" 1,2,1 -o "$dir/three.mp"
cd "$dir/cwd" || exit 1
check "info -" test "$("$mptool" info - <"$dir/two.mp")" = "$("$mptool" info "$dir/two.mp")"
check "dump - from a file" cmp -s <("$mptool" dump - <"$dir/two.mp") <("$mptool" dump "$dir/two.mp")
check "dump - from a pipe" cmp -s <(cat "$dir/full.mp" | "$mptool" dump -) <("$mptool" dump "$dir/full.mp")
check "info - from where the shell left standard input" \
    test "$({ head -c 168 >/dev/null; "$mptool" info - | head -1; } <"$dir/three.mp")" = "levels 2"
check "pack - -" cmp -s <("$mptool" pack - - <"$dir/two.txt") "$dir/two.mp"
check "pack TEXT -" cmp -s <("$mptool" pack "$dir/two.txt" -) "$dir/two.mp"
check "pick - LEVELS -o -" cmp -s <("$mptool" pick - 2 -o - <"$dir/three.mp") <(dd if="$dir/three.mp" bs=168 skip=1 count=1 status=none)
check "join MAP - -o -" cmp -s <("$mptool" join "$dir/two.mp" - -o - <"$dir/three.mp") <(cat "$dir/two.mp" "$dir/three.mp")
"$mptool" diff - "$dir/two.mp" <"$dir/two.mp" >"$dir/out"; rc=$?
check "diff - MAP of the same map: exit 0" test $rc -eq 0 -a ! -s "$dir/out"
out=$("$mptool" diff "$dir/two.mp" - <"$dir/three.mp"); rc=$?
check "diff MAP -: exit 1" test $rc -eq 1
check "diff MAP -: standard input named" test "$out" = "уровень 3: только во второй карте (стандартный ввод)"
check "no file called - was made" test -z "$(ls -A "$dir/cwd")"
# A file called "-" is ./-
cp "$dir/three.mp" ./-
check "info ./-" test "$("$mptool" info ./- </dev/null | head -1)" = "levels 3"
"$mptool" pack "$dir/two.txt" ./-; check "pack TEXT ./- writes the file -" cmp -s ./- "$dir/two.mp"
"$mptool" join "$dir/two.mp" ./- -o ./-2 </dev/null
check "join ./- reads the file -" cmp -s ./-2 <(cat "$dir/two.mp" "$dir/two.mp")
rm -f ./- ./-2
# Standard input can be read once.
for args in "join - - -o $dir/x.mp" "diff - -" "join $dir/two.mp - $dir/two.mp - -o $dir/x.mp"; do
    # shellcheck disable=SC2086
    err=$("$mptool" $args 2>&1 <"$dir/two.mp"); rc=$?
    check "'$args': exit 2" test $rc -eq 2
    check "'$args': says why" test "$(head -1 <<<"$err")" = \
        "mptool: «-» (стандартный ввод) указан несколько раз, а прочитать его можно только однажды"
done
check "standard input twice writes nothing" test ! -e "$dir/x.mp"
# The bytes of a map are not for a terminal; text is.
if command -v script >/dev/null; then
    # "pack - -" on a terminal is refused before the user types a text.
    for args in "pack $dir/two.txt -" "pick $dir/two.mp 1 -o -" "join $dir/two.mp -o -" "pack - -"; do
        out=$(timeout 20 script -qec "$mptool $args" /dev/null </dev/null); rc=$?
        check "'$args' on a terminal: exit 1" test $rc -eq 1
        check "'$args' on a terminal: says why" grep -qF "mptool: стандартный вывод: карта — двоичный файл, на терминал она не выводится" <<<"$out"
    done
    out=$(script -qec "$mptool dump $dir/two.mp" /dev/null </dev/null); rc=$?
    check "dump on a terminal: exit 0" test $rc -eq 0
    check "dump on a terminal: the text" grep -q "^level 2" <<<"$out"
    # Whatever name leads to the terminal: its own, standard output's, the
    # descriptor's, a link to one of them. Refused before anything is read.
    ln -sf /dev/tty "$dir/tty-link"
    for out_name in /dev/tty /dev/stdout /proc/self/fd/1 "$dir/tty-link"; do
        writes=("pack $dir/two.txt $out_name" "pick $dir/two.mp 1 -o $out_name" "join $dir/two.mp -o $out_name")
        [ "$pictures" = render ] && writes+=("render $dir/two.mp -o $out_name")
        for args in "${writes[@]}"; do
            what=карта
            [[ $args == render* ]] && what=картинка
            out=$(timeout 20 script -qec "$mptool $args" /dev/null </dev/null); rc=$?
            check "'$args' on a terminal: exit 1 (got $rc)" test $rc -eq 1
            check "'$args' on a terminal: says why ($out)" grep -qF "mptool: $out_name: $what — двоичный файл, на терминал она не выводится" <<<"$out"
            check "'$args' on a terminal: one line, no bytes of the $what" test "$(wc -l <<<"$out")" -eq 1
        done
    done
    # A device that is no terminal still takes a map.
    out=$(timeout 20 script -qec "$mptool pick $dir/two.mp 1 -o /dev/null" /dev/null </dev/null); rc=$?
    check "pick to /dev/null on a terminal: exit 0 (got $rc: $out)" test $rc -eq 0
fi
cd "$dir" || exit 1

# --- The new commands and standard output never write over an input either ---
cp "$dir/two.mp" "$dir/m.mp"
rm -f "$dir/m-hard.mp" "$dir/m-link.mp"
ln "$dir/m.mp" "$dir/m-hard.mp"
ln -s m.mp "$dir/m-link.mp"
for out in "$dir/m.mp" "$dir/./m.mp" "$dir/sub/../m.mp" "$dir/m-hard.mp" "$dir/m-link.mp" "m.mp"; do
    for args in "pick $dir/m.mp 1,1 -o $out" "join $dir/two.mp $dir/m.mp -o $out"; do
        cp "$dir/two.mp" "$dir/m.mp"
        # shellcheck disable=SC2086
        err=$(cd "$dir" && "$mptool" $args 2>&1); rc=$?
        check "'$args': exit 1" test $rc -eq 1
        check "'$args': named" test "$err" = "mptool: $out: это тот же файл, что и карта $dir/m.mp"
        check "'$args': the map kept" cmp -s "$dir/m.mp" "$dir/two.mp"
    done
done
# standard output appended to an input: the exit status, what the input is
# called, the file that is standard input and output, the arguments
while IFS='|' read -r want_rc what file args; do
    cp "$dir/two.mp" "$dir/m.mp"
    cp "$dir/two.txt" "$dir/t.txt"
    # shellcheck disable=SC2086
    err=$("$mptool" $args 2>&1 >>"$dir/$file" <"$dir/$file"); rc=$?
    check "'$args' >> its input: exit $want_rc (got $rc)" test $rc -eq "$want_rc"
    check "'$args' >> its input: says so" test "$err" = "mptool: стандартный вывод: это тот же файл, что и $what"
    check "'$args' >> its input: the map kept" cmp -s "$dir/m.mp" "$dir/two.mp"
    check "'$args' >> its input: the text kept" cmp -s "$dir/t.txt" "$dir/two.txt"
done <<EOF
1|карта $dir/m.mp|m.mp|info $dir/m.mp
1|карта $dir/m.mp|m.mp|dump $dir/m.mp
2|карта $dir/m.mp|m.mp|diff $dir/two.mp $dir/m.mp
1|карта $dir/m.mp|m.mp|pick $dir/m.mp 1 -o -
1|стандартный ввод|m.mp|pick - 1 -o -
1|стандартный ввод|t.txt|pack - -
1|текст $dir/t.txt|t.txt|pack $dir/t.txt -
EOF

# --- A failing standard output fails the new commands too ---
# the arguments, the exit status
while IFS='|' read -r args want_rc; do
    for how in full closed; do
        case $how in
        # shellcheck disable=SC2086
        full) err=$("$mptool" $args 2>&1 >/dev/full); rc=$? ;;
        # shellcheck disable=SC2086
        closed) err=$("$mptool" $args 2>&1 >&-); rc=$? ;;
        esac
        check "'$args' to $how: exit $want_rc (got $rc)" test $rc -eq "$want_rc"
        check "'$args' to $how: says so" grep -q "^mptool: стандартный вывод: [A-Z]" <<<"$err"
    done
done <<EOF
pick $dir/two.mp 1 -o -|1
join $dir/two.mp $dir/two.mp -o -|1
pack $dir/two.txt -|1
diff $dir/two.mp $dir/three.mp|2
EOF
check "a closed standard output is not the text opened after it" cmp -s "$dir/two.txt" <(levels 2)
err=$( (ulimit -f 0 && exec "$mptool" join "$dir/two.mp" -o - >"$dir/out") 2>&1); rc=$?
check "join -o - under a file-size limit: Disk full" test $rc -eq 1 -a "$err" = "mptool: стандартный вывод: Disk full"

# --- One language: the tool's own texts are Russian ---
# Every Latin word of the help, the usage and the messages is a command, an
# option, a placeholder, a file name's extension or a word the user gave
# (quoted «so»), or in the map format's own message.
latin_words() { grep -o '[A-Za-z][A-Za-z0-9.+]*' | sort -u; }
allowed=" mptool info dump pack pick join diff check render help version level scale size o h v N S png mp txt man "
mkdir -p "$dir/ру" && cd "$dir/ру" || exit 1
cp "$dir/two.mp" карта.mp
printf 'level 1\n1 2\n' > плохой.txt
mkdir -p папка
{
    "$mptool" --help
    "$mptool" frob
    "$mptool" pick карта.mp 1,x -o новая.mp
    "$mptool" info нет.mp
    "$mptool" info папка
    "$mptool" pack папка новая.mp
    "$mptool" pack плохой.txt новая.mp
    "$mptool" pack - новая.mp <плохой.txt
    "$mptool" pick карта.mp 3 -o новая.mp
    "$mptool" pick карта.mp 1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1- -o новая.mp
    "$mptool" pick карта.mp 1 -o карта.mp
    "$mptool" join - - -o новая.mp
    "$mptool" dump карта.mp >/dev/full
    "$mptool" diff карта.mp нет.mp
    "$mptool" check карта.mp
    "$mptool" render карта.mp
    "$mptool" render карта.mp --scale 9 -o картинка.png
    if [ "$pictures" = render ]; then
        "$mptool" render карта.mp -o картинка.бмп
        "$mptool" render карта.mp --level 9 -o картинка.png
        "$mptool" render карта.mp -o - >/dev/full
    fi
} >"$dir/texts" 2>&1
words=$(sed -e 's/File not found\|Invalid filename\|File access denied\|Disk full//' -e 's/«[^»]*»//g' "$dir/texts" |
        latin_words)
for word in $words; do
    check "'$word' is a word the texts may hold" grep -qF " $word " <<<"$allowed"
done
check "the texts were gathered" test "$(grep -c '^mptool: ' "$dir/texts")" -ge 13
cd "$dir" || exit 1

# --- Control characters from outside are escaped in the new commands too ---
esc=$'\033]0;title\a\033[2J'
cp "$dir/three.mp" "$dir/$esc.mp"
"$mptool" pick "$dir/two.mp" "1,$esc" -o "$dir/x.mp" 2>"$dir/msg"
check "a list with controls: nothing raw" harmless "$dir/msg"
check "a list with controls: shown escaped" grep -qF '\x1b]0;title\x07\x1b[2J' "$dir/msg"
"$mptool" diff "$dir/two.mp" "$dir/$esc.mp" >"$dir/msg"
check "diff of a name with controls: nothing raw" harmless "$dir/msg"
check "diff of a name with controls: shown escaped" grep -qF '\x1b]0;title\x07\x1b[2J' "$dir/msg"

finish mptool_cli
