#!/bin/bash
# The Russian manual pages (man/ru/) say what the English ones (man/) say: the
# same title, section, date and version line; the same number of sections and
# of forms in the synopsis; the same commands, options, exit statuses and
# variables, as the bold terms of their lists, in the same order; the same
# options wherever they are mentioned; and the same example command lines.
# A page changed in one language and not in the other fails here.
#   bash tests/install/man_pages_agree.sh SOURCE_DIR
set -u
source=$1
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
same() { # what, English list, Russian list
    if [ "$2" = "$3" ]; then
        passed "$1"
    else
        failed "$1 differ (- English, + Russian):"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed -n 's/^[<>] /  &/p' | sed 's/^  </  -/; s/^  >/  +/'
    fi
}

# .TH's fields but the last (the name of the manual's kind, in its language).
title() { sed -n 's/^\.TH \(.*\) "[^"]*"$/\1/p' "$1"; }
# The first word of each list term set in bold (.TP, then .B/.BI/.BR): the
# commands, options, exit statuses and variables. Terms in italics are
# placeholders, in the page's language.
terms() { awk 'tp { if ($1 ~ /^\.B[IR]?$/) { t = $2; gsub(/"/, "", t); print t }; tp = 0 } /^\.TP/ { tp = 1 }' "$1"; }
# Every option named anywhere outside comments, once.
options() { grep -v '^\.\\"' "$1" | grep -o '\\-\\-\?[a-z][a-z0-9]*\(\\-[a-z0-9]\+\)*' | LC_ALL=C sort -u; }
# The command lines of the examples.
commands() { awk '/^\.EX/ { ex = 1; next } /^\.EE/ { ex = 0 } ex && /^\$ /' "$1"; }
# Line breaks: the synopsis puts one between its forms.
forms() { grep -c '^\.br$' "$1"; }

pages=0
for english in "$source"/man/*.1.in; do
    name=$(basename "$english" .in)
    russian=$source/man/ru/$name.in
    pages=$((pages + 1))
    check "$name has a Russian page" test -f "$russian"
    [ -f "$russian" ] || continue
    same "$name: title, section, date and version" "$(title "$english")" "$(title "$russian")"
    same "$name: number of sections" "$(grep -c '^\.SH' "$english")" "$(grep -c '^\.SH' "$russian")"
    same "$name: forms in the synopsis" "$(forms "$english")" "$(forms "$russian")"
    same "$name: commands, options, exit statuses and variables in the lists" "$(terms "$english")" "$(terms "$russian")"
    same "$name: options mentioned" "$(options "$english")" "$(options "$russian")"
    same "$name: example command lines" "$(commands "$english")" "$(commands "$russian")"
done
for russian in "$source"/man/ru/*.1.in; do
    check "$(basename "$russian" .in) in Russian has an English page" test -f "$source/man/$(basename "$russian")"
done
check "there are pages to compare ($pages)" test "$pages" -gt 0

finish man_pages_agree
