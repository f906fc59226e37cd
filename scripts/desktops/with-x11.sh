#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb at 96 DPI) with a window manager,
# then takes both down again. The window manager is openbox unless --wm names
# another, each started as its desktop starts it: with the session's
# variables (XDG_CURRENT_DESKTOP and beside it, which the command gets too, so
# that xdg-open takes that desktop's own opener, and Qt its platform theme),
# a D-Bus session of its own, and its default settings.
# With --alone, the window manager runs without its desktop's variables, as
# in a session that is not its desktop's (LXQt with KWin, say), where
# xdg-open finds no desktop of its own.
#   usage: scripts/desktops/with-x11.sh [--wm WM [--alone]] COMMAND [ARGUMENT...]
#   WM: openbox (LXDE's), kwin (KDE Plasma), xfwm4 (Xfce), marco (MATE),
#       muffin (Cinnamon), metacity (GNOME Flashback), mutter (GNOME on Xorg)
set -euo pipefail
# shellcheck source=scripts/lib/plasma-menu.sh
source "$(dirname "$0")/../lib/plasma-menu.sh"

wm=openbox
alone=
if [ "${1:-}" = --wm ]; then
    wm=$2
    shift 2
fi
if [ "${1:-}" = --alone ]; then
    alone=1
    shift
fi
# The window manager's command, and the session's variables.
session=()
case $wm in
openbox) command=(openbox --sm-disable) ;;
kwin)
    command=(kwin_x11)
    # KDE_SESSION_VERSION follows once the X server is up, as KWin tells its version only there.
    session=(XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE DESKTOP_SESSION=plasma KDE_FULL_SESSION=true)
    ;;
xfwm4)
    command=(xfwm4)
    session=(XDG_CURRENT_DESKTOP=XFCE XDG_SESSION_DESKTOP=xfce DESKTOP_SESSION=xfce)
    ;;
marco)
    command=(marco)
    session=(XDG_CURRENT_DESKTOP=MATE XDG_SESSION_DESKTOP=mate DESKTOP_SESSION=mate
        MATE_DESKTOP_SESSION_ID=this-is-deprecated)
    ;;
muffin)
    command=(muffin)
    session=(XDG_CURRENT_DESKTOP=X-Cinnamon XDG_SESSION_DESKTOP=cinnamon DESKTOP_SESSION=cinnamon)
    ;;
metacity)
    command=(metacity)
    session=(XDG_CURRENT_DESKTOP=GNOME-Flashback:GNOME XDG_SESSION_DESKTOP=gnome-flashback-metacity
        DESKTOP_SESSION=gnome-flashback-metacity)
    ;;
mutter)
    command=(mutter --x11)
    session=(XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome-xorg DESKTOP_SESSION=gnome-xorg)
    ;;
*)
    echo "with-x11: no window manager $wm; openbox, kwin, xfwm4, marco, muffin, metacity or mutter" >&2
    exit 1
    ;;
esac

for tool in Xvfb wmctrl "${command[0]}"; do
    command -v "$tool" >/dev/null || {
        echo "with-x11: $tool is missing; scripts/test.sh installs it" >&2
        exit 1
    }
done

work=$(mktemp -d)
x_pid=
wm_pid=
bus_pid=
# shellcheck disable=SC2317 # run by the trap below
stop() {
    [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
    [ -z "$x_pid" ] || kill "$x_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT

# Xvfb writes its display number to the pipe once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp \
    3>"$work/display" 2>"$work/xvfb.log" &
x_pid=$!
if ! read -r -t 30 number <"$work/display"; then
    echo "with-x11: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$number"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$work/home"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
if [ "$wm" != openbox ]; then
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>"$work/bus.log")
    bus_pid=$(sed -n 2p <<<"$bus")
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
    export DBUS_SESSION_BUS_ADDRESS XDG_SESSION_TYPE=x11
    [ -n "$alone" ] || export "${session[@]}"
fi
if [ "$wm" = kwin ] && [ -z "$alone" ]; then
    version=$(kwin_x11 --version 2>/dev/null | awk '{ print $2 }')
    export KDE_SESSION_VERSION="${version%%.*}"
    plasma_menu "$work/xdg"
fi
export UPDATE_NOTICE_X11_WM=$wm${alone:+ alone}

# With a home of its own, and GNOME's settings kept in memory: the defaults.
start_wm() {
    env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
        XDG_DATA_HOME="$work/home/data" GSETTINGS_BACKEND=memory "${command[@]}" >"$work/wm.log" 2>&1 &
    wm_pid=$!
}
start_wm
# wmctrl answers once a window manager has taken the screen. Once in a few
# hundred starts openbox cannot open the brand-new display; it then exits, and
# is started again.
for _ in $(seq 100); do
    wmctrl -m >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || start_wm
    sleep 0.1
done
if ! wmctrl -m >/dev/null 2>&1; then
    echo "with-x11: $wm did not start on $DISPLAY" >&2
    cat "$work/wm.log" "$work/xvfb.log" >&2
    exit 1
fi

ulimit -c 0 # programs made to fail on purpose leave no core files behind
status=0
"$@" || status=$?
if ! kill -0 "$wm_pid" 2>/dev/null; then
    echo "with-x11: $wm ended while the command ran" >&2
    cat "$work/wm.log" >&2
    status=1
fi
exit "$status"
