# Sourced by the desktop harnesses (with_wm.sh, with_atspi.sh), which start
# servers in the background, wait for each to be ready and then run a
# command: what they share. Their messages begin with the harness's name.
#   harness_usage "$@"         a command is given, or exit 2
#   harness_need TOOL PACKAGES the tool is there, or exit 77 (skipped)
#   harness_begin              a scratch folder $scratch, removed at the end
#   harness_start LOG COMMAND [ARG...]
#                              a server in the background, stopped at the end
#   harness_ready TEST MESSAGE LOG
#                              waits for the server started last to pass TEST
#   harness_own PID            a server to stop at the end
#   wait_for TEST TENTHS PID   waits for TEST while PID lives
#   harness_run COMMAND [ARG...]
# The command's exit code is passed on; the servers, last started first, and
# the command are stopped however it ends (also when the harness is
# interrupted or killed with TERM).

harness_pids=() # last started first
cmd_pid=''
scratch=''
harness_name=${0##*/}

harness_usage() {
    if [ $# -eq 0 ]; then
        echo "usage: $harness_name COMMAND [ARG...]" >&2
        exit 2
    fi
}

harness_need() { # TOOL, the packages to install
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "$harness_name: $1 is missing (apt-get install $2)" >&2
        exit 77
    fi
}

harness_stop() {
    local pid
    for pid in "$cmd_pid" "${harness_pids[@]}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    for pid in "$cmd_pid" "${harness_pids[@]}"; do
        [ -n "$pid" ] && wait "$pid" 2>/dev/null
    done
    [ -n "$scratch" ] && rm -rf "$scratch"
}

harness_begin() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/${harness_name%.sh}.XXXXXX")
    trap harness_stop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
}

harness_own() {
    harness_pids=("$1" "${harness_pids[@]}")
}

# Starts a server in the background with its output in LOG; redirections
# given to the call (a descriptor for it to tell it is ready) reach it.
harness_start() { # LOG COMMAND [ARG...]
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    harness_own $!
}

# Waits up to 10 s for TEST (as wait_for) while the server started last
# lives; otherwise prints MESSAGE and the server's LOG, and exits with 2.
harness_ready() { # TEST MESSAGE LOG
    wait_for "$1" 100 "${harness_pids[0]}" && return 0
    echo "$harness_name: $2" >&2
    cat "$3" >&2 2>/dev/null
    exit 2
}

# Waits up to $2 tenths of a second for command $1 (a string) to succeed
# while process $3 lives.
wait_for() {
    local i
    for ((i = 0; i < $2; i++)); do
        eval "$1" >/dev/null 2>&1 && return 0
        kill -0 "$3" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Runs the command in the background, so that the traps above can fire
# while it runs, with the harness's standard input (which bash would give a
# background command as /dev/null), and exits with its code.
harness_run() {
    local status
    exec 3<&0
    "$@" <&3 &
    cmd_pid=$!
    wait "$cmd_pid"
    status=$?
    cmd_pid=''
    exit "$status"
}
