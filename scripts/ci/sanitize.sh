#!/usr/bin/env bash
# Builds the program and its tests instrumented with AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer, against Qt 5 and Qt 6, and runs
# the test suite on them, four tests at a time, as the instrumented program
# takes several times the processor; the first report fails the run. The
# other X11 window managers' runs (label x11-wm) are left out: they drive the
# same code of the program as openbox's.
#   usage: scripts/ci/sanitize.sh [SANITIZERS]   (default: address,undefined)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/packages.sh
source scripts/lib/build-and-test.sh
install_missing "${build_packages[@]}" "${test_packages[@]}"

build_and_test sanitize-qt -DUPDATE_NOTICE_SANITIZE="${1:-address,undefined}" -- --label-exclude x11-wm --parallel 4
