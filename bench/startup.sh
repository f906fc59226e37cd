#!/usr/bin/env bash
# Measures how long the notice takes to appear, and what it costs, next to the
# barest Qt 5 and Qt 6 windows and to the bare X dialogs that are installed, on a
# private Xvfb with openbox, then next to the bare Qt windows on a private
# Wayland desktop (bench/wayland-startup.py). Prints Markdown tables.
#   usage: bench/startup.sh [--pairs N | --short]
# Each program is run in pairs with its reference, A B A B after one warm-up
# pair; a ratio is the median of the pairs' ratios. With UPDATE_NOTICE_PROGRAM
# naming an installed notice (/usr/bin/update-notice), that one is measured
# too, next to the floor of the Qt it links.
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=20
case "${1:-}" in
--short) pairs=2 ;;
--pairs) pairs=$2 ;;
"") ;;
*) echo "usage: bench/startup.sh [--pairs N | --short]" >&2; exit 2 ;;
esac

installed=${UPDATE_NOTICE_PROGRAM:-}
installed_qt=
if [ -n "$installed" ]; then
    installed_qt=5
    ! ldd "$installed" | grep -q 'libQt6Core' || installed_qt=6
fi

if [ -z "${STARTUP_BENCH_DESKTOP:-}" ]; then
    source scripts/lib/packages.sh
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"
    for qt in 5 6; do
        cmake -S . -B "build/bench-qt$qt" -DUPDATE_NOTICE_QT_MAJOR="$qt" -DUPDATE_NOTICE_BENCHMARK=ON \
            -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "build/bench-qt$qt" --parallel "$(nproc)" >/dev/null
    done
    STARTUP_BENCH_DESKTOP=1 scripts/desktops/with-x11.sh "$0" --pairs "$pairs"
    echo
    echo "On Wayland: a headless sway at scale 1; times are from exec until sway maps a window of the process."
    echo
    echo "| Program | Time to visible (ms, median) | × its floor (paired median) | Peak RSS (MiB) | CPU user+sys (ms) | Hung at exit |"
    echo "|---|--:|--:|--:|--:|--:|"
    programs=("update-notice (Qt 5)=build/bench-qt5/update-notice" "floor (Qt 5)=build/bench-qt5/bench/floor"
        "update-notice (Qt 6)=build/bench-qt6/update-notice" "floor (Qt 6)=build/bench-qt6/bench/floor")
    [ -z "$installed" ] ||
        programs+=("$installed (installed)=$installed" "floor (Qt $installed_qt)=build/bench-qt$installed_qt/bench/floor")
    scripts/desktops/with-sway.sh bench/wayland-startup.py "$pairs" "${programs[@]}"
    exit
fi

notice="A new version is available. Would you like to see it?"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The command line of each program, in the array "program".
set_program() {
    case "$1" in
    qt5) program=(build/bench-qt5/update-notice) ;;
    qt6) program=(build/bench-qt6/update-notice) ;;
    floor5) program=(build/bench-qt5/bench/floor) ;;
    floor6) program=(build/bench-qt6/bench/floor) ;;
    installed) program=("$installed") ;;
    xmessage) program=(xmessage -title MainWindow -geometry 495x188 -buttons "Yes, please!:0,No, thanks.:1" "$notice") ;;
    zenity) program=(zenity --question --title=MainWindow --text="$notice" --ok-label="Yes, please!" --cancel-label="No, thanks.") ;;
    yad) program=(yad --title=MainWindow --text="$notice" --button="Yes, please!:0" --button="No, thanks.:1") ;;
    kdialog) program=(kdialog --title MainWindow --yes-label "Yes, please!" --no-label "No, thanks." --yesno "$notice") ;;
    esac
}

label() {
    case "$1" in
    qt5) echo "update-notice (Qt 5)" ;;
    qt6) echo "update-notice (Qt 6)" ;;
    floor5) echo "floor (Qt 5)" ;;
    floor6) echo "floor (Qt 6)" ;;
    installed) echo "$installed (installed)" ;;
    zenity) echo "zenity --question" ;;
    kdialog) echo "kdialog --yesno" ;;
    *) echo "$1" ;;
    esac
}

installed() {
    set_program "$1"
    command -v "${program[0]}" >/dev/null
}

# Runs one program until its window is viewable, closes the window and prints
# the milliseconds; with "keep", also records "name ms rss_kib cpu_ms".
measure() {
    local name=$1 keep=$2 line ms rss cpu status
    set_program "$name"
    line=$(build/bench-qt5/bench/waiter MainWindow "${program[@]}" 2>>"$work/stderr") || {
        echo "startup: $name failed" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    read -r ms rss cpu status <<<"$line"
    case "$name" in qt5 | qt6 | floor5 | floor6 | installed)
        [ "$status" -eq 0 ] || { echo "startup: $name exited with $status" >&2; exit 1; } ;;
    esac
    [ "$keep" = keep ] && echo "$name $ms $rss $cpu" >>"$work/runs"
    echo "$ms"
}

source bench/pairs.sh
# Pairs the two where both are installed.
pair_installed() {
    if installed "$1" && installed "$2"; then pair "$1" "$2"; fi
}

touch "$work/runs" "$work/ratios"
for other in qt5 floor6 qt6 xmessage zenity yad kdialog; do
    pair_installed "$other" floor5
done
pair_installed qt5 xmessage
pair_installed qt6 floor6
[ -z "$installed" ] || pair_installed installed "floor$installed_qt"

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "Start-up on $(date -u +%Y-%m-%d), $(nproc) × ${cpu_model:-$(uname -m)}, Xvfb at 96 DPI with openbox;"
echo "$pairs pairs per comparison. Times are from exec until the window titled \"MainWindow\" is viewable."
echo
echo "| Program | Time to visible (ms, median) | × Qt 5 floor (paired median) | Peak RSS (MiB) | CPU user+sys (ms) | Binary (KiB) |"
echo "|---|--:|--:|--:|--:|--:|"
for name in qt5 floor5 qt6 floor6 installed xmessage zenity yad kdialog; do
    [ -n "$(column_of "$name" 2)" ] || continue
    set_program "$name"
    size=$(stat -L -c %s "$(command -v "${program[0]}")")
    ratio=1
    [ "$name" = floor5 ] || ratio=$(ratio_of "$name" floor5)
    [ -n "$ratio" ] || continue # the installed notice, paired with the Qt 6 floor only: below
    printf '| %s | %.0f | %.2f | %.1f | %.0f | %d |\n' "$(label "$name")" "$(column_of "$name" 2)" "$ratio" \
        "$(awk -v k="$(column_of "$name" 3)" 'BEGIN { print k / 1024 }')" "$(column_of "$name" 4)" $((size / 1024))
done
echo
[ -z "$(ratio_of qt5 xmessage)" ] ||
    printf 'update-notice (Qt 5) against xmessage, paired median: %.2f×\n\n' "$(ratio_of qt5 xmessage)"
printf 'update-notice (Qt 6) against the Qt 6 floor, paired median: %.2f×\n' "$(ratio_of qt6 floor6)"
if [ -n "$installed" ]; then
    printf '\n%s (installed) against the Qt %s floor, paired median: %.2f×; %.0f ms, %.1f MiB, %.0f ms CPU\n' \
        "$installed" "$installed_qt" "$(ratio_of installed "floor$installed_qt")" "$(column_of installed 2)" \
        "$(awk -v k="$(column_of installed 3)" 'BEGIN { print k / 1024 }')" "$(column_of installed 4)"
fi
