#!/usr/bin/env bash
# Runs a command on a private Wayland desktop: a headless sway with one
# virtual keyboard, then takes it down again. The command finds the desktop
# through WAYLAND_DISPLAY (an absolute path) and SWAYSOCK, and Qt programs use
# it through QT_QPA_PLATFORM=wayland.
#   usage: scripts/desktops/with-sway.sh COMMAND [ARGUMENT...]
# sway refuses to run as root; then it runs as the system user below, made
# when missing.
set -euo pipefail

for tool in sway swaymsg wtype setpriv; do
    command -v "$tool" >/dev/null || {
        echo "with-sway: $tool is missing; scripts/test.sh installs it" >&2
        exit 1
    }
done

desktop_user=update-notice-sway
work=$(mktemp -d)
chmod 755 "$work"
sway_pid=
keyboard_pid=
# shellcheck disable=SC2317 # run by the trap below
stop() {
    [ -z "$keyboard_pid" ] || kill "$keyboard_pid" 2>/dev/null || true
    [ -z "$sway_pid" ] || kill "$sway_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT

runtime="$work/sway"
mkdir -m 700 "$runtime"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    # One at a time: desktops started side by side would race to make it.
    (
        flock 9
        id "$desktop_user" >/dev/null 2>&1 ||
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$desktop_user"
    ) 9>/run/update-notice-sway.lock
    chown "$desktop_user:" "$runtime"
    as_user=(setpriv --reuid="$desktop_user" --regid="$desktop_user" --init-groups --)
fi

# New windows titled "MainWindow" float at the size they ask for, as on a
# desktop; tiled, they would fill the output. So does the tests' text window
# ("Text"), which the tests move aside.
cat >"$work/config" <<END
xwayland disable
output HEADLESS-1 resolution 1280x1024 scale 1 scale_filter nearest
for_window [title="^MainWindow\$"] floating enable
for_window [title="^Text\$"] floating enable
exec touch $runtime/ready
END

"${as_user[@]}" env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" XDG_CACHE_HOME="$runtime/cache" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$work/config" >"$work/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 300); do
    [ -e "$runtime/ready" ] || [ ! -d "/proc/$sway_pid" ] && break
    sleep 0.1
done
if [ ! -e "$runtime/ready" ]; then
    echo "with-sway: sway did not start" >&2
    cat "$work/sway.log" >&2
    exit 1
fi

export WAYLAND_DISPLAY="$runtime/wayland-1"
SWAYSOCK=$(echo "$runtime"/sway-ipc.*.sock)
export SWAYSOCK
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=wayland
unset DISPLAY

# Headless sway has no keyboard: one that stays for the whole session, so that
# the keyboards that wtype makes for each key press come and go unnoticed.
wtype -s 2147483647 &
keyboard_pid=$!
for _ in $(seq 100); do
    swaymsg -t get_inputs | grep -q '"type": "keyboard"' && break
    kill -0 "$keyboard_pid" 2>/dev/null || { echo "with-sway: wtype failed" >&2; exit 1; }
    sleep 0.1
done

ulimit -c 0 # programs made to fail on purpose leave no core files behind
status=0
"$@" || status=$?
exit "$status"
