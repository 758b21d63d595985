# Sourced by the mptool test scripts: a scratch folder `$dir`, removed on exit
# (made writable first, in case a test took the write bit away), `check` to
# count what fails, and `finish` to report and end with the verdict.

dir=$(mktemp -d)
trap 'chmod -R u+w "$dir" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0

check() { # description, then a command that must succeed
    local what=$1; shift
    if ! "$@"; then echo "FAIL: ${what//[[:cntrl:]]/?}"; failures=$((failures + 1)); fi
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
# prints.
level() { printf 'level %s\n' "$1"; level_rows; }
levels() { for ((i = 1; i <= $1; i++)); do level "$i"; done; }
