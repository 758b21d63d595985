#!/bin/bash
# The Windows installer's round trip under Wine, in a Wine prefix of the
# test's own: installed silently for the current user (with another program's
# claim on .mp before it) and for all users (/ALLUSERS), each time the files,
# the Start menu's shortcut, the registry, the installed programs and the
# association of .mp are checked; then uninstalled silently by the command
# Windows keeps for it, after which the files of drive C, HKEY_CURRENT_USER
# and HKEY_LOCAL_MACHINE\Software must be as they were before. Once more with
# .mp claimed by a third program while installed: the uninstaller leaves it
# to that program. And the portable zip's listing and programs.
#   installer_roundtrip.sh SETUP.exe PORTABLE.zip SHELL_PROBE.exe VERSION
# Skipped (77) without makensis, which made the installer, or Wine.
set -u
setup=$1
zip=$2
probe=$3
version=$4
name=varlush-editor-$version
tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
shortcut="Редактор карт для Варлуша.lnk"

command -v makensis >/dev/null 2>&1 || { echo "SKIP: no makensis (apt-get install nsis), so no installer"; exit 77; }
wine=
for candidate in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$candidate" >/dev/null 2>&1; then
        wine=$(command -v "$candidate")
        break
    fi
done
[ -n "$wine" ] || { echo "SKIP: no Wine (apt-get install wine64)"; exit 77; }
wineserver=$(bash "$tree/scripts/wine-run" --server)
[ -f "$setup" ] && [ -f "$zip" ] || { echo "FAIL: build windows_installer first ($setup, $zip)"; exit 1; }
setup=$(realpath "$setup")
zip=$(realpath "$zip")
probe=$(realpath "$probe")

. "$tree/tests/support/checks.sh"
say_passes=
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d LANG=C.UTF-8
# The prefix's processes end with the test, however it ends.
cleanup() { "$wineserver" -k 2>/dev/null; "$wineserver" -w 2>/dev/null; }
trap 'exit 143' TERM INT HUP
cd "$dir" || exit 1

# The prefix's server runs from here to the end, with its output on
# /dev/null: one started by a program would keep the test's output open, and
# ctest waiting.
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
win() { timeout 60 "$wine" "$@"; }
unix_path() { local p=${1//\\//}; printf '%s/drive_c%s' "$WINEPREFIX" "${p#[Cc]:}"; }

# A registry export as one line a value, KEY|NAME|VALUE (strings unquoted,
# @ the default value), and a line of its own for each key: so that keys
# left empty show too.
flatten() {
    iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r' | sed -e ':a' -e '/\\$/{N;s/\\\n *//;ba}' | awk '
        function unescape(s) { gsub(/\\\\/, "\001", s); gsub(/\\"/, "\"", s); gsub(/\001/, "\\", s); return s }
        /^\[.*\]$/ { key = substr($0, 2, length($0) - 2); print key; next }
        key == "" || $0 == "" { next }
        {
            if (substr($0, 1, 2) == "@=") {
                name = "@"; value = substr($0, 3)
            } else if (match($0, /^"([^"\\]|\\.)*"=/)) {
                name = unescape(substr($0, 2, RLENGTH - 3)); value = substr($0, RLENGTH + 1)
            } else {
                print "unreadable: " $0; next
            }
            if (value ~ /^".*"$/) value = unescape(substr(value, 2, length(value) - 2))
            print key "|" name "|" value
        }'
}
registry() { # NAME [KEY]: KEY (HKCU) flattened into NAME.reg
    win reg export "${2:-HKCU}" "$1.export" /y >/dev/null && flatten "$1.export" >"$1.reg"
}
# Everything of drive C but the temporary folders, and HKEY_CURRENT_USER;
# with "all", HKEY_LOCAL_MACHINE\Software too (some seconds more), but for
# the network cards Wine finds at some time of its own.
snapshot() { # NAME [all]
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows/temp -prune -o -path './users/*/Temp' -prune -o -print |
        sort) >"$1.files"
    registry "$1"
    if [ "${2:-}" = all ]; then
        registry "$1-hklm" 'HKLM\Software'
        grep -v '\\Windows NT\\CurrentVersion\\NetworkCards' "$1-hklm.reg" >"$1-machine.reg"
    fi
}
same_as_before() { # NAME [all]: what was left behind
    diff before.files "$1.files" && diff before.reg "$1.reg" &&
        if [ "${2:-}" = all ]; then diff before-machine.reg "$1-machine.reg"; fi
}
# HKEY_CURRENT_USER and the installer's keys in HKEY_LOCAL_MACHINE, as they
# are now, into now.reg.
machine_keys=('Software\Classes\.mp' 'Software\Classes\Varlush.MapFile'
              'Software\Microsoft\Windows\CurrentVersion\Uninstall\VarlushMapEditor')
current() {
    registry now
    for key in "${machine_keys[@]}"; do
        if win reg export "HKLM\\$key" key.export /y >/dev/null 2>&1; then flatten key.export >>now.reg; fi
    done
}
hex() { od -An -tx1 -v | tr -d ' \n'; }
contains_utf16() { # FILE TEXT: whether FILE holds TEXT in UTF-16 (as a shortcut holds its target)
    [[ $(hex <"$1") == *"$(printf '%s' "$2" | iconv -t UTF-16LE | hex)"* ]]
}
value() { # FILE KEY NAME
    grep -F "$2|$3|" "$1" | head -n1 | cut -d'|' -f3-
}

# The zip, read by Python's reader: one folder of the version's name, the two
# programs and the texts.
python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print("\n".join(sorted(z.namelist())))
z.extractall(sys.argv[2])' "$zip" portable >zip.txt
printf '%s\n' "$name/" "$name/LICENSE.txt" "$name/LICENSES.txt" "$name/README-ru.txt" "$name/mptool.exe" \
    "$name/varlush-editor.exe" >zip-expected.txt
check "the zip holds the folder, the two programs and the texts" diff zip-expected.txt zip.txt
guide=portable/$name/README-ru.txt
check "the guide has Windows' line ends" test "$(grep -c $'\r$' "$guide")" -eq "$(wc -l <"$guide")"
check "the guide starts with UTF-8's byte order mark" test "$(head -c3 "$guide" | hex)" = efbbbf
check "the guide is Russian UTF-8" grep -q "Слово доступа" "$guide"
check "the guide names its version" grep -q "Варлуша $version" "$guide"
check "the guide is not the developers' README" test -z "$(grep -e "apt" -e "bootstrap" "$guide")"
check "LICENSE.txt is the GPL" grep -q "GNU GENERAL PUBLIC LICENSE" "portable/$name/LICENSE.txt"
# The notices name what the programs link statically, each with its licence.
notices=portable/$name/LICENSES.txt
check "LICENSES.txt has Windows' line ends" test "$(grep -c $'\r$' "$notices")" -eq "$(wc -l <"$notices")"
# The text of the notice whose title begins with TITLE: from the rule under
# the title to the next rule (78 "=", as notices.py draws them; licence texts
# underline their own headings with shorter ones).
notice() { tr -d '\r' <"$notices" | awk -v title="$1" '
    length($0) == 78 && /^=+$/ { if (body) exit; if (titled) { body = 1; next } }
    index($0, title) == 1 { titled = 1; next }
    body { print }'; }
while IFS='|' read -r title licence; do
    check "LICENSES.txt has the notice of $title, with its licence" grep -qF "$licence" <(notice "$title")
done <<'NOTICES'
Qt 6.4.2: Qt Core, Qt Gui, Qt Widgets, |GNU LESSER GENERAL PUBLIC LICENSE
HarfBuzz-NG (part of Qt)|Permission is hereby granted, without written agreement
PCRE2 (part of Qt)|PCRE2 LICENCE
LibJPEG-turbo (part of Qt)|The authors make NO WARRANTY
Efficient Binary-Decimal and Decimal-Binary Conversion Routines for IEEE Doubles (part of Qt)|the V8 project authors
Unicode Character Database (UCD) (part of Qt)|UNICODE, INC. LICENSE AGREEMENT
TinyCBOR (part of Qt)|Permission is hereby granted, free of charge
libpng 1.6.39|PNG Reference Library License
libsodium 1.0.18|ISC License
zlib (Debian's libz-mingw-w64)|Jean-loup Gailly
MinGW-w64 run-time (|Files: mingw-w64-crt
MinGW-w64 run-time (libmingw32.a, libmingwex.a, libmsvcrt.a, libpthread.a)|Files: mingw-w64-libraries/winpthreads
GCC run-time libraries (|GCC RUNTIME LIBRARY EXCEPTION
NOTICES
# A part that the programs do not link is not named (no OpenGL, no network).
check "LICENSES.txt names no OpenGL headers" test -z "$(grep "^OpenGL" "$notices")"
check "LICENSES.txt names no Qt's own zlib (zlib is Debian's)" test -z "$(grep "(zlib) (part of Qt)" "$notices")"
check "LICENSES.txt names no public suffix list" test -z "$(grep -i "public suffix" "$notices")"

# A new prefix, with the keys every Windows has, .mp already claimed by
# another program of the user's, and Wine's display driver that needs no
# display (the x11 one, with none to open, leaves every program that makes a
# window waiting for seconds).
win wineboot -i >/dev/null 2>&1
check "Wine made its prefix" test -d "$WINEPREFIX/drive_c/users"
# --help points to the guide that ships beside the program.
check "--help ends by pointing to the shipped guide" \
    test "$(win "portable/$name/varlush-editor.exe" --help | tr -d '\r' | tail -n1)" = \
    "Подробнее: руководство README-ru.txt в папке программы"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Classes\.mp]' '@="Other.MapFile"' '' \
    '[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall]' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Drivers]' '"Graphics"="null"' '' >setup.reg
win reg import setup.reg >/dev/null 2>&1
check "the registry is prepared" test $? -eq 0
# A new session, whose desktop (explorer.exe) takes the driver, and stays up
# from here on: started by an uninstaller, it would be one of the processes
# the test waits for.
"$wineserver" -k
"$wineserver" -w
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" "$probe" hold </dev/null >hold.txt 2>&1 &
for ((i = 0; i < 100; i++)); do [ -s hold.txt ] && break; sleep 0.1; done
check "a window holds Wine's desktop" grep -q "^holding" hold.txt
snapshot before all
folders='Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
local_appdata=$(value before.reg "HKEY_CURRENT_USER\\$folders" 'Local AppData')
programs=$(value before.reg "HKEY_CURRENT_USER\\$folders" Programs)
common_programs=$(value before-machine.reg "HKEY_LOCAL_MACHINE\\$folders" 'Common Programs')
check "Wine names the user's folders" test -n "$local_appdata" -a -n "$programs" -a -n "$common_programs"
check "Wine names the user's folders under drive C" test -d "$(unix_path "$local_appdata")"
head -c 336 /dev/zero >"Карта.mp"

# The installed programs, shortcut and keys: ROOT (HKEY_CURRENT_USER or
# HKEY_LOCAL_MACHINE), the installation's folder and the Start menu's.
check_installed() {
    local root=$1 folder=$2 menu=$3 at
    at=$(unix_path "$folder")
    (cd "$at" 2>/dev/null && ls) >installed.txt
    printf '%s\n' LICENSE.txt LICENSES.txt README-ru.txt application-x-varlush-map.ico mptool.exe uninstall.exe \
        varlush-editor.exe |
        diff - installed.txt
    check "$root: the programs, texts, map icon and uninstaller are installed" test $? -eq 0
    for file in varlush-editor.exe mptool.exe README-ru.txt LICENSE.txt LICENSES.txt; do
        check "$root: $file is the zip's" cmp -s "portable/$name/$file" "$at/$file"
    done
    check "$root: the map icon is the tree's" cmp -s "$tree/resources/icons/application-x-varlush-map.ico" "$at/application-x-varlush-map.ico"
    check "$root: the shortcut is in the Start menu's Programs" test -f "$(unix_path "$menu")/$shortcut"
    check "$root: the shortcut starts the installed editor" contains_utf16 "$(unix_path "$menu")/$shortcut" \
        "$folder\\varlush-editor.exe"

    current
    local uninstall="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VarlushMapEditor"
    local classes="$root\\Software\\Classes" line
    while IFS= read -r line; do
        check "$root: the registry holds $line" grep -qxF "$line" now.reg
    done <<EOF
$classes\\.mp|@|Varlush.MapFile
$classes\\.mp\\OpenWithProgids|Varlush.MapFile|hex(0):
$classes\\Varlush.MapFile|@|Карта Варлуша
$classes\\Varlush.MapFile\\DefaultIcon|@|$folder\\application-x-varlush-map.ico
$classes\\Varlush.MapFile\\shell\\open\\command|@|"$folder\\varlush-editor.exe" "%1"
$uninstall|DisplayName|Редактор карт для Варлуша
$uninstall|DisplayIcon|$folder\\varlush-editor.exe,0
$uninstall|DisplayVersion|$version
$uninstall|Publisher|Varlush
$uninstall|InstallLocation|$folder
$uninstall|NoModify|dword:00000001
$uninstall|NoRepair|dword:00000001
EOF
    check "$root: the uninstaller is named" grep -qxF "$uninstall|UninstallString|\"$folder\\uninstall.exe\"$4" now.reg
    check "$root: and its silent command" grep -qxF "$uninstall|QuietUninstallString|\"$folder\\uninstall.exe\" /S$4" now.reg
    check "$root: the size is given" grep -qF "$uninstall|EstimatedSize|dword:" now.reg

    check "$root: the installed editor says its version" \
        test "$(win "$at/varlush-editor.exe" --version | tr -d '\r' | head -n1)" = "varlush-editor $version"
    check "$root: the installed mptool reads a map" \
        test "$(win "$at/mptool.exe" info "Карта.mp" | tr -d '\r' | grep '^levels')" = "levels 2"
}

# What Windows' own lookup makes of .mp (shlwapi's AssocQueryString); Wine
# reads HKEY_CLASSES_ROOT from HKEY_LOCAL_MACHINE alone, so that for the
# user's own keys its answer may be nothing, but never another program.
check_association() { # FOLDER, then "must" when the lookup must answer
    win "$probe" assoc .mp | tr -d '\r' >assoc.txt
    if [ "${2:-}" = must ] || [ -s assoc.txt ]; then
        printf '%s\n' "command \"$1\\varlush-editor.exe\" \"%1\"" "executable $1\\varlush-editor.exe" \
            "icon $1\\application-x-varlush-map.ico" "type Карта Варлуша" | diff - assoc.txt
        check ".mp opens in the installed editor" test $? -eq 0
    fi
}

uninstall() { # ROOT: by the silent command Windows keeps, as Settings runs it
    local command
    command=$(value now.reg "$1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VarlushMapEditor" \
        QuietUninstallString)
    win "$probe" run "$command"
    check "$1: the uninstaller exits 0" test $? -eq 0
}

# For the current user, over another program's claim on .mp, which comes back.
win "$setup" /S
check "the installer exits 0" test $? -eq 0
check_installed HKEY_CURRENT_USER "$local_appdata\\Programs\\Varlush Map Editor" "$programs" ""
check "the other program's claim on .mp is kept for the uninstaller" \
    grep -qxF 'HKEY_CURRENT_USER\Software\Classes\.mp|Varlush.MapFile.Previous|Other.MapFile' now.reg
check "nothing of it goes to HKEY_LOCAL_MACHINE" test -z "$(grep -F 'Varlush' now.reg | grep '^HKEY_LOCAL_MACHINE')"
check_association "$local_appdata\\Programs\\Varlush Map Editor"
uninstall HKEY_CURRENT_USER
snapshot after-user
check "uninstalled for the user, nothing is left and .mp is the other program's again" same_as_before after-user

# For all users: Program Files, everyone's Start menu, HKEY_LOCAL_MACHINE,
# where Wine's own lookup finds the association.
win "$setup" /S /ALLUSERS
check "the installer for all users exits 0" test $? -eq 0
check_installed HKEY_LOCAL_MACHINE 'C:\Program Files\Varlush Map Editor' "$common_programs" " /ALLUSERS"
check "nothing of it goes to HKEY_CURRENT_USER" test -z "$(grep -F 'Varlush' now.reg | grep '^HKEY_CURRENT_USER')"
check_association 'C:\Program Files\Varlush Map Editor' must
uninstall HKEY_LOCAL_MACHINE
snapshot after-all
check "uninstalled for all users, nothing is left" same_as_before after-all

# A third program claims .mp while the editor is installed: the uninstaller
# leaves .mp to it, and takes only its own keys.
win "$setup" /S
current
win reg add 'HKCU\Software\Classes\.mp' /ve /d Third.MapFile /f >/dev/null
uninstall HKEY_CURRENT_USER
current
check "a later claim on .mp is left alone" grep -qxF 'HKEY_CURRENT_USER\Software\Classes\.mp|@|Third.MapFile' now.reg
win reg add 'HKCU\Software\Classes\.mp' /ve /d Other.MapFile /f >/dev/null
snapshot after-third all
check "and nothing else of the editor's is left, nor of any round in HKEY_LOCAL_MACHINE" same_as_before after-third all

finish installer_roundtrip
