#!/usr/bin/env bash
# Runs the real program a few hundred times on one private desktop, each run
# ended one way drawn with a fixed seed, and prints the counts per way.
#   usage: scripts/ci/soak.sh [BUILD_DIR [RUNS [SEED [x11|wayland|gnome|kde]]]]
#          (default: build/qt5 300 2026 x11)
# BUILD_DIR is a build with tests, as scripts/test.sh makes.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/qt5}
[ -x "$build/tests/soak" ] || {
    echo "soak: no $build/tests/soak; run scripts/test.sh first" >&2
    exit 1
}
case "${4:-x11}" in
x11) desktop=scripts/desktops/with-x11.sh ;;
wayland) desktop=scripts/desktops/with-sway.sh ;;
gnome) desktop=scripts/desktops/with-gnome.sh ;;
kde) desktop=scripts/desktops/with-kde.sh ;;
*) echo "soak: the desktop is x11, wayland, gnome or kde, not $4" >&2; exit 2 ;;
esac
exec "$desktop" "$build/tests/soak" "${2:-300}" "${3:-2026}"
