#!/usr/bin/env bash
# Checks that the release files are reproducible: builds each one twice from
# the last commit, in two clones in different folders, at different times,
# with a different umask, time zone and locale, and compares them byte for
# byte. Where they differ, diffoscope shows how.
#   usage: scripts/reproduce.sh [deb] [windows]     (both when none is named)
# deb is the Debian package (scripts/package.sh --build-only), windows the
# Windows zip (scripts/windows.sh --build-only, with Qt from its cache).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
[ $# -gt 0 ] || set -- deb windows
install_missing git

work=$(mktemp -d /tmp/update-notice-reproduce.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone -q "$PWD" "$work/first"
git clone -q "$PWD" "$work/second/in/another/folder"
commit=$(git -C "$work/first" rev-parse --short HEAD)
# Builds one file in a clone; prints its path.
build() {
    local what=$1 clone=$2
    case $what in
    deb) (cd "$clone" && scripts/package.sh --build-only >"$work/$what.log" 2>&1) && echo "$clone"/build/package/*.deb ;;
    windows) (cd "$clone" && scripts/windows.sh --build-only >"$work/$what.log" 2>&1) && echo "$clone"/build/windows/*.zip ;;
    *) echo "reproduce: no such file: $what (deb or windows)" >&2; return 2 ;;
    esac || { tail -30 "$work/$what.log" >&2; return 1; }
}

status=0
for what in "$@"; do
    first=$(umask 022 && TZ=UTC LC_ALL=C.UTF-8 build "$what" "$work/first")
    second=$(umask 002 && TZ=Pacific/Kiritimati LC_ALL=POSIX LANG='' build "$what" "$work/second/in/another/folder")
    sha256sum "$first" "$second" | sed "s|$work/||"
    if cmp -s "$first" "$second"; then
        echo "== $what: the same bytes from two builds of $commit"
    else
        echo "== $what: two builds of $commit differ:" >&2
        install_missing diffoscope-minimal
        diffoscope --text - "$first" "$second" | sed "s|$work/||g" | head -200 >&2 || true
        status=1
    fi
done
exit "$status"
