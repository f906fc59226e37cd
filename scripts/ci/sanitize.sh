#!/usr/bin/env bash
# Builds the program and its tests instrumented with AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer, against Qt 5 and Qt 6, and runs
# the whole test suite on them; the first report fails the run.
#   usage: scripts/ci/sanitize.sh [SANITIZERS]   (default: address,undefined)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/packages.sh
install_missing "${build_packages[@]}" "${test_packages[@]}"

for qt in 5 6; do
    echo "== ${1:-address,undefined}, Qt $qt"
    cmake -S . -B "build/sanitize-qt$qt" -DUPDATE_NOTICE_QT_MAJOR="$qt" \
        -DUPDATE_NOTICE_SANITIZE="${1:-address,undefined}" >/dev/null
    cmake --build "build/sanitize-qt$qt" --parallel "$(nproc)"
    (cd "build/sanitize-qt$qt" && ctest --output-on-failure --parallel 4)
done
