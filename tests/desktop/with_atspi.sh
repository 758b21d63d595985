#!/bin/bash
# Runs a command with an accessibility stack of its own, as a screen reader
# meets a program: a private D-Bus session bus, and on it the AT-SPI bus
# launcher, which starts the accessibility bus and its registry.
#   tests/desktop/with_atspi.sh COMMAND [ARG...]
# The command runs with DBUS_SESSION_BUS_ADDRESS set; its exit code is passed
# on, and the buses are stopped however it ends. Exits with 77 (what CTest
# counts as skipped) when dbus-daemon or at-spi2-core is missing.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: with_atspi.sh COMMAND [ARG...]" >&2
    exit 2
fi
launcher=''
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done
for tool in dbus-daemon dbus-send; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with_atspi.sh: $tool is missing (apt-get install dbus)" >&2
        exit 77
    fi
done
if [ -z "$launcher" ]; then
    echo "with_atspi.sh: at-spi-bus-launcher is missing (apt-get install at-spi2-core)" >&2
    exit 77
fi

. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_begin with_atspi
work=$scratch

# The session bus tells its address on descriptor 3 once it listens.
dbus-daemon --session --nofork --nosyslog --address="unix:dir=$work" --print-address=3 3>"$work/address" \
    >"$work/dbus.log" 2>&1 &
dbus_pid=$!
harness_own "$dbus_pid"
if ! wait_for '[ -s "$work/address" ]' 100 "$dbus_pid"; then
    echo "with_atspi.sh: the session bus did not start" >&2
    cat "$work/dbus.log" >&2
    exit 2
fi
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/address")
# Programs of the test's own, not the caller's session.
export XDG_RUNTIME_DIR=$work
unset AT_SPI_BUS_ADDRESS

"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher_pid=$!
harness_own "$launcher_pid"
# Ready once it answers with the accessibility bus's address.
if ! wait_for "dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress |
    grep -q unix:" 100 "$launcher_pid"; then
    echo "with_atspi.sh: the accessibility bus did not start" >&2
    cat "$work/launcher.log" >&2
    exit 2
fi

harness_run "$@"
