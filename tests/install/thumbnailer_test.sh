#!/bin/bash
# Previews of map files as file managers make them: the thumbnailer that
# `cmake --install` puts in share/thumbnailers, its Exec line expanded as
# GNOME and tumbler expand it (file names with spaces, quotes, a leading dash,
# shell syntax, percent signs, a line break), and the real thumbnail clients
# of Debian's desktops, run without a display: GNOME's thumbnail factory
# (which runs the thumbnailer in its bubblewrap sandbox) and tumbler's D-Bus
# service, on a private D-Bus. Those two see the staged files through an
# overlay on /usr in a mount namespace of their own, so they need root (as CI
# has); without it they are skipped. So are they for a sanitizer build:
# GNOME's sandbox gives the program neither the sanitizers' settings nor what
# their leak check needs to run.
#   bash tests/install/thumbnailer_test.sh BUILD_DIR SOURCE_DIR [plain|sanitized]
set -u
build=$1
source=$(cd "$2" && pwd)
variant=${3:-plain}
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
python=/usr/bin/python3
client=$source/tests/install/thumbnail_client.py
tumblerd=$(ls /usr/lib/*/tumbler-1/tumblerd 2>/dev/null | head -1)
if ! "$python" -c 'import gi; gi.require_version("GnomeDesktop", "4.0"); gi.require_version("GdkPixbuf", "2.0")' \
        2>/dev/null || [ -z "$tumblerd" ] || ! command -v dbus-run-session gdbus >/dev/null; then
    echo "thumbnailer_test: python3-gi, gir1.2-gnomedesktop-4.0, tumbler or dbus is missing (bash scripts/bootstrap test installs them)"
    exit 77
fi

stage=$dir/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
thumbnailer=$stage/usr/share/thumbnailers/org.varlush.MapEditor.thumbnailer
check "the thumbnailer is installed" test -f "$thumbnailer"
check "it is for the map type" grep -qx 'MimeType=application/x-varlush-map;' "$thumbnailer"
check "the map type is the one the package declares" \
    grep -q 'type="application/x-varlush-map"' "$stage/usr/share/mime/packages/org.varlush.MapEditor.xml"
program=$(sed -n 's/^TryExec=//p' "$thumbnailer")
check "it runs the installed mptool-preview ($program)" test "$program" = /usr/libexec/varlush-editor/mptool-preview
check "which is there" test -x "$stage$program"
check "its Exec line runs that" grep -q "^Exec=$program " "$thumbnailer"
# The same, run from the staging folder.
staged=$dir/staged.thumbnailer
sed "s|=/usr/|=$stage/usr/|" "$thumbnailer" > "$staged"
export PATH=$stage/usr/bin:$PATH

# Maps under hostile names, and what each preview must be: the first level,
# as mptool draws it at that size.
maps=$dir/maps
mkdir -p "$maps"
map_level() { printf 'level %s\n1 1 1 1 1 1 1\n1 4 0 2 0 3 1\n1 0 2 0 %s 0 1\n1 0 0 1 0 -1 1\n1 3 0 0 0 3 1\n1 1 1 1 1 1 1\n' "$1" "$2"; }
{ map_level 1 2; map_level 2 4; } | mptool pack - "$maps/reference.mp"
for size in 128 256 512 1024; do
    mptool render --level 1 --size $size -o "$dir/expected-$size.png" -- "$maps/reference.mp"
done
names=("a map.mp" "-draft.mp" "it's \"quoted\".mp" '$(touch injected) `touch injected`.mp' 'back\slash;&|*?.mp'
       "новая карта.mp" $'line\nbreak.mp' "%s %i %o %%.mp" " leading space.mp")
for name in "${names[@]}"; do
    cp "$maps/reference.mp" "$maps/$name"
done

# --- The Exec line, expanded as each client expands it ---
for how in gnome tumbler; do
    for name in "${names[@]}"; do
        for path in "$maps/$name" "$name"; do # absolute as clients give it, and relative (a leading dash)
            out="$dir/out put $how.png"
            rm -f "$out"
            (cd "$maps" && "$python" "$client" exec $how "$staged" 256 "$path" "$out"); rc=$?
            check "$how's expansion, '$path': exit 0 (got $rc)" test $rc -eq 0
            check "$how's expansion, '$path': the first level at 256 pixels" cmp -s "$out" "$dir/expected-256.png"
        done
    done
done
check "no file name ran as a command" test ! -e "$maps/injected" -a ! -e "$dir/injected"

# --- What is no map file is refused at once, never waited on ---
# A FIFO or a socket named *.mp, and a link to a FIFO (in this test's folder),
# through the installed program as each client runs it; `timeout` makes a
# preview that waits fail here instead of hanging the run.
streams=$dir/streams
mkdir -p "$streams"
mkfifo "$streams/fifo.mp"
ln -s "$streams/fifo.mp" "$streams/link.mp"
"$python" -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$streams/socket.mp"
for how in gnome tumbler; do
    for stream in fifo.mp link.mp socket.mp; do
        out="$dir/stream $how.png"
        rm -f "$out"
        start=$SECONDS
        err=$(timeout 20 "$python" "$client" exec $how "$staged" 256 "$streams/$stream" "$out" 2>&1); rc=$?
        check "$how's expansion, $stream: exit 1 at once (got $rc in $((SECONDS - start)) s)" test $rc -eq 1
        check "$how's expansion, $stream: not a map file ($err)" grep -q "^mptool: $streams/$stream: Это .*, а не файл карты\$" <<<"$err"
        check "$how's expansion, $stream: no preview" test ! -e "$out"
    done
done

# --- The real clients ---
if [ "$variant" = sanitized ]; then
    echo "SKIP: GNOME's thumbnail factory and tumbler (a sanitizer build does not run in GNOME's sandbox)"
elif [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: GNOME's thumbnail factory and tumbler (they need root for a mount namespace)"
else
    mkdir -p "$dir/upper" "$dir/overlay" "$dir/home"
    broken="$maps/broken.mp"
    head -c 100 "$maps/reference.mp" > "$broken"
    cat > "$dir/clients.sh" <<EOF
set -u
mount -t overlay overlay -o lowerdir=$stage/usr:/usr,upperdir=$dir/upper,workdir=$dir/overlay /usr || exit 1
update-mime-database /usr/share/mime
export HOME=$dir/home XDG_CACHE_HOME=$dir/home/cache XDG_RUNTIME_DIR=$dir/home
unset XDG_DATA_DIRS DISPLAY WAYLAND_DISPLAY
for size in 128 256 512 1024; do
    "$python" "$client" gnome \$size "$maps/$name" "$dir/gnome-\$size.png" || echo "gnome \$size failed"
done
"$python" "$client" gnome 256 "$broken" "$dir/gnome-broken.png" 2>/dev/null && echo "gnome: a broken map had a preview"
dbus-run-session -- bash -c '
    "$tumblerd" 2>/dev/null & tumbler=\$!
    for i in \$(seq 100); do
        gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner \
            org.freedesktop.thumbnails.Thumbnailer1 2>/dev/null | grep -q true && break
        sleep 0.1
    done
    "$python" "$client" tumbler large "\$@" > "$dir/tumbler.txt" || echo "tumbler failed"
    "$python" "$client" tumbler normal "$broken" >/dev/null 2>&1 && echo "tumbler: a broken map had a preview"
    kill \$tumbler' tumbler "\${@}"
EOF
    outcome=$(unshare -m bash "$dir/clients.sh" "${names[@]/#/$maps/}" 2>&1 | grep -v 'fd limit\|^$')
    check "the clients had no trouble (${outcome:-none})" test -z "$outcome"
    for size in 128 256 512 1024; do
        check "GNOME's factory: a $size-pixel preview of the first level" \
            "$python" "$client" same "$dir/gnome-$size.png" "$dir/expected-$size.png"
    done
    check "tumbler: a preview of each of ${#names[@]} maps" test "$(grep -c . "$dir/tumbler.txt" 2>/dev/null)" -eq ${#names[@]}
    while read -r preview; do
        check "tumbler: $(basename "$preview") is the first level" "$python" "$client" same "$preview" "$dir/expected-256.png"
    done < "$dir/tumbler.txt"
fi

finish thumbnailer_test
