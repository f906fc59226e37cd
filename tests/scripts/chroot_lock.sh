#!/usr/bin/env bash
# Two runs of scripts/systems/trixie.sh started together both finish well, one after
# the other, and the one that waits says so once. Each notes in the build/
# folder that both share when it starts and ends, and checks on its way out
# that its system's mounts are still there.
#   usage: tests/scripts/chroot_lock.sh   (as root)
set -euo pipefail
cd "$(dirname "$0")/../.."
notes=${UPDATE_NOTICE_CACHE:-/var/cache/update-notice}/trixie/build/chroot-lock-test
work=$(mktemp -d)
trap 'rm -rf "$work"; rm -f "$notes"' EXIT
rm -f "$notes"
# shellcheck disable=SC2016 # expanded in the chroot
run() {
    scripts/systems/trixie.sh bash -c 'echo "start $0" >>build/chroot-lock-test; sleep 3
        mountpoint -q /proc && mountpoint -q /src/build && [ -e /dev/null ]
        echo "end $0" >>build/chroot-lock-test' "$1" 2>"$work/$1.err"
}
run first & first=$!
run second & second=$!
status=0
wait "$first" || { echo "FAIL: the first run failed: $(cat "$work/first.err")" >&2; status=1; }
wait "$second" || { echo "FAIL: the second run failed: $(cat "$work/second.err")" >&2; status=1; }
cat "$notes"
# One run whole, then the other.
sed -n '1s/start //p; 2s/end //p; 3s/start //p; 4s/end //p' "$notes" | uniq -c | awk '{ print $1 }' | tr '\n' ' ' |
    grep -qx '2 2 ' || { echo "FAIL: the runs overlapped" >&2; status=1; }
waited=$(cat "$work/first.err" "$work/second.err" | grep -c 'waiting for it' || true)
[ "$waited" -eq 1 ] || { echo "FAIL: $waited runs said that they wait, not 1" >&2; status=1; }
[ "$status" -eq 0 ] && echo "== two runs, one after the other"
exit "$status"
