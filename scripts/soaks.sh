#!/usr/bin/env bash
# Runs several soaks (scripts/soak.sh) side by side, each on a private
# desktop of its own: a soak mostly waits, as its user looks at the notice
# before answering it, so they need not take turns. Prints each soak's
# report in the order given, and fails when any soak failed.
#   usage: scripts/soaks.sh RUNS SEED BUILD_DIR:DESKTOP...
#          e.g. scripts/soaks.sh 300 2026 build/qt5:x11 build/qt5:gnome
set -euo pipefail
cd "$(dirname "$0")/.."

runs=$1 seed=$2
shift 2
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for soak in "$@"; do
    scripts/soak.sh "${soak%:*}" "$runs" "$seed" "${soak##*:}" >"$logs/${#pids[@]}" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
    echo "== ${*:$((i + 1)):1}"
    cat "$logs/$i"
done
exit "$status"
