#!/bin/bash
# Installs the build into a staging folder (DESTDIR) and checks what a desktop
# would see there: exactly the expected files, a valid menu entry, AppStream
# metainfo and map type, icons of the right kind and size, working programs,
# their manual pages, and the licence and changelog a distribution wants.
#   bash tests/install/install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
stage=$dir/stage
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
               '<developer_name>' '<developer id=' '<url type="homepage">https://' '<screenshot type="default">' \
               '<url type="bugtracker">https://' '<url type="help">https://'; do
    check "metainfo has $element" grep -qF "$element" "$metainfo"
done
# The search words, in both languages: those of the menu entry.
for language in '' ru; do
    suffix=${language:+[$language]}
    lang=${language:+ xml:lang=\"$language\"}
    words=$(sed -n "s/^Keywords${suffix//[/\\[}=//p" "$desktop" | tr ';' '\n' | sed '/^$/d' | LC_ALL=C sort)
    keywords=$(sed -n "s|^ *<keyword$lang>\([^<]*\)</keyword>|\1|p" "$metainfo" | LC_ALL=C sort)
    check "metainfo's keywords${language:+ ($language)} are the menu entry's (${keywords//$'\n'/ })" \
        test -n "$keywords" -a "$words" = "$keywords"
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

# The fixed-size icons really are PNGs of their folder's size, and both the
# program and the map type have each size.
for dim in 16x16 24x24 32x32 48x48; do
    check "the program's icon at $dim" test -f "$share/icons/hicolor/$dim/apps/org.varlush.MapEditor.png"
    check "the map type's icon at $dim" test -f "$share/icons/hicolor/$dim/mimetypes/application-x-varlush-map.png"
    for png in "$share"/icons/hicolor/$dim/*/*.png; do
        size=$(png_size "$png")
        check "$dim/$(basename "$png") is a $dim PNG" test "$(od -An -tx1 -N4 "$png" | tr -d ' ')$size" = "89504e47$dim"
    done
done
for svg in "$share"/icons/hicolor/scalable/*/*.svg; do
    check "$(basename "$svg") is well-formed SVG" xmllint --noout "$svg"
done

check "installed mptool runs" sh -c "'$root/bin/mptool' 2>&1 | grep -q '^Использование: mptool'"
# render is drawn by a program of mptool's own, which it finds where it was
# installed beside it.
maps=$dir/maps
mkdir "$maps"
printf 'level 1\n1 2 3 4 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n' | "$root/bin/mptool" pack - "$maps/one.mp"
check "installed mptool draws pictures" sh -c "'$root/bin/mptool' render '$maps/one.mp' -o '$maps/one.png' &&
    test \"\$(od -An -tx1 -N8 '$maps/one.png' | tr -d ' ')\" = 89504e470d0a1a0a"
rm -rf "$maps"

# bash-completion finds both programs' completion where it looks for it, under
# XDG_DATA_DIRS, and the file defines the function it names.
if [ -f /usr/share/bash-completion/bash_completion ]; then
    for program in mptool varlush-editor; do
        check "bash-completion loads $program's completion from share/bash-completion/completions" \
            sh -c "XDG_DATA_DIRS='$share' BASH_COMPLETION_USER_DIR=/nonexistent bash --norc -c '
                source /usr/share/bash-completion/bash_completion
                __load_completion $program && complete -p $program' | grep -q ' -F _'"
    done
fi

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

# mandoc 1.14.6 measures a line after turning each non-ASCII character into a
# \[uXXXX] escape, so that a Russian line of 12 letters is "longer than 80
# bytes". Such a message is dropped only where the line really holds at most
# 80 characters.
lint_page() { # the page, uncompressed, on standard input
    local text line
    text=$(cat)
    mandoc -T lint 2>&1 <<<"$text" | while IFS= read -r message; do
        if [[ $message =~ ^mandoc:\ \<stdin\>:([0-9]+):[0-9]+:\ STYLE:\ input\ text\ line\ longer\ than\ 80\ bytes ]]; then
            line=$(sed -n "${BASH_REMATCH[1]}p" <<<"$text")
            [ "$(LC_ALL=C.UTF-8 wc -m <<<"$line")" -le 81 ] && continue
        fi
        printf '%s\n' "$message"
    done
}

# Every program has its manual page, in English and in Russian, clean for both
# mandoc and groff, naming the program and the version.
for program in "$root"/bin/*; do
    name=$(basename "$program")
    for language in en ru; do
        if [ $language = en ]; then folder=man1; else folder=$language/man1; fi
        page=$share/man/$folder/$name.1.gz
        check "$name has a manual page ($language)" test -f "$page"
        [ -f "$page" ] || continue
        lint=$(gzip -dc "$page" | lint_page)
        check "mandoc -T lint has nothing to say about $folder/$name.1 (${lint:-nothing})" test -z "$lint"
        warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        check "man --warnings has nothing to say about $folder/$name.1 (${warnings:-nothing})" test -z "$warnings"
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
        check "$folder/$name.1 names $name" grep -qE "^ *$name +- " <<<"$text"
        check "$folder/$name.1 is of version $version" grep -q "$name $version" <<<"$text"
        # man's own index reader (lexgrog, which mandb and lintian use) finds
        # the one-line description in the NAME section of either language.
        check "lexgrog reads the description of $folder/$name.1" \
            sh -c "lexgrog '$page' | grep -q '\"$name - '"
    done
    # `man -L ru` takes the Russian page from the same tree, the English one
    # otherwise. (Through MANPATH: man -M searches no language's folder.)
    check "man -L ru finds ru/man1/$name.1" \
        test "$(MANPATH=$share/man man -L ru -w "$name" 2>/dev/null)" = "$share/man/ru/man1/$name.1.gz"
    check "man -L ru shows $name in Russian" \
        sh -c "MANPATH='$share/man' LC_ALL=C.UTF-8 MANWIDTH=80 man -L ru -P cat '$name' 2>/dev/null | grep -q '^НАЗВАНИЕ'"
    check "man -L en finds man1/$name.1" \
        test "$(MANPATH=$share/man man -L en -w "$name" 2>/dev/null)" = "$share/man/man1/$name.1.gz"
done

finish install_test
