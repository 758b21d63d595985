#!/bin/bash
# mptool's pictures: that only `render` loads Qt (through the drawing program
# it runs, found beside mptool and never on the PATH), `-` for the map and the
# picture, the picture format by the name's extension, and memory that does
# not grow with the number of levels.
#   bash mptool_render_test.sh MPTOOL [plain|sanitized]
set -u
mptool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=${2:-plain} # "sanitized": the sanitizers' run-time wants threads of its own
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
say_passes= # only what fails: the checks are many
unset DISPLAY WAYLAND_DISPLAY

level_rows() { printf '1 1 1 1 1 1 1\n1 4 0 2 0 3 1\n1 0 2 0 9 0 1\n1 0 0 1 0 -1 1\n1 3 0 0 0 3 1\n1 1 1 1 1 1 1\n'; }
levels 2 > "$dir/two.txt"
levels 9 > "$dir/nine.txt"
levels 99 > "$dir/full.txt"
for m in two nine full; do
    "$mptool" pack "$dir/$m.txt" "$dir/$m.mp" || { echo "FAIL: cannot pack $m.txt"; exit 1; }
done

# --- Only render loads Qt ---
# The dynamic loader names every library it loads; readelf the ones asked for.
qt_loaded() { LD_DEBUG=libs "$mptool" "$@" 2>&1 >/dev/null | grep -c 'calling init: .*libQt6'; }
check "mptool itself needs no Qt library" sh -c "! readelf -d '$mptool' | grep NEEDED | grep -q Qt"
check "nor libpng (previews are drawn by mptool-preview)" sh -c "! readelf -d '$mptool' | grep NEEDED | grep -q libpng"
for args in "info $dir/two.mp" "dump $dir/two.mp" "pack $dir/two.txt $dir/again.mp" "" "frob"; do
    # shellcheck disable=SC2086
    check "'mptool $args' loads no Qt" test "$(qt_loaded $args)" -eq 0
done
check "'mptool render' does load Qt (so the probe above can see it)" \
    test "$(qt_loaded render "$dir/two.mp" -o "$dir/probe.png")" -gt 0
check "the probe's render drew" is_png "$dir/probe.png"
# Wrong usage of render is told by mptool itself, before anything of Qt.
for args in "--scale 9" "--level 0" "--level x" "--frob" "-o $dir/second.png" "--level 1 --level 2" \
            "--scale 1 --scale 2" "--size 15" "--size 4097" "--size 2x" "--size" "--size 64 --size 64" \
            "--size 64 --scale 1"; do
    # shellcheck disable=SC2086
    err=$(LD_DEBUG=libs "$mptool" render "$dir/two.mp" -o "$dir/x.png" $args 2>&1); rc=$?
    check "render ... $args exits 2 (got $rc)" test $rc -eq 2
    check "render ... $args loads no Qt" sh -c "! grep -q 'calling init: .*libQt6' <<'EOT'
$err
EOT"
    check "render ... $args says what is wrong and how render goes" \
        test "$(grep -c '^mptool: .*«\|^Использование: mptool render КАРТА -o' <<<"$err")" -eq 2
done

# --- The drawing program is found beside mptool itself, never on the PATH ---
mkdir -p "$dir/elsewhere" "$dir/decoy"
ln -s "$mptool" "$dir/elsewhere/mptool-link"
"$dir/elsewhere/mptool-link" render "$dir/two.mp" -o "$dir/linked.png"; rc=$?
check "render through a link to mptool exits 0 (got $rc)" test $rc -eq 0
check "render through a link to mptool draws" cmp -s "$dir/linked.png" "$dir/probe.png"
cp "$mptool" "$dir/elsewhere/mptool-copy"
printf '#!/bin/sh\ntouch "%s/decoy-ran"\n' "$dir" > "$dir/decoy/mptool-render"
chmod +x "$dir/decoy/mptool-render"
err=$(PATH="$dir/decoy:$PATH" "$dir/elsewhere/mptool-copy" render "$dir/two.mp" -o "$dir/copy.png" 2>&1); rc=$?
check "a copy of mptool without its drawing program exits 1 (got $rc)" test $rc -eq 1
check "and names what is missing ($err)" grep -q "^mptool: $dir/elsewhere/.*/varlush-editor/mptool-render: нет программы, которая рисует картинки" <<<"$err"
check "and runs no mptool-render from the PATH" test ! -e "$dir/decoy-ran"
check "and writes no picture" test ! -e "$dir/copy.png"
err=$("$dir/elsewhere/mptool-copy" render "$dir/two.mp" 2>&1); rc=$?
check "wrong usage of render is still found without the drawing program (exit $rc)" test $rc -eq 2
check "with mptool's usage of render" grep -q '^Использование: mptool render ' <<<"$err"

# --- --size: the picture fitted into N x N ---
# The width and height a PNG file's header gives.
# A level is 7 x 6 cells; sheets of two levels (748 x 356 at scale 1) and of
# nine (1480 x 1036).
while read -r map shape args; do
    rm -f "$dir/fitted.png"
    # shellcheck disable=SC2086
    "$mptool" render "$dir/$map.mp" $args -o "$dir/fitted.png"; rc=$?
    check "render $map $args exits 0 (got $rc)" test $rc -eq 0
    check "render $map $args is $shape (got $(png_size "$dir/fitted.png"))" test "$(png_size "$dir/fitted.png")" = "$shape"
done <<'EOF'
two 256x219 --level 2 --size 256
two 256x219 --size 256 --level 1
two 16x14 --level 1 --size 16
two 1120x960 --level 1 --size 1120
two 1121x961 --level 1 --size 1121
two 256x122 --size 256
nine 128x90 --size 128
nine 4096x2867 --size 4096
EOF
# A preview of a level (up to 1120 pixels, the size its cells are drawn at
# when mptool is built) is drawn by mptool alone: what file managers ask for
# dozens at once. At that size it is the drawing program's picture.
check "'render --level 1 --size 256' loads no Qt" \
    test "$(qt_loaded render "$dir/nine.mp" --level 1 --size 256 -o "$dir/preview.png")" -eq 0
check "'render --level 1 --size 1121' draws with Qt" \
    test "$(qt_loaded render "$dir/nine.mp" --level 1 --size 1121 -o "$dir/preview.png")" -gt 0
"$mptool" render "$dir/nine.mp" --level 2 --size 1120 -o "$dir/preview.png"
"$mptool" render "$dir/nine.mp" --level 2 --scale 3.2 -o "$dir/scaled.png"
check "a preview at 1120 pixels is the picture at scale 3.2" cmp -s "$dir/preview.png" "$dir/scaled.png"
# The same conventions as every picture: standard streams, levels, names.
"$mptool" render "$dir/nine.mp" --level 3 --size 200 -o "$dir/preview.png"
"$mptool" render - --level 3 --size 200 -o - < "$dir/nine.mp" | cat > "$dir/piped.png"
check "a preview from standard input to standard output" cmp -s "$dir/piped.png" "$dir/preview.png"
err=$("$mptool" render "$dir/two.mp" --level 3 --size 200 -o "$dir/none.png" 2>&1); rc=$?
check "a preview of a level the map lacks exits 1 (got $rc)" test $rc -eq 1
check "and says so ($err)" test "$err" = "mptool: $dir/two.mp: нет уровня 3 (уровней в карте: 2)"
check "and writes nothing" test ! -e "$dir/none.png"
"$mptool" render "$dir/two.mp" --level 1 --size 200 -o "$dir/x.jpg" 2>/dev/null; rc=$?
check "a preview is PNG only (exit $rc)" test $rc -eq 1 -a ! -e "$dir/x.jpg"
cp "$dir/two.mp" "$dir/m.mp"
err=$("$mptool" render - --level 1 --size 200 -o - < "$dir/m.mp" 2>&1 >> "$dir/m.mp"); rc=$?
check "a preview appended to its own map is refused (exit $rc: $err)" test $rc -eq 1
check "and the map is kept" cmp -s "$dir/m.mp" "$dir/two.mp"
# A thumbnailer's caller (tumbler) makes the empty file itself and reads the
# preview through its own descriptor: the preview goes into that very file.
exec 3<>"$dir/held.png"
"$mptool" render "$dir/nine.mp" --level 3 --size 200 -o "$dir/held.png"; rc=$?
cat <&3 > "$dir/read-back.png"
exec 3<&-
check "a preview into an empty file held open exits 0 (got $rc)" test $rc -eq 0
check "and is read back through the holder's descriptor" cmp -s "$dir/read-back.png" "$dir/preview.png"
if command -v script >/dev/null; then
    err=$(script -qec "'$mptool' render '$dir/two.mp' --level 1 --size 64 -o -" /dev/null 2>&1)
    check "a preview is not written to a terminal ($err)" grep -q 'mptool: стандартный вывод: картинка — двоичный файл' <<<"$err"
fi

# --- Only a drawing program nobody else could have put there is run ---
# mptool and its drawing program copied as installed, then the program's
# folder opened to others (or, as root, given to another user): a program
# planted there must not run.
helper=$(dirname "$mptool")/../libexec/varlush-editor/mptool-render
mkdir -p "$dir/inst/bin" "$dir/inst/libexec/varlush-editor"
chmod 0755 "$dir/inst" "$dir/inst/bin" "$dir/inst/libexec" "$dir/inst/libexec/varlush-editor"
cp "$mptool" "$dir/inst/bin/mptool"
cp "$helper" "$dir/inst/libexec/varlush-editor/mptool-render"
"$dir/inst/bin/mptool" render "$dir/two.mp" -o "$dir/inst.png"; rc=$?
check "an installed copy draws (exit $rc)" cmp -s "$dir/inst.png" "$dir/probe.png"
printf '#!/bin/sh\ntouch "%s/planted-ran"\n' "$dir" > "$dir/inst/libexec/varlush-editor/mptool-render"
unsafe=("chmod o+w $dir/inst/libexec/varlush-editor" "chmod g+w,o+w $dir/inst/libexec/varlush-editor/mptool-render"
        "chmod 0777 $dir/inst")
if [ "$(id -u)" -eq 0 ]; then
    unsafe+=("chown 65534 $dir/inst/libexec" "chown 65534 $dir/inst/libexec/varlush-editor/mptool-render")
fi
for how in "${unsafe[@]}"; do
    chmod 0755 "$dir/inst" "$dir/inst/libexec" "$dir/inst/libexec/varlush-editor" "$dir/inst/libexec/varlush-editor/mptool-render"
    chown -R "$(id -u)" "$dir/inst"
    $how
    err=$("$dir/inst/bin/mptool" render "$dir/two.mp" -o "$dir/planted.png" 2>&1); rc=$?
    check "after '$how' render exits 1 (got $rc)" test $rc -eq 1
    check "after '$how' it says why ($err)" grep -q "^mptool: $dir/inst/libexec/varlush-editor/mptool-render: программу, которая рисует картинки, может подменить другой пользователь" <<<"$err"
    check "after '$how' the planted program did not run" test ! -e "$dir/planted-ran"
done
# A sticky folder open to all, as /tmp is, lets nobody replace what is in it.
chmod 0755 "$dir/inst/libexec" "$dir/inst/libexec/varlush-editor" "$dir/inst/libexec/varlush-editor/mptool-render"
chown -R "$(id -u)" "$dir/inst"
chmod 1777 "$dir/inst"
"$dir/inst/bin/mptool" render "$dir/two.mp" -o "$dir/planted.png"
check "under a sticky folder open to all the program runs" test -e "$dir/planted-ran"

# --- A picture that cannot get the threads it is drawn with fails, never hangs ---
# Qt fills large areas on threads of its own and, when one cannot be started,
# waited for ever. A limit of one process for an unprivileged user (root is
# never limited) with the right to read the build wherever it is.
if [ "$build" = plain ] && [ "$(id -u)" -eq 0 ] && setpriv --help 2>/dev/null | grep -q ambient-caps; then
    cp "$dir/probe.png" "$dir/kept.png"
    err=$(timeout 60 setpriv --reuid 65534 --regid 65534 --clear-groups --inh-caps=+dac_override \
          --ambient-caps=+dac_override prlimit --nproc=1:1 "$mptool" render "$dir/two.mp" -o "$dir/kept.png" 2>&1)
    rc=$?
    check "render without threads ends with exit 1 (got $rc: $err)" test $rc -eq 1
    check "and says so" grep -q "^mptool: $dir/kept.png: не удаётся запустить поток для рисования" <<<"$err"
    check "and leaves the old picture" cmp -s "$dir/kept.png" "$dir/probe.png"
fi

# --- `-` is standard input for the map and standard output for the picture ---
"$mptool" render "$dir/two.mp" -o "$dir/sheet.png"
"$mptool" render "$dir/two.mp" -o - > "$dir/stdout.png"; rc=$?
check "render -o - exits 0" test $rc -eq 0
check "render -o - writes the PNG to standard output" cmp -s "$dir/stdout.png" "$dir/sheet.png"
"$mptool" render "$dir/two.mp" --level 2 --scale 0.5 -o - | cat > "$dir/piped.png"
"$mptool" render "$dir/two.mp" --level 2 --scale 0.5 -o "$dir/level.png"
check "render -o - into a pipe" cmp -s "$dir/piped.png" "$dir/level.png"
"$mptool" render - -o "$dir/stdin.png" < "$dir/two.mp"; rc=$?
check "render - reads the map from standard input (exit $rc)" cmp -s "$dir/stdin.png" "$dir/sheet.png"
cat "$dir/two.mp" | "$mptool" render - -o - | cat > "$dir/both.png"
check "render - -o - from a pipe into a pipe" cmp -s "$dir/both.png" "$dir/sheet.png"
err=$("$mptool" render - -o "$dir/x.png" < /dev/null 2>&1); rc=$?
check "an empty standard input is no map (exit $rc)" test $rc -eq 1
check "and is named as such" grep -q '^mptool: стандартный ввод: ' <<<"$err"
for how in "$dir/m.mp -o -" "- -o -"; do
    cp "$dir/two.mp" "$dir/m.mp"
    # shellcheck disable=SC2086
    err=$("$mptool" render $how < "$dir/m.mp" 2>&1 >> "$dir/m.mp"); rc=$?
    check "render $how appending to its own map exits 1 (got $rc)" test $rc -eq 1
    check "render $how appending to its own map keeps it" cmp -s "$dir/m.mp" "$dir/two.mp"
    check "render $how says so ($err)" grep -q '^mptool: стандартный вывод: это тот же файл, что и ' <<<"$err"
done
if command -v script >/dev/null; then
    err=$(script -qec "'$mptool' render '$dir/two.mp' -o -" /dev/null 2>&1); rc=$?
    check "render -o - to a terminal is refused ($err)" grep -q 'mptool: стандартный вывод: картинка — двоичный файл, на терминал она не выводится' <<<"$err"
fi
# A file named "-" is reached as ./-
(cd "$dir" && "$mptool" render two.mp -o ./- > "$dir/nothing"); rc=$?
check "render -o ./- exits 0" test $rc -eq 0
check "render -o ./- writes the file named -" cmp -s "$dir/-" "$dir/sheet.png"
check "and nothing to standard output" test ! -s "$dir/nothing"
cp "$dir/two.mp" "$dir/-"
(cd "$dir" && "$mptool" render ./- -o "$dir/dash-map.png" < /dev/null); rc=$?
check "render ./- reads the map named - (exit $rc)" cmp -s "$dir/dash-map.png" "$dir/sheet.png"

# --- The picture format follows the name ---
for name in x.png x.PNG x.Png no-extension .png; do
    rm -f "$dir/$name"
    "$mptool" render "$dir/two.mp" -o "$dir/$name"; rc=$?
    check "-o $name exits 0 (got $rc)" test $rc -eq 0
    check "-o $name is a PNG" is_png "$dir/$name"
done
while read -r name extension; do
    err=$("$mptool" render "$dir/two.mp" -o "$dir/$name" 2>&1); rc=$?
    check "-o $name is refused with exit 1 (got $rc)" test $rc -eq 1
    check "-o $name is named, with what it is not ($err)" \
        test "$err" = "mptool: $dir/$name: картинка записывается только как png, а не «$extension»: дайте файлу имя *.png"
    check "-o $name writes nothing" test ! -e "$dir/$name"
done <<'EOF'
x.jpg jpg
x.JPEG JPEG
x.png.bak bak
picture.bmp bmp
folder.d/x.webp webp
EOF

# --- What a file manager runs never waits on a FIFO, a socket, a terminal or a device ---
# The thumbnailer's own Exec line, expanded as a thumbnail client expands it
# (no shell) with the build's mptool-preview; each case under `timeout`, so
# that a preview that waits fails here instead of hanging the run. Every link
# points into the test's folder: a terminal or /dev/zero is reached through a
# device node made there (root only), or named directly.
previewer=$(dirname "$mptool")/../libexec/varlush-editor/mptool-preview
exec_line=$(sed -n 's/^Exec=//p' "$(dirname "${BASH_SOURCE[0]}")/../../data/org.varlush.MapEditor.thumbnailer.in")
check "the thumbnailer's Exec line is the one this test expands ($exec_line)" \
    test "$exec_line" = "@previewer@ render --level 1 --size %s -o %o -- %i"
thumbnail_command() { # MAP [PREVIEW]: the Exec line for MAP, into PREVIEW ($dir/thumb.png), in the array `command`
    local -a words=()
    read -r -a words <<<"$exec_line"
    command=()
    for word in "${words[@]}"; do
        case $word in
            @previewer@) command+=("$previewer") ;;
            %s) command+=(256) ;;
            %o) command+=("${2:-$dir/thumb.png}") ;;
            %i) command+=("$1") ;;
            *) command+=("$word") ;;
        esac
    done
    rm -f "$dir/thumb.png"
}
thumbnail_command "$dir/two.mp"
timeout 10 "${command[@]}" </dev/null; rc=$?
check "the Exec line previews a map (exit $rc)" test $rc -eq 0
"$mptool" render --level 1 --size 256 -o "$dir/thumb-expected.png" -- "$dir/two.mp"
check "as mptool draws it" cmp -s "$dir/thumb.png" "$dir/thumb-expected.png"
mkfifo "$dir/fifo.mp"
ln -s "$dir/fifo.mp" "$dir/fifo-link.mp"
socket_made=no
if command -v python3 >/dev/null &&
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/socket.mp"; then
    socket_made=yes
fi
nodes_made=no
if mknod "$dir/tty-node" c 5 0 2>/dev/null && mknod "$dir/zero-node" c 1 5 2>/dev/null; then
    ln -s "$dir/tty-node" "$dir/tty-link.mp"
    ln -s "$dir/zero-node" "$dir/zero-link.mp"
    nodes_made=yes
fi
while read -r map what needs; do
    map=${map//\$dir/$dir}
    what=${what//_/ }
    if [ "$needs" = socket ] && [ $socket_made = no ]; then echo "SKIP: $map (no python3 to make a socket)"; continue; fi
    if [ "$needs" = nodes ] && [ $nodes_made = no ]; then echo "SKIP: $map (device nodes need root)"; continue; fi
    thumbnail_command "$map"
    start=$SECONDS
    if [ "$needs" = terminal ] || [ "$map" = "$dir/tty-link.mp" ]; then
        # A terminal of its own, through script(1).
        command -v script >/dev/null || { echo "SKIP: $map (script is missing)"; continue; }
        err=$(timeout 20 script -qec "$(printf '%q ' timeout 10 "${command[@]}") 2>&1" /dev/null </dev/null); rc=$?
        err=${err//$'\r'/}
    else
        err=$(timeout 10 "${command[@]}" 2>&1 </dev/null); rc=$?
    fi
    check "the thumbnailer on $map exits 1 at once (got $rc in $((SECONDS - start)) s)" test $rc -eq 1
    check "the thumbnailer on $map says what it is ($err)" test "$err" = "mptool: $map: Это $what, а не файл карты"
    check "the thumbnailer on $map writes nothing" test ! -e "$dir/thumb.png"
done <<'EOF'
$dir/fifo.mp именованный_канал -
$dir/fifo-link.mp именованный_канал -
$dir/socket.mp сокет socket
/dev/zero устройство -
/dev/tty устройство terminal
$dir/tty-link.mp устройство nodes
$dir/zero-link.mp устройство nodes
EOF
# Nor does it wait on, or write into, a preview's name that is no file: a
# FIFO nobody reads, a socket, a device, a folder; each is left as it was.
mkfifo "$dir/fifo.png"
ln -s "$dir/fifo.png" "$dir/fifo-link.png"
mkdir "$dir/folder.png"
[ $socket_made = yes ] && python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/socket.png"
[ $nodes_made = yes ] && mknod "$dir/null-node.png" c 1 3
# the preview's name | what it is said to be | what the test needs | test(1)'s test of its kind
while read -r preview what needs kind; do
    preview=${preview//\$dir/$dir}
    what=${what//_/ }
    if [ "$needs" = socket ] && [ $socket_made = no ]; then echo "SKIP: $preview (no python3 to make a socket)"; continue; fi
    if [ "$needs" = nodes ] && [ $nodes_made = no ]; then echo "SKIP: $preview (device nodes need root)"; continue; fi
    thumbnail_command "$dir/two.mp" "$preview"
    start=$SECONDS
    err=$(timeout 10 "${command[@]}" 2>&1 </dev/null); rc=$?
    check "the thumbnailer into $preview exits 1 at once (got $rc in $((SECONDS - start)) s)" test $rc -eq 1
    check "the thumbnailer into $preview says what it is ($err)" test "$err" = "mptool: $preview: $what"
    check "the thumbnailer leaves $preview as it was" test "$kind" "$preview"
done <<'OUTPUTS'
$dir/fifo.png Это_именованный_канал,_а_не_файл_картинки - -p
$dir/fifo-link.png Это_именованный_канал,_а_не_файл_картинки - -p
$dir/socket.png Это_сокет,_а_не_файл_картинки socket -S
$dir/null-node.png Это_устройство,_а_не_файл_картинки nodes -c
$dir/folder.png это_папка,_а_не_картинка - -d
OUTPUTS
check "nothing was written into the folder" test -z "$(ls -A "$dir/folder.png")"
check "no temporary file is left" test -z "$(find "$dir" -maxdepth 1 -name '.*~*')"
# Standard output is written whatever it is, a pipe included.
timeout 10 "$previewer" render --level 1 --size 256 -o - -- "$dir/two.mp" </dev/null | cat >"$dir/piped-thumb.png"
check "the previewer run directly writes to standard output, a pipe" cmp -s "$dir/piped-thumb.png" "$dir/thumb-expected.png"

# mptool's own render reads what a command-line tool reads: a FIFO a writer
# feeds, a process substitution; and writes what it writes, a FIFO a reader
# empties included.
for drawing in "--level 1 --size 256" "--scale 0.5"; do
    rm -f "$dir/direct.png"
    # shellcheck disable=SC2086
    "$mptool" render "$dir/two.mp" $drawing -o "$dir/direct.png"
    rm -f "$dir/fed.png"
    # The writer gives up too when nothing reads (a regression).
    timeout 20 sh -c 'cat "$1" > "$2"' sh "$dir/two.mp" "$dir/fifo.mp" &
    # shellcheck disable=SC2086
    timeout 20 "$mptool" render "$dir/fifo.mp" $drawing -o "$dir/fed.png"; rc=$?
    wait
    check "mptool render $drawing reads a FIFO a writer feeds (exit $rc)" cmp -s "$dir/fed.png" "$dir/direct.png"
    rm -f "$dir/fed.png"
    # shellcheck disable=SC2086
    timeout 20 "$mptool" render <(cat "$dir/two.mp") $drawing -o "$dir/fed.png"; rc=$?
    check "mptool render $drawing reads <(...) (exit $rc)" cmp -s "$dir/fed.png" "$dir/direct.png"
    rm -f "$dir/fed.png"
    timeout 20 cat "$dir/fifo.png" >"$dir/fed.png" &
    # shellcheck disable=SC2086
    timeout 20 "$mptool" render "$dir/two.mp" $drawing -o "$dir/fifo.png"; rc=$?
    wait
    check "mptool render $drawing writes into a FIFO a reader empties (exit $rc)" cmp -s "$dir/fed.png" "$dir/direct.png"
done

# --- Memory does not grow with the number of levels ---
if [ -x /usr/bin/time ]; then
    peak() { /usr/bin/time -f %M -o "$dir/peak" "$mptool" render "$1" --scale 2 -o "$dir/peak.png" && tail -1 "$dir/peak"; }
    nine=$(peak "$dir/nine.mp"); full=$(peak "$dir/full.mp")
    # Drawn whole, the 99-level sheet alone would be 2960 x 17032 x 4 bytes, 197 MiB.
    check "a 99-level sheet at scale 2 peaks at ${full} KiB, a 9-level one at ${nine} KiB" \
        test "$full" -le $((nine + 16384))
    check "the 99-level sheet is whole" test "$(png_size "$dir/peak.png")" = 2960x17032
else
    echo "SKIP: memory (GNU time is missing; bash scripts/bootstrap test installs it)"
fi

finish mptool_render
