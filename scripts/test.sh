#!/usr/bin/env bash
# Builds the notice and runs all its tests, against Qt 5 and against Qt 6,
# first installing what the build and the tests need when it is missing.
# Arguments go to CMake, e.g. -DUPDATE_NOTICE_WERROR=ON. The desktops' tests
# run side by side, each on a private desktop of its own: they mostly wait,
# as a user looks at the notice before answering it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

install_missing "${build_packages[@]}" "${test_packages[@]}"
for qt in 5 6; do
    echo "== Qt $qt"
    cmake -S . -B "build/qt$qt" -DUPDATE_NOTICE_QT_MAJOR="$qt" "$@"
    cmake --build "build/qt$qt" --parallel "$(nproc)"
    (cd "build/qt$qt" && ctest --output-on-failure --parallel 4)
done
scripts/desktops/with-x11.sh tests/scripts/run_sh.sh
