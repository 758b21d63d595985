#!/bin/bash
# Installs the package built by `cpack -G DEB` with apt, checks that the menu
# entry's command starts the editor, that the map type is known and that man
# shows both manual pages, then removes the package and checks that nothing of
# it is left. Changes the system it runs on: CI runs it on a throwaway machine,
# as root. apt waits up to 10 minutes for another apt or dpkg to let go of the
# package lock (unattended upgrades, say) instead of failing at once.
#   bash tests/install/deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
deb=$(ls "$build"/varlush-editor_*.deb | head -1)
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

if dpkg-query -W varlush-editor >/dev/null 2>&1; then
    echo "deb_test: varlush-editor is already installed here; remove it first" >&2
    exit 1
fi

# The access word's hash needs libsodium: shlibdeps must have named its package.
check "Depends names libsodium's package" sh -c "dpkg-deb -f '$deb' Depends | grep -q 'libsodium23'"

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
"${apt[@]}" install --no-install-recommends "$deb" >/dev/null
# However this ends, the package does not stay behind.
cleanup() { "${apt[@]}" remove --purge varlush-editor >/dev/null 2>&1 || true; }
trap 'exit 1' INT TERM HUP PIPE
files=$(dpkg -L varlush-editor)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
check "the package holds exactly the expected files" diff -u <(sed 's|^|/|' "$here/expected-files.txt") \
    <(while read -r path; do [ -d "$path" ] || echo "$path"; done <<<"$files" | LC_ALL=C sort)

desktop=/usr/share/applications/org.varlush.MapEditor.desktop
check "menu entry installed" test -f "$desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
check "Exec names the editor on the PATH" test "$(command -v "${exec_line%% *}")" = /usr/bin/varlush-editor
icon=$(sed -n 's/^Icon=//p' "$desktop")
check "the entry's icon is installed" test -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg"
check "the icon cache knows the icon" sh -c "! command -v gtk-update-icon-cache >/dev/null || [ ! -e /usr/share/icons/hicolor/icon-theme.cache ] || grep -q '$icon' /usr/share/icons/hicolor/icon-theme.cache"

# The entry's command starts the editor, as a launcher runs it: with no file
# (%f left out) and with a map (%f given its path). Either way it shows the
# access dialog and waits.
rt=$dir/runtime
mkdir -m 700 "$rt"
: >"$rt/map.mp"
read -r -a words <<<"$exec_line"
for file in '' "$rt/map.mp"; do
    command=()
    for word in "${words[@]}"; do
        if [ "$word" = %f ]; then
            [ -z "$file" ] || command+=("$file")
        else
            command+=("$word")
        fi
    done
    set +e
    XDG_RUNTIME_DIR=$rt QT_QPA_PLATFORM=offscreen timeout 3 "${command[@]}" >"$rt/out" 2>&1
    rc=$?
    set -e
    check "'${command[*]}' started the editor and kept it running (timeout: $rc)" test $rc -eq 124
done

check "mptool runs" sh -c "mptool 2>&1 | grep -q '^Использование: mptool'"
# render is drawn by the package's own drawing program, which mptool finds beside it.
maps=$dir/maps
mkdir "$maps"
printf 'level 1\n1 2 3 4 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n' | mptool pack - "$maps/one.mp"
check "mptool draws pictures" sh -c "mptool render '$maps/one.mp' -o '$maps/one.png' &&
    test \"\$(od -An -tx1 -N8 '$maps/one.png' | tr -d ' ')\" = 89504e470d0a1a0a"
# The thumbnailer's Exec line, as a file manager runs it, makes a 128-pixel preview.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/thumbnailers/org.varlush.MapEditor.thumbnailer)
exec_line=${exec_line//%s/128}
exec_line=${exec_line//%o/$maps/preview.png}
exec_line=${exec_line//%i/$maps/one.mp}
check "the thumbnailer makes a preview" sh -c "$exec_line &&
    test \"\$(od -An -tu1 -j16 -N8 '$maps/preview.png' | tr -s ' ')\" = ' 0 0 0 128 0 0 0 110'"
version=$(varlush-editor --version | sed -n '1s/^varlush-editor //p') || true
check "varlush-editor --version names the package's version" \
    test "$version" = "$(dpkg-query -W -f='${Version}' varlush-editor)"
version=$(mptool --version | sed -n '1s/^mptool //p') || true
check "mptool --version names the package's version" \
    test "$version" = "$(dpkg-query -W -f='${Version}' varlush-editor)"
for page in varlush-editor mptool; do
    check "man finds $page(1) in the package" test "$(man -w "$page" || true)" = "/usr/share/man/man1/$page.1.gz"
    check "man shows $page(1)" sh -c "MANWIDTH=80 man -P cat $page 2>/dev/null | grep -q '^NAME'"
    warnings=$(LC_ALL=C.UTF-8 man --warnings "$page" 2>&1 >/dev/null) || true
    check "man --warnings has nothing to say about $page(1) (${warnings:-nothing})" test -z "$warnings"
    check "man -L ru finds the Russian $page(1)" test "$(man -L ru -w "$page" || true)" = "/usr/share/man/ru/man1/$page.1.gz"
    check "man -L ru shows $page(1) in Russian" \
        sh -c "LC_ALL=C.UTF-8 MANWIDTH=80 man -L ru -P cat $page 2>/dev/null | grep -q '^НАЗВАНИЕ'"
done
# mptool links the distribution's shared C++ run-time, as Debian's policy asks.
check "mptool uses the shared libstdc++" sh -c "ldd /usr/bin/mptool | grep -q 'libstdc++.so.6'"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    for program in mptool varlush-editor; do
        check "bash completes $program from the package" sh -c "bash --norc -c '
            source /usr/share/bash-completion/bash_completion
            __load_completion $program && complete -p $program' | grep -q ' -F _'"
    done
fi
check "map files are known by name" grep -q '^50:application/x-varlush-map:\*\.mp$' /usr/share/mime/globs2
check "map files have their icon" grep -q '^application/x-varlush-map:application-x-varlush-map$' /usr/share/mime/icons
if command -v update-desktop-database >/dev/null; then
    check "the desktop database opens maps with the editor" \
        grep -q '^application/x-varlush-map=.*org\.varlush\.MapEditor\.desktop' /usr/share/applications/mimeinfo.cache
fi

"${apt[@]}" remove --purge varlush-editor >/dev/null
unset -f cleanup
trap - INT TERM HUP PIPE
left=""
while read -r path; do
    [ -e "$path" ] && [ ! -d "$path" ] && left+="$path "
done <<<"$files"
check "no file of the package is left (${left:-none})" test -z "$left"
check "the map type is gone" sh -c "! grep -q varlush /usr/share/mime/globs2"
check "no trace in the desktop database" sh -c "! grep -rqs MapEditor /usr/share/applications/mimeinfo.cache"
check "no trace in the icon cache" sh -c "[ ! -e /usr/share/icons/hicolor/icon-theme.cache ] || ! grep -q org.varlush /usr/share/icons/hicolor/icon-theme.cache"

finish deb_test
