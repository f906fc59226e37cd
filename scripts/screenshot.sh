#!/usr/bin/env bash
# Remakes docs/screenshot.png from a fresh build: the notice as the window
# manager frames it on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

install_missing "${build_packages[@]}" "${test_packages[@]}" "${screenshot_packages[@]}"
cmake -S . -B build/run -DBUILD_TESTING=OFF
cmake --build build/run --parallel "$(nproc)"

# shellcheck disable=SC2016 # expanded by the inner shell
scripts/with-desktop.sh bash -euo pipefail -c '
    build/run/update-notice &
    window=$(timeout 10 xdotool search --sync --all --onlyvisible --pid $! --name "^MainWindow$")
    # Mapped is not yet painted: grab until two grabs in a row agree.
    grabs=$(mktemp -d)
    import -frame -window "$window" "$grabs/last.png"
    for _ in $(seq 50); do
        import -frame -window "$window" "$grabs/next.png"
        compare -metric AE "$grabs/last.png" "$grabs/next.png" null: 2>/dev/null && break
        mv "$grabs/next.png" "$grabs/last.png"
    done
    install -m 644 "$grabs/next.png" docs/screenshot.png
    rm -r "$grabs"
    wmctrl -i -c "$window"
    wait
'
