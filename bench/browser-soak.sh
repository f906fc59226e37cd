#!/usr/bin/env bash
# Runs rows of tst_browser's "Yes, please!" table with the real default
# browser again and again on one private desktop, taking turns, and prints per
# row how many runs passed and how long the notice stayed after Yes (median,
# fewest, most, and the 95th percentile). The logs of failed runs are kept.
#   usage: bench/browser-soak.sh [--load N] [BUILD_DIR [RUNS [x11|wayland|gnome|kde [ROW...]]]]
#          (default: build/qt5 20 x11, every row), e.g.
#          bench/browser-soak.sh --load 4 build/qt6 50 gnome "browser running behind, click" \
#              "browser running behind, space"
# --load N runs N CPU-bound loops beside the desktop, at the same priority as
# the notice and the browser, as a user's other work would.
# UPDATE_NOTICE_PROGRAM picks the program, as for the tests (the installed
# package: /usr/bin/update-notice); UPDATE_NOTICE_BROWSER the browser's desktop
# file (default firefox-esr.desktop).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --inside ]; then
    build=$2 runs=$3 logs=$4 load=$5
    shift 5
    loops=()
    for _ in $(seq "$load"); do
        bash -c 'while :; do :; done' &
        loops+=($!)
    done
    trap '[ ${#loops[@]} -eq 0 ] || kill "${loops[@]}" 2>/dev/null || true' EXIT
    failed=0
    for run in $(seq "$runs"); do
        for row in "$@"; do
            log=$(mktemp "$logs/run.XXXXXX")
            if "$build/tests/tst_browser" "yes:$row" >"$log" 2>&1; then
                stayed=$(sed -n 's/.* the notice stayed \([0-9]*\) ms .*/\1/p' "$log")
                echo "$row	${stayed:-?}" >>"$logs/passed"
                rm "$log"
            else
                failed=$((failed + 1))
                echo "browser-soak: run $run of \"$row\" failed: $log" >&2
                grep -E '^(FAIL|   Loc)' "$log" >&2 || true
            fi
        done
    done
    for row in "$@"; do
        runs_passed=$(grep -c "^$row	" "$logs/passed" || true)
        grep "^$row	" "$logs/passed" | cut -f2 | sort -n >"$logs/stays" || true
        if [ "$runs_passed" -gt 0 ]; then
            median=$(sed -n "$(((runs_passed + 1) / 2))p" "$logs/stays")
            p95=$(sed -n "$(((runs_passed * 95 + 99) / 100))p" "$logs/stays")
            echo "$row: $runs_passed of $runs passed; stayed $median ms (median), $(head -1 "$logs/stays") to" \
                "$(tail -1 "$logs/stays"), 95th percentile $p95"
        else
            echo "$row: 0 of $runs passed"
        fi
    done
    [ "$failed" -eq 0 ]
    exit
fi

load=0
if [ "${1:-}" = --load ]; then
    load=$2
    shift 2
fi
build=${1:-build/qt5}
runs=${2:-20}
[ -x "$build/tests/tst_browser" ] || {
    echo "browser-soak: no $build/tests/tst_browser; run scripts/test.sh first" >&2
    exit 1
}
# The X server and sway have no session bus of their own, over which the
# browser hands addresses to its running instance.
on=${3:-x11}
case $on in
x11) desktop=(scripts/desktops/with-x11.sh dbus-run-session --) ;;
wayland) desktop=(scripts/desktops/with-sway.sh dbus-run-session --) ;;
gnome) desktop=(scripts/desktops/with-gnome.sh) ;;
kde) desktop=(scripts/desktops/with-kde.sh) ;;
*) echo "browser-soak: the desktop is x11, wayland, gnome or kde, not $on" >&2; exit 2 ;;
esac
shift $(($# < 3 ? $# : 3))
[ $# -gt 0 ] || set -- "browser not running, click" "browser not running, space" \
    "browser running behind, click" "browser running behind, space"
export UPDATE_NOTICE_BROWSER=${UPDATE_NOTICE_BROWSER:-firefox-esr.desktop}
source scripts/lib/packages.sh
install_missing "${browser_packages[@]}"
logs=$(mktemp -d)
echo "browser-soak: $runs runs of each row on $on, $load busy loops beside; logs of failed runs in $logs"
"${desktop[@]}" "$0" --inside "$build" "$runs" "$logs" "$load" "$@"
