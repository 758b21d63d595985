#!/bin/bash
# with_wm.sh finds a display of its own however many numbers are taken: by
# live X servers (five of them, on the numbers it would otherwise get), by the
# lock files and sockets that dead servers leave behind, and by locks that
# name a live process on 91 to 95, where it used to look. Two harnesses started
# together get different displays, each with its window manager, and the
# command's exit status comes back.
#   bash tests/desktop/with_wm_test.sh
# Everything planted here is removed again; numbers already in use are left
# alone. Exits with 77 (skipped) when Xvfb, openbox, xprop or perl is missing.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in Xvfb openbox xprop perl; do
    command -v "$tool" >/dev/null 2>&1 || { echo "with_wm_test: $tool is missing"; exit 77; }
done
. "$here/../support/checks.sh"

servers=() planted_locks=() planted_sockets=() busy=()
sleep 600 &
alive=$!
cleanup() {
    local pid f
    for pid in "${servers[@]}" "$alive"; do kill "$pid" 2>/dev/null; done
    for pid in "${servers[@]}" "$alive"; do wait "$pid" 2>/dev/null; done
    # Only what is still ours: a lock naming the pid planted in it, a socket
    # that nothing answers on.
    for f in "${planted_locks[@]}"; do
        [ "$(tr -d ' \n' <"${f%%=*}" 2>/dev/null)" = "${f#*=}" ] && rm -f "${f%%=*}"
    done
    for f in "${planted_sockets[@]}"; do
        [ -S "$f" ] && ! answers "$f" && rm -f "$f"
    done
}

answers() { perl -MIO::Socket::UNIX -e 'exit !IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0])' "$1" 2>/dev/null; }
free_number() { [ ! -e "/tmp/.X$1-lock" ] && [ ! -e "/tmp/.X11-unix/X$1" ]; }
# A process id that no process has any more.
true &
dead=$!
wait "$dead"
kill -0 "$dead" 2>/dev/null && { echo "with_wm_test: no dead process id to plant"; exit 77; }
# Xorg's lock file: the server's pid in ten columns.
plant_lock() {
    printf '%10d\n' "$2" >"/tmp/.X$1-lock" && planted_locks+=("/tmp/.X$1-lock=$2")
}
# A socket left by a server that died: bound, then its owner gone.
plant_socket() {
    mkdir -p /tmp/.X11-unix
    perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 1) or exit 1' \
        "/tmp/.X11-unix/X$1" && planted_sockets+=("/tmp/.X11-unix/X$1")
}

# Five live servers, on the lowest numbers free at this moment: those the
# harness's server would take first.
for i in 1 2 3 4 5; do
    Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3>"$dir/busy$i" >/dev/null 2>&1 &
    servers+=($!)
done
for i in 1 2 3 4 5; do
    for ((t = 0; t < 100; t++)); do [ -s "$dir/busy$i" ] && break; sleep 0.1; done
    busy+=(":$(tr -d '[:space:]' <"$dir/busy$i" 2>/dev/null)")
done
check "five busy displays (${busy[*]})" test "$(printf '%s\n' "${busy[@]}" | grep -c '^:[0-9][0-9]*$')" -eq 5
# After them, the next three free numbers hold a dead server's lock and socket.
stale=()
for ((n = 0; ${#stale[@]} < 3 && n < 200; n++)); do
    free_number "$n" || continue
    plant_lock "$n" "$dead" && plant_socket "$n" && stale+=(":$n")
done
check "three stale displays (${stale[*]})" test ${#stale[@]} -eq 3
# And 91 to 95, the numbers the harness used to try: three locked by a live
# process, two by a dead one.
for n in 91 92 93; do free_number "$n" && plant_lock "$n" "$alive"; done
for n in 94 95; do free_number "$n" && plant_lock "$n" "$dead"; done

# Two harnesses at once. Each reports its display, and that its window
# manager runs there.
probe='echo "$DISPLAY"; xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" && echo wm; exit 7'
for i in 1 2; do
    timeout 60 bash "$here/with_wm.sh" bash -c "$probe" >"$dir/out$i" 2>"$dir/err$i" &
    harness[i]=$!
done
for i in 1 2; do
    wait "${harness[i]}"
    status[i]=$?
    shown[i]=$(head -1 "$dir/out$i")
    check "harness $i passes on the command's exit status 7 (got ${status[i]}: $(tr '\n' ' ' <"$dir/err$i"))" \
        test "${status[i]}" -eq 7
    check "harness $i ran the command on a display (${shown[i]:-none})" grep -qx ':[0-9][0-9]*' <<<"${shown[i]}"
    check "harness $i started openbox there" grep -qx wm "$dir/out$i"
    check "harness $i took no busy display (${shown[i]} is not one of ${busy[*]})" \
        sh -c "! printf '%s\n' ${busy[*]} | grep -qx '${shown[i]}'"
done
check "the two harnesses had different displays (${shown[1]} and ${shown[2]})" test "${shown[1]}" != "${shown[2]}"
# A stale number is as good as a free one: the lowest of them is taken.
check "a stale display was taken (${stale[0]} among ${shown[1]} ${shown[2]})" \
    sh -c "printf '%s\n' '${shown[1]}' '${shown[2]}' | grep -qx '${stale[0]}'"
for i in 1 2; do
    check "the display ${shown[i]} is gone with its harness" sh -c "! xprop -display '${shown[i]}' -root >/dev/null 2>&1"
done

finish with_wm_test
