#!/bin/bash
# The editor's command-line answers as Windows' users meet them, under Wine:
# the access word through a pipe or a file in UTF-8 and in the console's code
# page 866 (a Russian console, set with chcp in cmd), typed on a console
# without being shown, and --help whole on a pipe and on a console.
#   console_word_test.sh WINE-RUN EDITOR.exe ACCESS_PROBE.exe
#
# What Wine cannot show: whether cmd waits for a program of the graphical
# subsystem (Windows' cmd does not, unless start /wait; Wine's start /b hands
# the program cmd's console itself, where Windows has it attach), and a start
# from Explorer, with no console and no standard handles, where the word is
# asked for in a window (a program started from a Unix shell gets the shell's
# descriptors as its handles). Wine gives cmd a console only on a terminal,
# so the console cases run under script(1).
set -u
wine_run=$1
editor=$2
probe=$3
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
cd "$dir" || exit 1
command -v script >/dev/null 2>&1 || { echo "SKIP: no script(1)"; exit 77; }

export WINEPREFIX=$dir/prefix
"$wine_run" --init
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all LANG=C.UTF-8
# Programs in a folder of the prefix's own drive C, so that cmd names them
# plainly.
mkdir -p "$WINEPREFIX/drive_c/test"
cp "$editor" "$WINEPREFIX/drive_c/test/varlush-editor.exe"
cp "$probe" "$WINEPREFIX/drive_c/test/access_probe.exe"
cd "$WINEPREFIX/drive_c/test" || exit 1
is_word() { "$wine" access_probe.exe "$1" </dev/null >/dev/null 2>&1; }
# A command of cmd's on a console of its own (a terminal, through script);
# what the console showed, its line ends made "\n" and the terminal's
# controls taken out.
on_console() { # COMMAND [INPUT, typed once the console is up]
    { if [ -n "${2:-}" ]; then sleep 4; printf '%s' "$2"; fi; } | timeout 120 script -qec "$wine cmd /c '$1'" /dev/null 2>&1 |
        sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g'
}

word='Слово-ёжик'
# Each row: how the word is given (through a pipe from this shell, or from a
# file in cmd after chcp; cmd waits through start /wait) and its bytes.
while IFS='|' read -r how encoding; do
    "$wine" varlush-editor.exe --set-access-word <<<"другое" >/dev/null 2>&1
    check "$how, $encoding: another word before" is_word "другое"
    printf '%s\n' "$word" | iconv -t "$encoding" >word.txt
    case $how in
    pipe) out=$("$wine" varlush-editor.exe --set-access-word <word.txt 2>&1) ;;
    *) out=$(on_console "chcp ${how#cp} >nul & start /wait /b varlush-editor.exe --set-access-word < word.txt") ;;
    esac
    check "$how, $encoding: the word is stored ($out)" is_word "$word"
    check "$how, $encoding: it says so" grep -q "^varlush-editor: слово доступа сохранено" <<<"$out"
done <<'ROWS'
pipe|UTF-8
cp866|UTF-8
cp866|CP866
cp1251|CP1251
ROWS
# Typed on the console, through cmd's start /wait (cmd itself does not
# wait): stored, and never shown.
out=$(on_console 'start /wait /b varlush-editor.exe --set-access-word' "Тайна-печать"$'\r')
check "typed: asks for the word on the console" grep -q "Новое слово доступа:" <<<"$out"
check "typed: the word is stored" is_word "Тайна-печать"
check "typed: the word is never shown" test -z "$(grep "Тайна" <<<"$out")"
check "typed: says it was stored, in Russian on the console" grep -q "слово доступа сохранено" <<<"$out"

# --help: whole on a pipe (UTF-8 bytes), and on a console of code page 866.
"$wine" varlush-editor.exe --help >help.txt 2>&1 </dev/null
check "--help on a pipe: exit 0" test $? -eq 0
check "--help on a pipe: from the first line" test "$(head -n1 help.txt | tr -d '\r')" = \
    "Использование: varlush-editor [ПАРАМЕТРЫ-QT] [--] [КАРТА.mp]"
check "--help on a pipe: to the last" test "$(tail -n1 help.txt | tr -d '\r')" = \
    "Подробнее: руководство README-ru.txt в папке программы"
on_console 'chcp 866 >nul & start /wait /b varlush-editor.exe --help' >console-help.txt
check "--help on a console in code page 866: the first line, in Russian" \
    grep -qx "Использование: varlush-editor \[ПАРАМЕТРЫ-QT\] \[--\] \[КАРТА.mp\]" console-help.txt
check "--help on a console in code page 866: the last line" \
    grep -qx "Подробнее: руководство README-ru.txt в папке программы" console-help.txt
check "--help on a console: every line" test "$(grep -c . console-help.txt)" -ge "$(grep -c . help.txt)"
"$wine_run" --kill
finish console_word
