#!/usr/bin/env bash
# The Windows notice's UI Automation tree, as a Windows screen reader is given
# it, under Debian 13's Wine (tst_uia.py on a private X desktop): for each .exe
# given, with the client built for it (64-bit, or 32-bit through 32-bit Wine).
# Run in the Debian 13 system, through scripts/systems/trixie.sh (scripts/windows.sh
# does); installs Wine there when it is missing.
#   usage: tests/windows/uia.sh ADDRESS EXE CLIENT [EXE CLIENT]...
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/packages.sh
address=$1
shift
# The machine a PE file is for, from its header: 014c for 32-bit x86.
machine() {
    local header
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}
packages=("${uia_packages[@]}")
for ((i = 1; i <= $#; i += 2)); do
    if [ "$(machine "${!i}")" = 014c ]; then
        dpkg --print-foreign-architectures | grep -qx i386 || { dpkg --add-architecture i386 && apt_get update >/dev/null; }
        packages+=("${uia32_packages[@]}")
    fi
done
install_missing "${packages[@]}"
# shellcheck source=/dev/null
release=$(. /etc/os-release && echo "$PRETTY_NAME")
echo "== $(wine --version) in $release"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
trap 'wineserver --kill 2>/dev/null || true' EXIT
while [ $# -ge 2 ]; do
    exe=$1 client=$2
    shift 2
    if [ "$(machine "$exe")" = 014c ]; then
        export WINEARCH=win32 WINEPREFIX=$PWD/build/uia-wine32
    else
        export WINEARCH=win64 WINEPREFIX=$PWD/build/uia-wine64
    fi
    echo "== $exe ($WINEARCH)"
    wineserver --kill 2>/dev/null || true
    mkdir -p "$WINEPREFIX"
    # Windows has its session (services, the desktop) running before any
    # program starts; where Wine's starts with the notice's, a client's first
    # calls can hang.
    scripts/desktops/with-x11.sh bash -c 'wineserver --persistent && wine wineboot &&
        /usr/bin/python3 tests/windows/tst_uia.py wine "$@"' bash "$exe" "$client" forms/mainwindow.ui "$address"
    wineserver --kill 2>/dev/null || true
done
