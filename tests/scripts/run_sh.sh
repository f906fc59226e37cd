#!/usr/bin/env bash
# scripts/run.sh as the README has a user run it, with the README's example
# argument for CMake: it builds the notice against Qt 6 and starts it on the
# desktop at hand, and "No, thanks." ends it with 0. Runs on a private desktop
# (scripts/test.sh runs it through scripts/desktops/with-x11.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
mkdir -p build
scripts/run.sh -DUPDATE_NOTICE_QT_MAJOR=6 >build/run.log 2>&1 &
pid=$!
window=
for _ in $(seq 3000); do # the build comes first: up to 10 minutes
    kill -0 "$pid" 2>/dev/null || break
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^MainWindow$' 2>/dev/null | head -1) || true
    [ -z "$window" ] || break
    sleep 0.2
done
[ -n "$window" ] || { echo "run_sh: scripts/run.sh showed no notice" >&2; cat build/run.log >&2; exit 1; }
grep -q libQt6Core "/proc/$pid/maps" || { echo "run_sh: the notice runs on another Qt than 6" >&2; exit 1; }
xdotool windowactivate --sync "$window" sleep 1.5 key --delay 20 Tab space # after a look at it
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "run_sh: the notice ended with $status" >&2; cat build/run.log >&2; exit 1; }
echo "== scripts/run.sh built the notice against Qt 6 and started it; No ended it with 0"
