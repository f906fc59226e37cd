#!/usr/bin/env bash
# Runs several soaks (scripts/ci/soak.sh) side by side, each on a private
# desktop of its own: a soak mostly waits, as its user looks at the notice
# before answering it, so they need not take turns. Prints each soak's
# report in the order given, and fails when any soak failed.
#   usage: scripts/ci/soaks.sh RUNS SEED BUILD_DIR:DESKTOP...
#          e.g. scripts/ci/soaks.sh 300 2026 build/qt5:x11 build/qt5:gnome
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/side-by-side.sh

runs=$1 seed=$2
shift 2
soaks=()
for soak in "$@"; do
    soaks+=("scripts/ci/soak.sh '${soak%:*}' $runs $seed '${soak##*:}'")
done
side_by_side "${soaks[@]}"
