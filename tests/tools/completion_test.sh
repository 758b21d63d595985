#!/bin/bash
# Tab completion of mptool and varlush-editor, through the real bash-completion:
# each command line below is split as bash splits it, handed to the completion
# function the way bash hands it (COMP_WORDS, COMP_CWORD, COMP_LINE,
# COMP_POINT), and what it offers is compared with what it must offer.
#   bash tests/tools/completion_test.sh COMPLETION_DIR
# Skipped (77) where bash-completion is not installed.
set -u
completions=$(cd "$1" && pwd)
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || { echo "completion_test: bash-completion is missing (apt-get install bash-completion)"; exit 77; }
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# A folder of the files a user has about: maps (one of them of 3 levels, one
# upper-case), pictures, a text map, a style sheet, a folder.
cd "$dir"
head -c $((3 * 168)) /dev/zero >three.mp
head -c 168 /dev/zero >ONE.MP
: >level.png >notes.txt >dark.qss
mkdir maps
: >maps/inner.mp

# shellcheck disable=SC1090
source "$bash_completion"
source "$completions/mptool"
source "$completions/varlush-editor"

# Completes LINE (the cursor at its end) and prints the offers, sorted, on one
# line. A line that ends in a space completes a new, empty word.
complete_line() {
    local line=$1 function
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

# line | the offers, sorted (C locale), space-separated
while IFS='|' read -r line expected; do
    [ -z "$line" ] && continue
    line=${line%"${line##*[! ]}"} # the padding before "|"
    line=${line//_/ } # "_" stands for the space the cursor follows
    expected=${expected## }
    got=$(complete_line "$line")
    if [ "$got" = "$expected" ]; then
        passed "'$line' -> $got"
    else
        failed "'$line' offers '$got', not '$expected'"
    fi
done <<'EOF'
mptool_                              | check diff dump info join pack pick render
mptool p                             | pack pick
mptool r                             | render
mptool c                             | check
mptool --                            | --help --version
mptool info_                         | ONE.MP maps three.mp
mptool info three.mp_                |
mptool dump_                         | ONE.MP maps three.mp
mptool dump -                        | -- --help
mptool info maps/                    | maps/inner.mp
mptool pack_                         | ONE.MP dark.qss level.png maps notes.txt three.mp
mptool pack notes.txt_               | ONE.MP maps three.mp
mptool pack notes.txt three.mp_      |
mptool pick_                         | ONE.MP maps three.mp
mptool pick three.mp_                |
mptool pick three.mp 1-2 -           | -- --help -o
mptool pick three.mp 1-2 -o_         | ONE.MP maps three.mp
mptool pick three.mp 1-2 -o new.mp --_ |
mptool join -                        | -- --help -o
mptool join three.mp -o x.mp -       | -- --help
mptool join three.mp ONE.MP_         | ONE.MP maps three.mp
mptool join -o x.mp three.mp_        | ONE.MP maps three.mp
mptool diff_                         | ONE.MP maps three.mp
mptool diff three.mp_                | ONE.MP maps three.mp
mptool diff three.mp ONE.MP_         |
mptool check_                        | ONE.MP maps three.mp
mptool check three.mp_               |
mptool check -                       | -- --help
mptool render_                       | ONE.MP maps three.mp
mptool render three.mp -             | -- --help --level --scale --size -o
mptool render three.mp --level 2 -   | -- --help --scale --size -o
mptool render three.mp -o_           | level.png maps
mptool render three.mp --level_      | 1 2 3
mptool render ONE.MP --level_        | 1
mptool render - --level_             |
mptool render three.mp --scale_      | 0.25 0.5 1 2 4
mptool render three.mp --size_       | 128 256 512 64
mptool render three.mp -o a.png_     |
mptool render -- -                   |
mptool join -- -o_                   | ONE.MP maps three.mp
mptool frobnicate_                   |
varlush-editor_                      | ONE.MP maps three.mp
varlush-editor --                    | -- --help --set-access-word --version
varlush-editor three.mp -            | -- -display -platform -qwindowgeometry -reverse -session -style -stylesheet
varlush-editor three.mp_             |
varlush-editor -platform_            | minimal offscreen vnc wayland xcb
varlush-editor -platform xcb_        | ONE.MP maps three.mp
varlush-editor -style f              | fusion
varlush-editor -stylesheet_          | dark.qss maps
varlush-editor -- -                  |
varlush-editor --help_               |
varlush-editor --set-access-word_    |
EOF

finish completion_test
