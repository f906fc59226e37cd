#!/usr/bin/env bash
# Remakes docs/screenshot.png from a fresh build: the notice as the window
# manager frames it on a private X server. With --windows, remakes
# docs/windows.png instead: the Windows program that scripts/windows.sh built,
# under Wine (the delivered 32-bit one, or its 64-bit twin where this machine
# cannot run 32-bit programs; scripts/systems/wine.sh chooses). With --gnome, remakes
# docs/gnome.png: the notice on a private GNOME Shell, with the title bar that
# Qt draws there. With --kde, remakes docs/kde.png: the notice on a private
# KDE Plasma (KWin), with KWin's title bar and the Plasma theme.
#   usage: scripts/screenshot.sh [--windows|--gnome|--kde]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/systems/wine.sh

install_missing "${build_packages[@]}" "${test_packages[@]}" "${screenshot_packages[@]}"
if [ "${1:-}" = --windows ]; then
    choose_wine
    if [ "$wine_target" = i686 ]; then
        exe=$(echo build/windows/update-notice-*-windows-x86/update-notice.exe) build=build/windows
        export WINEARCH=win32
    else
        exe=build/windows64/update-notice.exe build=build/windows64
        export WINEARCH=win64
    fi
    [ -f "$exe" ] || { echo "screenshot: no $exe; run scripts/windows.sh first" >&2; exit 1; }
    echo "screenshot: $exe under Wine: $wine_reason"
    export WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
    wine_fonts
    program=("$wine_loader" "$exe")
    output=docs/windows.png
else
    cmake -S . -B build/run -DBUILD_TESTING=OFF
    cmake --build build/run --parallel "$(nproc)"
    program=(build/run/update-notice)
    output=docs/screenshot.png
fi

if [ "${1:-}" = --gnome ]; then
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec scripts/desktops/with-gnome.sh bash -euo pipefail -c '
        eval_js() {
            gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
                --method org.gnome.Shell.Eval "$1" | sed -n "s/^(true, .\(.*\).)$/\1/p"
        }
        "$1" &
        pid=$!
        frame=
        for _ in $(seq 100); do
            frame=$(eval_js "(w => w ? [w.get_frame_rect()].map(r => [r.x, r.y, r.width, r.height].join(\" \"))[0] : \"\")(global.display.list_all_windows().find(w => w.get_pid() === $pid && w.get_frame_rect().width > 0))" | tr -d "\"")
            [ -n "$frame" ] && break
            sleep 0.1
        done
        read -r x y width height <<<"$frame"
        # Drawn as the active window: grab until two grabs in a row agree.
        grabs=$(mktemp -d)
        grab() {
            gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
                --method org.gnome.Shell.Screenshot.ScreenshotArea "$x" "$y" "$width" "$height" false "$1" >/dev/null
        }
        sleep 0.5
        grab "$grabs/last.png"
        for _ in $(seq 50); do
            sleep 0.2
            grab "$grabs/next.png"
            compare -metric AE "$grabs/last.png" "$grabs/next.png" null: 2>/dev/null && break
            mv "$grabs/next.png" "$grabs/last.png"
        done
        install -m 644 "$grabs/next.png" "$2"
        rm -r "$grabs"
        kill "$pid"
        wait || true
    ' bash "${program[0]}" docs/gnome.png
fi

if [ "${1:-}" = --kde ]; then
    # KWin's output is the only thing on its X screen: the window is what is
    # not black there.
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec scripts/desktops/with-kde.sh bash -euo pipefail -c '
        "$1" &
        pid=$!
        grabs=$(mktemp -d)
        grab() {
            import -display "$UPDATE_NOTICE_KDE_DISPLAY" -window root png:- | convert - -trim +repage "$1"
        }
        # Drawn as the active window: grab until two grabs in a row agree.
        sleep 1
        grab "$grabs/last.png"
        for _ in $(seq 50); do
            sleep 0.2
            grab "$grabs/next.png"
            compare -metric AE "$grabs/last.png" "$grabs/next.png" null: 2>/dev/null && break
            mv "$grabs/next.png" "$grabs/last.png"
        done
        install -m 644 "$grabs/next.png" "$2"
        rm -r "$grabs"
        kill "$pid"
        wait || true
    ' bash "${program[0]}" docs/kde.png
fi

# shellcheck disable=SC2016 # expanded by the inner shell
scripts/desktops/with-x11.sh bash -euo pipefail -c '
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
