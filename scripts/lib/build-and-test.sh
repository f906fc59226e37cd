# shellcheck shell=bash
# build_and_test NAME CMAKE_ARGUMENT...: builds the notice and its tests
# against Qt 5 in build/NAME5 and against Qt 6 in build/NAME6, with the CMake
# arguments given, and runs the tests of each. The desktops' tests run side by
# side, each on a private desktop of its own: they mostly wait, as a user
# looks at the notice before answering it. Sourced.
build_and_test() {
    local name=$1 qt
    shift
    for qt in 5 6; do
        echo "== build/$name$qt"
        cmake -S . -B "build/$name$qt" -DUPDATE_NOTICE_QT_MAJOR="$qt" "$@"
        cmake --build "build/$name$qt" --parallel "$(nproc)"
        (cd "build/$name$qt" && ctest --output-on-failure --parallel 4)
    done
}
