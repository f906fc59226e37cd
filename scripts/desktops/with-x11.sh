#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb at 96 DPI) with the openbox window
# manager, then takes both down again.
#   usage: scripts/desktops/with-x11.sh COMMAND [ARGUMENT...]
set -euo pipefail

for tool in Xvfb openbox wmctrl; do
    command -v "$tool" >/dev/null || {
        echo "with-x11: $tool is missing; scripts/test.sh installs it" >&2
        exit 1
    }
done

work=$(mktemp -d)
x_pid=
wm_pid=
# shellcheck disable=SC2317 # run by the trap below
stop() {
    [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
    [ -z "$x_pid" ] || kill "$x_pid" 2>/dev/null || true
    wait 2>/dev/null || true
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
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

start_openbox() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
}
start_openbox
# wmctrl answers once a window manager has taken the screen. Once in a few
# hundred starts openbox cannot open the brand-new display; it then exits, and
# is started again.
for _ in $(seq 100); do
    wmctrl -m >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || start_openbox
    sleep 0.1
done
if ! wmctrl -m >/dev/null 2>&1; then
    echo "with-x11: openbox did not start on $DISPLAY" >&2
    cat "$work/openbox.log" "$work/xvfb.log" >&2
    exit 1
fi

ulimit -c 0 # programs made to fail on purpose leave no core files behind
status=0
"$@" || status=$?
exit "$status"
