# shellcheck shell=bash
# build_and_test NAME [CMAKE_ARGUMENT...] [-- CTEST_ARGUMENT...]: builds the
# notice and its tests against Qt 5 in build/NAME5 and against Qt 6 in
# build/NAME6, with the CMake arguments given, and runs the tests of each
# (those that the CTest arguments pick, e.g. -LE x11-wm). The desktops' tests
# run side by side, all at once, each on a private desktop of its own: they
# mostly wait, as a user looks at the notice before answering it. Sourced.
build_and_test() {
    local name=$1 qt cmake_arguments=() ctest_arguments=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        cmake_arguments+=("$1")
        shift
    done
    [ $# -eq 0 ] || { shift; ctest_arguments=("$@"); }
    for qt in 5 6; do
        echo "== build/$name$qt"
        cmake -S . -B "build/$name$qt" -DUPDATE_NOTICE_QT_MAJOR="$qt" "${cmake_arguments[@]}"
        cmake --build "build/$name$qt" --parallel "$(nproc)"
        (cd "build/$name$qt" && ctest --output-on-failure --parallel 12 "${ctest_arguments[@]}")
    done
}
