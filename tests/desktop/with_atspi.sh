#!/bin/bash
# Runs a command with an accessibility stack of its own, as a screen reader
# meets a program: a private D-Bus session bus, and on it the AT-SPI bus
# launcher, which starts the accessibility bus and its registry.
#   tests/desktop/with_atspi.sh COMMAND [ARG...]
# The command runs with DBUS_SESSION_BUS_ADDRESS set; its exit code is passed
# on, and the buses are stopped however it ends. Exits with 77 (what CTest
# counts as skipped) when dbus-daemon or at-spi2-core is missing.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

harness_usage "$@"
launcher=''
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done
for tool in dbus-daemon dbus-send; do
    harness_need "$tool" dbus
done
harness_need "${launcher:-/usr/libexec/at-spi-bus-launcher}" at-spi2-core

harness_begin
work=$scratch

# The session bus tells its address on descriptor 3 once it listens.
harness_start "$work/dbus.log" dbus-daemon --session --nofork --nosyslog --address="unix:dir=$work" \
    --print-address=3 3>"$work/address"
harness_ready '[ -s "$work/address" ]' "the session bus did not start" "$work/dbus.log"
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/address")
# Programs of the test's own, not the caller's session.
export XDG_RUNTIME_DIR=$work
unset AT_SPI_BUS_ADDRESS

harness_start "$work/launcher.log" "$launcher" --launch-immediately
# Ready once it answers with the accessibility bus's address.
harness_ready "dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress |
    grep -q unix:" "the accessibility bus did not start" "$work/launcher.log"

harness_run "$@"
