#!/usr/bin/env bash
# Builds the notice and runs all its tests, against Qt 5 and against Qt 6,
# first installing what the build and the tests need when it is missing.
# Arguments go to CMake, e.g. -DUPDATE_NOTICE_WERROR=ON. Then scripts/run.sh
# as a user runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/build-and-test.sh

install_missing "${build_packages[@]}" "${test_packages[@]}"
build_and_test qt "$@"
scripts/desktops/with-x11.sh tests/scripts/run_sh.sh
