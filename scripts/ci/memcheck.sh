#!/usr/bin/env bash
# Runs the real program under valgrind's memcheck on a private desktop, once
# per way of ending (Yes, No, title-bar close). Fails on any invalid read or
# write, any use of an uninitialised value, and any block definitely lost,
# except for the library-only leaks in scripts/ci/valgrind.supp.
#   usage: scripts/ci/memcheck.sh [BUILD_DIR]   (default: build/qt5)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/qt5}
if [ -z "${MEMCHECK_DESKTOP:-}" ]; then
    command -v valgrind >/dev/null || { echo "memcheck: valgrind is missing" >&2; exit 1; }
    [ -x "$build/update-notice" ] || { echo "memcheck: no $build/update-notice" >&2; exit 1; }
    MEMCHECK_DESKTOP=1 exec scripts/desktops/with-x11.sh "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in for the desktop's URL opener, alone on PATH.
cat >"$work/bin/xdg-open" <<END
#!/bin/sh
printf '[%s]\n' "\$@" >> '$work/calls'
END
chmod +x "$work/bin/xdg-open"

failed=0
for ending in yes no close; do
    : >"$work/calls"
    PATH="$work/bin" "$(command -v valgrind)" --tool=memcheck --error-exitcode=99 \
        --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
        --child-silent-after-fork=yes --num-callers=50 --suppressions=scripts/ci/valgrind.supp \
        --log-file="$work/$ending.log" "$build/update-notice" &
    pid=$!
    window=$(timeout 120 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^MainWindow$' | head -1)
    # As a user who looks at the notice before answering it: it ignores
    # presses for a second after it gets the keyboard, and memcheck slows
    # its getting there.
    case $ending in
    yes) xdotool windowactivate --sync "$window" sleep 5 key space ;;   # Yes has the focus
    no) xdotool windowactivate --sync "$window" sleep 5 key --delay 20 Tab space ;;
    close) wmctrl -i -c "$window" ;;
    esac
    # Bounded: memcheck makes everything some 20 times slower.
    for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { echo "memcheck: $ending: the program did not end" >&2; kill -9 "$pid"; }
    status=0
    wait "$pid" || status=$?
    for _ in $(seq 100); do pgrep -f "$work/bin/xdg-open" >/dev/null || break; sleep 0.1; done
    calls=$(wc -l <"$work/calls")
    summary=$(grep -h "ERROR SUMMARY" "$work/$ending.log" | tail -1 | sed 's/^==[0-9]*== //')
    lost=$(grep -h "definitely lost:" "$work/$ending.log" | tail -1 | sed 's/^==[0-9]*== *//')
    echo "$ending: exit $status, opener called $calls times; $summary; ${lost:-no leaks}"
    expected_calls=0
    [ "$ending" = yes ] && expected_calls=1
    if [ "$status" -ne 0 ] || [ "$calls" -ne "$expected_calls" ]; then
        failed=1
        cat "$work/$ending.log" >&2
    fi
done
exit "$failed"
