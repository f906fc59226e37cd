#!/usr/bin/env bash
# Static checks: everything built by Clang with warnings as errors (GCC's
# build is scripts/test.sh's), clang-tidy and cppcheck on src/, the layout of
# every C and C++ file against .clang-format, and shellcheck on the scripts.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/packages.sh
install_missing "${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}" "${check_packages[@]}"

for qt in 5 6; do
    echo "== Clang, Qt $qt"
    CC=clang CXX=clang++ cmake -S . -B "build/clang-qt$qt" -DUPDATE_NOTICE_QT_MAJOR="$qt" \
        -DUPDATE_NOTICE_WERROR=ON -DUPDATE_NOTICE_BENCHMARK=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    cmake --build "build/clang-qt$qt" --parallel "$(nproc)"
    echo "== clang-tidy, Qt $qt"
    clang-tidy --quiet -p "build/clang-qt$qt" src/*.cpp
done

echo "== cppcheck"
cppcheck --enable=warning,style,performance,portability --library=qt --std=c++11 \
    --error-exitcode=1 --quiet --inline-suppr --suppress=missingIncludeSystem \
    -I src -I build/clang-qt5 src/

echo "== clang-format"
mapfile -t sources < <(find src tests bench -name '*.c' -o -name '*.cpp' -o -name '*.h' | sort)
clang-format --dry-run --Werror "${sources[@]}"

echo "== shellcheck"
mapfile -t scripts < <(find scripts tests bench -name '*.sh' | sort)
shellcheck "${scripts[@]}" .ci/run
echo "All checks passed."
