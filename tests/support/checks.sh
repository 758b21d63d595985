# Sourced by the test scripts: a scratch folder `$dir`, removed on exit (made
# writable first, in case a test took the write bit away), `check` to count
# what passes and what fails, and `finish` to report and end with the verdict.
#   check WHAT COMMAND [ARG...]   runs the command: a pass when it succeeds
#   passed WHAT, failed WHAT      count a check decided by the script itself
#   finish NAME                   "NAME: all checks passed" and exit 0, or
#                                 "NAME: N check(s) failed" and exit 1
# A script that has more to undo on exit (servers, a package) defines a
# function `cleanup`: it runs first, then `$dir` goes; the EXIT trap is this
# file's, so a script sets no trap of its own on EXIT.
# Each check that fails prints "FAIL: WHAT". One that passes prints "ok: WHAT"
# too, unless the script sets `say_passes=` (the mptool scripts, with their
# hundreds of checks, name only what fails).

dir=$(mktemp -d)
checks_exit() {
    set +e
    if declare -F cleanup >/dev/null; then cleanup; fi
    chmod -R u+w "$dir" 2>/dev/null
    rm -rf "$dir"
}
trap checks_exit EXIT
passes=0
failures=0
say_passes=1

passed() { # description: a check that passed
    passes=$((passes + 1))
    if [ -n "$say_passes" ]; then echo "ok: ${1//[[:cntrl:]]/?}"; fi
}
failed() { # description: a check that failed
    failures=$((failures + 1))
    echo "FAIL: ${1//[[:cntrl:]]/?}"
}
check() { # description, then a command that must succeed
    local what=$1
    shift
    if "$@"; then passed "$what"; else failed "$what"; fi
}

# Whether a file starts with PNG's signature, and a PNG's width x height.
is_png() { test "$(od -An -tx1 -N8 "$1" | tr -d ' ')" = 89504e470d0a1a0a; }
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

finish() { # what the script checked, for its last line
    if [ "$failures" -ne 0 ]; then
        echo "$1: $failures check(s) failed"
        exit 1
    fi
    echo "$1: all checks passed"
    exit 0
}

# Level N, and levels 1 to N, of the six rows that the script's `level_rows`
# prints (the mptool scripts).
level() { printf 'level %s\n' "$1"; level_rows; }
levels() { for ((i = 1; i <= $1; i++)); do level "$i"; done; }
