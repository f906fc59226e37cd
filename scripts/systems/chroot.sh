#!/usr/bin/env bash
# Runs a command in a Debian system of another release: a chroot made once
# with debootstrap, in a cache outside the clone, that sees this clone at /src
# and keeps its own build/ folder. Inside, the project's scripts install what
# they need, as on a fresh machine. With --scratch the command runs in a
# throwaway copy of that system, for tests that change the system itself
# (upgrade it to another release, say); the copy is removed afterwards.
# One run at a time uses a release's system: another run waits for it.
#   usage: scripts/systems/chroot.sh [--scratch] CODENAME COMMAND [ARGUMENT...]   (as root), e.g.
#          scripts/systems/chroot.sh trixie scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/packages.sh
scratch=false
[ "${1:-}" = --scratch ] && { scratch=true; shift; }
[ $# -ge 2 ] || { echo "usage: scripts/systems/chroot.sh [--scratch] CODENAME COMMAND [ARGUMENT...]" >&2; exit 2; }
release=$1
shift
[ "$(id -u)" -eq 0 ] || { echo "chroot: debootstrap and chroot need root" >&2; exit 1; }
install_missing debootstrap util-linux

cache=${UPDATE_NOTICE_CACHE:-/var/cache/update-notice}
root="$cache/$release"
mkdir -p "$cache"
# Two runs on one system would share its build/ folder and unmount each
# other's mounts. The lock goes with this process, also when it is killed.
exec 9>"$root.lock"
if ! flock -n 9; then
    echo "chroot: another run is using $root: waiting for it" >&2
    flock 9
fi

if [ ! -e "$root/.complete" ]; then
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "chroot: something is still mounted in $root; unmount it first" >&2
        exit 1
    fi
    rm -rf --one-file-system "$root"
    debootstrap --variant=minbase "$release" "$root" http://deb.debian.org/debian
    touch "$root/.complete"
fi

mounts=()
work=
# shellcheck disable=SC2317 # run by the trap below
clean_up() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" || umount -l "${mounts[i]}" || true
    done
    [ -z "$work" ] || rm -rf --one-file-system "$work"
}
trap clean_up EXIT
if $scratch; then
    work=$(mktemp -d "$cache/$release.scratch.XXXXXX")
    cp -a "$root/." "$work"
    root=$work
fi
bind() {
    mkdir -p "$2"
    # Left over from a run that was killed: with the lock held, no other
    # run's.
    mountpoint -q "$2" && umount -l "$2"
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
