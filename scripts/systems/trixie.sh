#!/usr/bin/env bash
# Runs a command in a Debian 13 ("trixie") system, to test against the newer
# Qt it ships (6.8 and 5.15.15), through scripts/systems/chroot.sh: a chroot made
# once, that sees this clone at /src and keeps its own build/ folder; one run
# at a time, another waits.
#   usage: scripts/systems/trixie.sh COMMAND [ARGUMENT...]   (as root), e.g.
#          scripts/systems/trixie.sh scripts/test.sh
exec "$(dirname "$0")/chroot.sh" trixie "$@"
