#!/usr/bin/env bash
# Runs a command in a Debian 13 ("trixie") system, to test against the newer
# Qt it ships (6.8 and 5.15.15): a chroot made once with debootstrap, in a
# cache outside the clone, that sees this clone at /src and keeps its own
# build/ folder. Inside, the project's scripts install what they need, as on
# a fresh machine.
#   usage: scripts/trixie.sh COMMAND [ARGUMENT...]   (as root), e.g.
#          scripts/trixie.sh scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
[ "$(id -u)" -eq 0 ] || { echo "trixie: debootstrap and chroot need root" >&2; exit 1; }
install_missing debootstrap

cache=${UPDATE_NOTICE_CACHE:-/var/cache/update-notice}
root="$cache/trixie"
if [ ! -e "$root/.complete" ]; then
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "trixie: something is still mounted in $root; unmount it first" >&2
        exit 1
    fi
    rm -rf --one-file-system "$root"
    mkdir -p "$cache"
    debootstrap --variant=minbase trixie "$root" http://deb.debian.org/debian
    touch "$root/.complete"
fi

mounts=()
# shellcheck disable=SC2317 # run by the trap below
unmount() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" || umount -l "${mounts[i]}" || true
    done
}
trap unmount EXIT
bind() {
    mkdir -p "$2"
    mountpoint -q "$2" && umount -l "$2" # left over from a run that was killed
    mount --bind "$1" "$2"
    mounts+=("$2")
}
bind /proc "$root/proc"
bind /sys "$root/sys"
bind /dev "$root/dev"
bind /dev/pts "$root/dev/pts"
bind /dev/shm "$root/dev/shm"
bind "$PWD" "$root/src"
mkdir -p "$root/build"
bind "$root/build" "$root/src/build"
cp /etc/resolv.conf "$root/etc/resolv.conf"

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 TERM=dumb \
    /bin/bash -c 'cd /src && exec "$@"' bash "$@"
