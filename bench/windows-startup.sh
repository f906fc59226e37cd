#!/usr/bin/env bash
# Measures how long the Windows notice takes to appear under Wine, and what it
# costs, next to a bare Qt window of the same static Qt (bench/floor.cpp) and
# the least a Windows program can show, a Win32 message box
# (bench/messagebox.c): on a private Xvfb with openbox, with Wine's session
# running before each program starts, as Windows has it. Prints a Markdown
# table.
#   usage: bench/windows-startup.sh [--pairs N | --short] [--families N] [BUILD_DIR...]
# A BUILD_DIR is a Windows build of this project with -DUPDATE_NOTICE_BENCHMARK=ON,
# 32-bit where this machine runs 32-bit programs, else the 64-bit twin's; by
# default build/bench-windows, made against the Qt that scripts/windows.sh
# builds. Give several to compare Qts (built with other patches, say). As in
# bench/startup.sh, each program runs in pairs with its reference, A B A B
# after one warm-up pair; a ratio is the median of the pairs' ratios.
# --families N gives Wine N font families in all: Wine's own and, in a stable
# order, the families of this machine's fonts (fc-list), copied into the Wine
# prefix's Fonts folder, with fontconfig's own folders kept out, as Wine reads
# them too; without it, Wine sees its own and this machine's fonts.
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=20
case "${1:-}" in
--short) pairs=2 && shift ;;
--pairs) pairs=$2 && shift 2 ;;
esac
families=
if [ "${1:-}" = --families ]; then
    families=$2
    shift 2
fi
builds=("$@")

if [ -z "${STARTUP_BENCH_DESKTOP:-}" ]; then
    source scripts/lib/packages.sh
    source scripts/systems/wine.sh
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}" "${windows_packages[@]}"
    choose_wine
    # The waiter, which starts each program and watches the X server for its window.
    cmake -S . -B build/bench-qt5 -DUPDATE_NOTICE_QT_MAJOR=5 -DUPDATE_NOTICE_BENCHMARK=ON -DBUILD_TESTING=OFF \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/bench-qt5 --parallel "$(nproc)" --target waiter >/dev/null
    if [ ${#builds[@]} -eq 0 ]; then
        qt=$(scripts/windows.sh --qt-only | sed -n "s/^== Qt for Windows ($wine_target) from the cache: //p")
        [ -n "$qt" ] || { echo "windows-startup: no Qt for Windows ($wine_target) in the cache" >&2; exit 1; }
        builds=(build/bench-windows)
        [ "$wine_target" = i686 ] || builds=(build/bench-windows64)
        cmake -S . -B "${builds[0]}" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$wine_target.cmake" \
            -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF \
            -DUPDATE_NOTICE_BENCHMARK=ON >/dev/null
    fi
    for build in "${builds[@]}"; do
        cmake --build "$build" --parallel "$(nproc)" --target update-notice floor messagebox >/dev/null
    done
    export WINEARCH=win64
    [ "$wine_target" != i686 ] || WINEARCH=win32
    export WINEPREFIX="$PWD/build/bench-windows-wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
    export STARTUP_BENCH_FONTS=
    if [ -n "$families" ]; then
        WINEPREFIX="$PWD/build/bench-windows-wine-$families"
        STARTUP_BENCH_FONTS=$PWD/build/bench-fonts-$families
        rm -rf "$WINEPREFIX" "$STARTUP_BENCH_FONTS"
        mkdir -p "$STARTUP_BENCH_FONTS/files"
        # A face's family as Windows names it: the last of fontconfig's
        # names ("Noto Sans Light" rather than "Noto Sans").
        gdi_families() { awk -F '\t' '{ n = split($1, names, ","); $1 = names[n] } 1' OFS='\t'; }
        own=$(fc-scan --format '%{family}\n' /usr/share/wine/fonts | gdi_families | sort -fu | wc -l)
        fc-list --format '%{family}\t%{file}\n' | gdi_families | LC_ALL=C sort |
            awk -F '\t' -v n=$((families - own)) '!($1 in seen) { if (length(seen) >= n) next; seen[$1] } { print $2 }' |
            while read -r file; do cp "$file" "$STARTUP_BENCH_FONTS/files/"; done
        given=0
        [ -z "$(ls -A "$STARTUP_BENCH_FONTS/files")" ] ||
            given=$(fc-scan --format '%{family}\n' "$STARTUP_BENCH_FONTS/files" | gdi_families | sort -fu | wc -l)
        echo "windows-startup: $own families of Wine's own and $given of this machine's" >&2
        # No folder of fontconfig's own, which 32-bit Wine reads as well.
        printf '<?xml version="1.0"?>\n<fontconfig><cachedir>%s/cache</cachedir></fontconfig>\n' \
            "$STARTUP_BENCH_FONTS" >"$STARTUP_BENCH_FONTS/fonts.conf"
        export FONTCONFIG_FILE=$STARTUP_BENCH_FONTS/fonts.conf
    fi
    export STARTUP_BENCH_WINE=$wine_loader STARTUP_BENCH_STRIP=$wine_target-w64-mingw32-strip STARTUP_BENCH_DESKTOP=1
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec scripts/desktops/with-x11.sh bash -c 'source scripts/systems/wine.sh && wine_loader=$STARTUP_BENCH_WINE &&
        { wineserver --kill 2>/dev/null; "$wine_loader" wineboot --init && wine_fonts; } &&
        { [ -z "$STARTUP_BENCH_FONTS" ] || cp -r "$STARTUP_BENCH_FONTS"/files/. "$WINEPREFIX/drive_c/windows/Fonts/"; } &&
        wineserver --persistent && "$wine_loader" wineboot && "$0" "$@"; status=$?; wineserver --kill; exit $status' \
        "$0" --pairs "$pairs" "${builds[@]}"
fi

wine=$STARTUP_BENCH_WINE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs of each build, stripped as the notice is delivered.
for build in "${builds[@]}"; do
    mkdir -p "$work/$build"
    for exe in update-notice.exe bench/floor.exe bench/messagebox.exe; do
        "$STARTUP_BENCH_STRIP" -o "$work/$build/$(basename "$exe")" "$build/$exe"
    done
done

# Runs one program until its window is viewable, closes the window and prints
# the milliseconds; with "keep", also records "name ms rss_kib cpu_ms".
measure() {
    local name=$1 keep=$2 line ms rss cpu status
    line=$(build/bench-qt5/bench/waiter MainWindow "$wine" "$work/$name" 2>>"$work/stderr") || {
        echo "windows-startup: $name failed" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    read -r ms rss cpu status <<<"$line"
    [ "$status" -eq 0 ] || { echo "windows-startup: $name exited with $status" >&2; exit 1; }
    [ "$keep" = keep ] && echo "$name $ms $rss $cpu" >>"$work/runs"
    echo "$ms"
}

source bench/pairs.sh

touch "$work/runs" "$work/ratios"
for build in "${builds[@]}"; do
    pair "$build/update-notice.exe" "$build/floor.exe"
    pair "$build/messagebox.exe" "$build/floor.exe"
done
[ ${#builds[@]} -lt 2 ] || pair "${builds[0]}/update-notice.exe" "${builds[1]}/update-notice.exe"

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "Start-up under $("$wine" --version) on $(date -u +%Y-%m-%d), $(nproc) × ${cpu_model:-$(uname -m)}, Xvfb at 96 DPI"
[ -z "$STARTUP_BENCH_FONTS" ] || echo "With ${STARTUP_BENCH_FONTS##*-} font families."
echo "with openbox; $pairs pairs per comparison. Times are from exec until the window titled \"MainWindow\" is"
echo "viewable; RSS is the peak of the program's Wine process."
echo
echo "| Program | Build | Time to visible (ms, median) | × the bare Qt window (paired median) | Peak RSS (MiB) | CPU user+sys (ms) |"
echo "|---|---|--:|--:|--:|--:|"
for build in "${builds[@]}"; do
    for exe in update-notice.exe floor.exe messagebox.exe; do
        name=$build/$exe
        ratio=1
        [ "$exe" = floor.exe ] || ratio=$(ratio_of "$name" "$build/floor.exe")
        printf '| %s | %s | %.0f | %.2f | %.1f | %.0f |\n' "$exe" "$build" "$(column_of "$name" 2)" "$ratio" \
            "$(awk -v k="$(column_of "$name" 3)" 'BEGIN { print k / 1024 }')" "$(column_of "$name" 4)"
    done
done
if [ ${#builds[@]} -ge 2 ]; then
    printf '\nupdate-notice.exe of %s against that of %s, paired median: %.2f×\n' "${builds[0]}" "${builds[1]}" \
        "$(ratio_of "${builds[0]}/update-notice.exe" "${builds[1]}/update-notice.exe")"
fi
