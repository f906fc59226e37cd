#!/usr/bin/env bash
# Runs a command on a private GNOME desktop: a headless GNOME Shell on Wayland,
# with a D-Bus session of its own, then takes it down again. The shell runs in
# a session mode made for the tests (tests/drivers/gnome-shell): no notifications,
# and an extension that opens org.gnome.Shell.Eval and ScreenshotArea to the
# tests and gives the seat a virtual keyboard and pointer. The command runs in
# the environment of a GNOME session on Wayland (XDG_CURRENT_DESKTOP=GNOME and
# what GNOME sets beside it), finds the desktop through WAYLAND_DISPLAY and
# UPDATE_NOTICE_DESKTOP=gnome, and Qt programs use it through
# QT_QPA_PLATFORM=wayland.
#   usage: scripts/desktops/with-gnome.sh COMMAND [ARGUMENT...]
set -euo pipefail

for tool in gnome-shell gdbus dbus-daemon; do
    command -v "$tool" >/dev/null || {
        echo "with-gnome: $tool is missing; scripts/test.sh installs it" >&2
        exit 1
    }
done
drivers=$(cd "$(dirname "$0")/../../tests/drivers" && pwd)

work=$(mktemp -d)
shell_pid=
bus_pid=
# shellcheck disable=SC2317 # run by the trap below
stop() {
    [ -z "$shell_pid" ] || kill "$shell_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT

# The services that the bus starts (the accessibility bus among them) keep
# their sockets in the runtime folder: this run's, not one that another
# desktop running beside it shares.
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR="$work/runtime"

# A session bus of our own, which also stands in for the system bus: the
# shell's start-up fails where /run/systemd/seats exists but no system bus
# answers. What the bus and the shell say goes to logs, shown when they fail.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>"$work/bus.log")
bus_pid=$(sed -n 2p <<<"$bus")
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
export DBUS_SESSION_BUS_ADDRESS

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
    XDG_DATA_HOME="$work/home/data" XDG_DATA_DIRS="$drivers:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
    DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" GSETTINGS_BACKEND=memory \
    gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x1024 --mode=update-notice-tests \
    >"$work/shell.log" 2>&1 &
shell_pid=$!

# Ready once the extension has left the Overview and spent its devices' first events.
ready=
for _ in $(seq 300); do
    if gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval 'globalThis.updateNoticeInput?.ready === true' 2>/dev/null |
        grep -qF "(true, 'true')"; then
        ready=1
        break
    fi
    kill -0 "$shell_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "with-gnome: GNOME Shell did not start" >&2
    cat "$work/bus.log" "$work/shell.log" >&2
    exit 1
fi

# What a GNOME session on Wayland sets for the programs in it.
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome DESKTOP_SESSION=gnome XDG_SESSION_TYPE=wayland
export WAYLAND_DISPLAY=wayland-0 UPDATE_NOTICE_DESKTOP=gnome QT_QPA_PLATFORM=wayland
unset DISPLAY
ulimit -c 0 # programs made to fail on purpose leave no core files behind
status=0
"$@" || status=$?
exit "$status"
