#!/usr/bin/env bash
# Builds the notice and starts it, first installing what the build needs when
# it is missing. Arguments go to CMake, e.g. -DUPDATE_NOTICE_QT_MAJOR=6.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

install_missing "${build_packages[@]}"
cmake -S . -B build/run -DBUILD_TESTING=OFF "$@"
cmake --build build/run --parallel "$(nproc)"
exec build/run/update-notice
