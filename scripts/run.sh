#!/usr/bin/env bash
# Builds the notice and starts it, first installing what the build needs when
# it is missing. Arguments go to CMake, e.g. -DUPDATE_NOTICE_QT_MAJOR=6.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: there is no desktop here to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
        "to see it anyway, scripts/screenshot.sh draws it on the tests' private desktop into docs/screenshot.png" >&2
    exit 1
fi
install_missing "${build_packages[@]}"
cmake -S . -B build/run -DBUILD_TESTING=OFF "$@"
cmake --build build/run --parallel "$(nproc)"
exec build/run/update-notice
