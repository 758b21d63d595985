# Sourced by the desktop harnesses (with_wm.sh, with_atspi.sh), which start
# servers in the background, wait for each to be ready and then run a
# command: what they share.
#   harness_begin NAME         a scratch folder $scratch, removed at the end
#   harness_own PID            a server to stop at the end
#   wait_for TEST TENTHS PID   waits for TEST while PID lives
#   harness_run COMMAND [ARG...]
# The command's exit code is passed on; the servers, last started first, and
# the command are stopped however it ends (also when the harness is
# interrupted or killed with TERM).

harness_pids=() # last started first
cmd_pid=''
scratch=''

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
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap harness_stop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
}

harness_own() {
    harness_pids=("$1" "${harness_pids[@]}")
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
