#!/usr/bin/env bash
# Runs a command on a private KDE Plasma desktop: KWin on Wayland, with a
# D-Bus session and runtime folder of its own, then takes it down again. KWin
# shows its one output in a window on a private Xvfb (its X11-windowed
# backend): that X screen is the picture of the desktop, and keys and clicks
# sent to it (xdotool) reach KWin as a user's would. KWin draws the title
# bars. The command runs in the environment of a Plasma session on Wayland
# (XDG_CURRENT_DESKTOP=KDE and what Plasma sets beside it), so Qt programs
# load the Plasma platform theme where it is installed; the tests find the
# desktop through UPDATE_NOTICE_DESKTOP=kde, and the X screen through
# UPDATE_NOTICE_KDE_DISPLAY.
#   usage: scripts/desktops/with-kde.sh COMMAND [ARGUMENT...]
set -euo pipefail
# shellcheck source=scripts/lib/plasma-menu.sh
source "$(dirname "$0")/../lib/plasma-menu.sh"

for tool in Xvfb kwin_wayland dbus-daemon gdbus xdotool; do
    command -v "$tool" >/dev/null || {
        echo "with-kde: $tool is missing; scripts/test.sh installs it" >&2
        exit 1
    }
done

work=$(mktemp -d)
x_pid=
kwin_pid=
bus_pid=
# shellcheck disable=SC2317 # run by the trap below
stop() {
    [ -z "$kwin_pid" ] || kill "$kwin_pid" 2>/dev/null || true
    [ -z "$x_pid" ] || kill "$x_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
x_pid=$!
if ! read -r -t 30 number <"$work/display"; then
    echo "with-kde: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

# The services that the bus starts (the accessibility bus among them) keep
# their sockets in the runtime folder: this run's, not one that another
# desktop running beside it shares.
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR="$work/runtime"

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>"$work/bus.log")
bus_pid=$(sed -n 2p <<<"$bus")
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
export DBUS_SESSION_BUS_ADDRESS

# The packaged kwin_wayland carries a file capability (to raise its own
# limits), which a container may refuse at exec; a copy runs without it. KWin
# finds its own files by its name, so the copy keeps it.
mkdir "$work/bin"
cp "$(command -v kwin_wayland)" "$work/bin/kwin_wayland"
version=$("$work/bin/kwin_wayland" --version 2>/dev/null | awk '{ print $2 }')
options=(--x11-display ":$number" --width 1280 --height 1024 --socket wayland-0 --no-lockscreen
    --no-global-shortcuts)
[ "${version%%.*}" -ge 6 ] || options+=(--no-kactivities)
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
    XDG_CACHE_HOME="$work/home/cache" XDG_DATA_HOME="$work/home/data" \
    "$work/bin/kwin_wayland" "${options[@]}" >"$work/kwin.log" 2>&1 &
kwin_pid=$!

# Ready once KWin serves Wayland clients and answers on the bus.
ready=
for _ in $(seq 300); do
    if [ -S "$XDG_RUNTIME_DIR/wayland-0" ] &&
        gdbus call --session --dest org.kde.KWin --object-path /KWin --method org.kde.KWin.currentDesktop \
            >/dev/null 2>&1; then
        ready=1
        break
    fi
    kill -0 "$kwin_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "with-kde: KWin did not start" >&2
    cat "$work/bus.log" "$work/kwin.log" >&2
    exit 1
fi

# What a Plasma session on Wayland sets for the programs in it.
plasma_menu "$work/xdg"
export WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland \
    XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION="${version%%.*}"
export UPDATE_NOTICE_DESKTOP=kde UPDATE_NOTICE_KDE_DISPLAY=":$number"
unset DISPLAY
ulimit -c 0 # programs made to fail on purpose leave no core files behind
status=0
"$@" || status=$?
exit "$status"
