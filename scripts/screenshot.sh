#!/usr/bin/env bash
# Remakes docs/screenshot.png from a fresh build: the notice as the window
# manager frames it on a private X server. With --windows, remakes
# docs/windows.png instead: the Windows program that scripts/windows.sh built,
# under Wine.
#   usage: scripts/screenshot.sh [--windows]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

install_missing "${build_packages[@]}" "${test_packages[@]}" "${screenshot_packages[@]}"
if [ "${1:-}" = --windows ]; then
    exe=$(echo build/windows/update-notice-*-windows-x86/update-notice.exe)
    [ -f "$exe" ] || { echo "screenshot: no $exe; run scripts/windows.sh first" >&2; exit 1; }
    export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d" WINEARCH=win32
    program=(wine "$exe")
    output=docs/windows.png
else
    cmake -S . -B build/run -DBUILD_TESTING=OFF
    cmake --build build/run --parallel "$(nproc)"
    program=(build/run/update-notice)
    output=docs/screenshot.png
fi

# shellcheck disable=SC2016 # expanded by the inner shell
scripts/with-desktop.sh bash -euo pipefail -c '
    output=$1
    shift
    "$@" &
    window=$(timeout 60 xdotool search --sync --all --onlyvisible --name "^MainWindow$" | head -1)
    # Mapped is not yet painted: grab until two grabs in a row agree.
    grabs=$(mktemp -d)
    import -frame -window "$window" "$grabs/last.png"
    for _ in $(seq 50); do
        sleep 0.1
        import -frame -window "$window" "$grabs/next.png"
        compare -metric AE "$grabs/last.png" "$grabs/next.png" null: 2>/dev/null && break
        mv "$grabs/next.png" "$grabs/last.png"
    done
    install -m 644 "$grabs/next.png" "$output"
    rm -r "$grabs"
    wmctrl -i -c "$window"
    wait
' bash "$output" "${program[@]}"
