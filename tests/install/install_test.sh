#!/bin/bash
# Installs the build into a staging folder (DESTDIR) and checks what a desktop
# would see there: exactly the expected files, a valid menu entry, AppStream
# metainfo and map type, icons of the right kind and size, working programs,
# their manual pages, and the licence and changelog a distribution wants.
#   bash tests/install/install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi; }
need() { command -v "$1" >/dev/null || { echo "install_test: $1 is missing (bash scripts/bootstrap test installs it)"; exit 77; }; }
need desktop-file-validate
need appstreamcli
need xmllint
need update-mime-database
need mandoc
need man

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
root=$stage/usr
share=$root/share

check "the staged files are exactly the expected ones" \
    diff -u "$source/tests/install/expected-files.txt" <(cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)

desktop=$share/applications/org.varlush.MapEditor.desktop
check "desktop-file-validate" desktop-file-validate "$desktop"
check "Exec takes one file: varlush-editor %f" grep -qx 'Exec=varlush-editor %f' "$desktop"
check "the program is installed" test -x "$root/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
check "the entry opens map files" grep -qx 'MimeType=application/x-varlush-map;' "$desktop"
check "English name" grep -qx 'Name=Varlush Map Editor' "$desktop"
check "Russian name" grep -qx 'Name\[ru\]=Редактор карт для Варлуша' "$desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
check "scalable icon for the entry" test -f "$share/icons/hicolor/scalable/apps/$icon.svg"

metainfo=$share/metainfo/org.varlush.MapEditor.metainfo.xml
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
check "metainfo names the map type, as the entry does" \
    grep -qF "<mediatype>$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$desktop")</mediatype>" "$metainfo"
check "metainfo launches the installed entry" \
    grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo"
# The controls the editor can be used with, each one alone: a pointer, or the
# keyboard (Tab to the grid, the arrows and Space).
for control in pointing keyboard; do
    check "metainfo says the editor supports the $control control" \
        test "$(xmllint --xpath "count(/component/supports/control[text()='$control'])" "$metainfo")" = 1
done
# What software centres show: the licence, who makes it, where it lives, how it
# looks, and the name in English with its Russian translation.
for element in '<project_license>GPL-3.0-or-later</project_license>' \
               '<name>Varlush Map Editor</name>' '<name xml:lang="ru">Редактор карт для Варлуша</name>' \
               '<developer_name>' '<developer id=' '<url type="homepage">https://' '<screenshot type="default">'; do
    check "metainfo has $element" grep -qF "$element" "$metainfo"
done
shot=$(sed -n 's|.*<image type="source"[^>]*>https://[^<]*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
check "the screenshot ${shot:-?} is kept in the tree" test -n "$shot" -a -f "$source/data/screenshots/$shot"

mime=$share/mime/packages/org.varlush.MapEditor.xml
schema=$source/tests/install/shared-mime-info.xsd
check "map type is valid against the shared-mime-info schema" xmllint --noout --schema "$schema" "$mime"
# The schema itself must accept the reference database where there is one.
if [ -f /usr/share/mime/packages/freedesktop.org.xml ]; then
    check "the schema accepts freedesktop.org.xml" \
        xmllint --noout --schema "$schema" /usr/share/mime/packages/freedesktop.org.xml
fi
# update-mime-database parses the package as the desktop will and complains
# about malformed types; its output names the type, glob and icon.
mimeout=$(update-mime-database -V "$share/mime" 2>&1); mimerc=$?
check "update-mime-database exits 0" test $mimerc -eq 0
complaints=$(grep -iE 'error|warning|unknown|invalid' <<<"$mimeout")
check "update-mime-database has no complaint (${complaints:-none})" test -z "$complaints"
check "map files are known by *.mp" grep -qx '50:application/x-varlush-map:\*\.mp' "$share/mime/globs2"
check "map files have their own icon" grep -qx 'application/x-varlush-map:application-x-varlush-map' "$share/mime/icons"
check "the type the entry opens is the one installed" \
    grep -qx "$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$desktop")" <(sed -n 's/^[0-9]*:\([^:]*\):.*/\1/p' "$share/mime/globs2")
# The desktop database, which a file manager asks for the program that opens a
# map on a double-click, names the editor for the map type.
if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$share/applications"
    check "the desktop database opens maps with the editor" \
        grep -qx 'application/x-varlush-map=org.varlush.MapEditor.desktop;' "$share/applications/mimeinfo.cache"
    rm -f "$share/applications/mimeinfo.cache"
fi
check "no magic: map files have no header" sh -c "! grep -q varlush '$share/mime/magic'"
check "the map icon is installed" test -f "$share/icons/hicolor/scalable/mimetypes/application-x-varlush-map.svg"

# The fixed-size icons really are 48 x 48 PNGs.
for png in "$share"/icons/hicolor/48x48/*/*.png; do
    size=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
    check "$(basename "$png") is a 48x48 PNG" test "$(od -An -tx1 -N4 "$png" | tr -d ' ')$size" = 89504e4748x48
done
for svg in "$share"/icons/hicolor/scalable/*/*.svg; do
    check "$(basename "$svg") is well-formed SVG" xmllint --noout "$svg"
done

check "installed mptool runs" sh -c "'$root/bin/mptool' 2>&1 | grep -q '^Использование: mptool'"
# render is drawn by a program of mptool's own, which it finds where it was
# installed beside it.
maps=$(mktemp -d)
printf 'level 1\n1 2 3 4 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n' | "$root/bin/mptool" pack - "$maps/one.mp"
check "installed mptool draws pictures" sh -c "'$root/bin/mptool' render '$maps/one.mp' -o '$maps/one.png' &&
    test \"\$(od -An -tx1 -N8 '$maps/one.png' | tr -d ' ')\" = 89504e470d0a1a0a"
rm -rf "$maps"

# One version: the package's changelog begins with what --version says.
version=$("$root/bin/varlush-editor" --version | sed -n '1s/^varlush-editor //p')
doc=$share/doc/varlush-editor
check "the changelog's latest entry is version ${version:-?}" \
    sh -c "gzip -dc '$doc/changelog.gz' | head -1 | grep -q '^varlush-editor ($version) '"
check "the copyright file is machine-readable" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "the copyright file and the metainfo name the same licence" \
    sh -c "grep -qx 'License: GPL-3+' '$doc/copyright' && grep -q 'GPL-3.0-or-later' '$metainfo'"
check "LICENSE is the GPL version 3" grep -q '^ *Version 3, 29 June 2007$' "$source/LICENSE"

# Every program has its manual page, clean for both mandoc and groff, naming
# the program and the version.
for program in "$root"/bin/*; do
    name=$(basename "$program")
    page=$share/man/man1/$name.1.gz
    check "$name has a manual page" test -f "$page"
    [ -f "$page" ] || continue
    lint=$(gzip -dc "$page" | mandoc -T lint 2>&1)
    check "mandoc -T lint has nothing to say about $name.1 (${lint:-nothing})" test -z "$lint"
    warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    check "man --warnings has nothing to say about $name.1 (${warnings:-nothing})" test -z "$warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
    check "$name.1 names $name" grep -q "^ *$name - " <<<"$text"
    check "$name.1 is of version $version" grep -q "$name $version" <<<"$text"
done

[ "$failures" -eq 0 ] && echo "install_test: all checks passed"
exit $((failures > 0))
