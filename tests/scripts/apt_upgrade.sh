#!/usr/bin/env bash
# A Debian 12 user adds Orlint's apt repository, installs the notice from it
# and upgrades the system to Debian 13: the notice must follow, to Debian 13's
# package, built against Qt 6. Before that, apt must refuse the repository
# when it is signed by another key than the one its sources file carries, and
# when its package list was changed after signing.
# Runs as root in a fresh, throwaway Debian 12 (scripts/repository.sh starts it
# through scripts/systems/chroot.sh --scratch).
# With --release-file the user installs Debian 12's release file instead and
# never adds the repository: the upgrade removes the notice, whose Qt 5 ABI
# Debian 13 does not have.
#   usage: tests/scripts/apt_upgrade.sh [--release-file] BASE bookworm=VERSION trixie=VERSION
# BASE serves good/ (signed by the maker's key), other-key/ (signed by another
# key) and altered/; each has the sources file of its suites in dists/<suite>/.
set -euo pipefail
source scripts/lib/packages.sh
release_file=false
[ "$1" = --release-file ] && { release_file=true; shift; }
base=$1
shift
declare -A expected
for argument; do expected[${argument%%=*}]=${argument#*=}; done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
codename() (
    # shellcheck source=/dev/null
    . /etc/os-release && echo "$VERSION_CODENAME"
)
# What a Qt program loads, by major version: Qt5Widgets or Qt6Widgets.
qt_linked() {
    ldd /usr/bin/update-notice | sed -n 's/^[[:space:]]*libQt\([0-9]\)Widgets\.so.*/\1/p'
}
[ "$(codename)" = bookworm ] || fail "this is $(codename), not Debian 12"
[ -z "$(apt-cache madison update-notice)" ] || fail "apt knows update-notice before the repository is added"
# Debian's desktops have wget; this minimal system needs it first.
install_missing wget ca-certificates
sources=/etc/apt/sources.list.d/update-notice.sources
# As the README has users do it.
add_repository() {
    wget -q -O "$sources" "$1/dists/$(codename)/update-notice.sources"
}
# As Debian's release notes have it: every source, the maker's too, to the
# new release's name.
upgrade_to_trixie() {
    local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*)
    [ -e "${lists[-1]}" ] || unset 'lists[-1]' # no source of the maker's
    sed -i 's/\bbookworm\b/trixie/g' "${lists[@]}"
    apt_get update --error-on=any
    apt_get full-upgrade -y -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold
    [ "$(codename)" = trixie ] || fail "the system is $(codename) after the upgrade, not Debian 13"
}
installed() {
    dpkg-query -W -f '${Version}' update-notice
}

if $release_file; then
    echo "== install Debian 12's release file on Debian 12"
    file=update-notice_${expected[bookworm]}_amd64.deb
    wget -q -O "/tmp/$file" "$base/good/pool/bookworm/main/u/update-notice/$file"
    apt_get install -y "/tmp/$file"
    [ "$(qt_linked)" = 5 ] || fail "Debian 12's notice links Qt '$(qt_linked)', not 5"
    echo "== upgrade the system to Debian 13"
    upgrade_to_trixie
    # Debian 13 has not the Qt 5 ABI that the package depends on.
    status=$(dpkg-query -W -f '${db:Status-Abbrev}' update-notice 2>/dev/null | tr -d ' ' || true)
    case $status in
    '' | un | rc) ;;
    *) fail "the upgrade kept the release file's notice ($status, $(installed)) without its Qt" ;;
    esac
    [ ! -e /usr/bin/update-notice ] || fail "/usr/bin/update-notice is still there"
    echo "== the upgrade removed the release file's notice"
    exit 0
fi

# The user's sources file names the maker's key; the address serves
# something else.
while read -r name refusal; do
    echo "== $name: apt refuses it"
    add_repository "$base/good"
    sed -i "s|^URIs: .*|URIs: $base/$name|" "$sources"
    if apt-get -q update --error-on=any >"/tmp/$name.log" 2>&1; then
        cat "/tmp/$name.log"
        fail "apt took the repository at $base/$name"
    fi
    grep -E "$refusal" "/tmp/$name.log" || { cat "/tmp/$name.log"; fail "apt did not say why it refused $name"; }
    [ -z "$(apt-cache madison update-notice)" ] || fail "apt offers update-notice from $base/$name"
done <<'EOF'
other-key NO_PUBKEY|not signed
altered Hash Sum mismatch|unexpected size
EOF

echo "== install from the repository on Debian 12"
add_repository "$base/good"
grep -q '^Signed-By:' "$sources" || fail "the sources file names no key"
apt_get update --error-on=any
apt_get install -y update-notice
[ "$(installed)" = "${expected[bookworm]}" ] || fail "installed $(installed), not ${expected[bookworm]}"
[ "$(qt_linked)" = 5 ] || fail "Debian 12's notice links Qt '$(qt_linked)', not 5"

echo "== upgrade the system to Debian 13"
upgrade_to_trixie
[ "$(installed)" = "${expected[trixie]}" ] || fail "after the upgrade: $(installed), not ${expected[trixie]}"
[ "$(qt_linked)" = 6 ] || fail "Debian 13's notice links Qt '$(qt_linked)', not 6"
ldd /usr/bin/update-notice | grep -q 'libQt5' && fail "Debian 13's notice still loads Qt 5"
apt-get check
echo "== Debian 13's apt checks the repository's signature too"
apt_get update --error-on=any

echo "== purge"
files=$(dpkg-query -L update-notice)
apt_get purge -y update-notice
# dpkg-query fails once dpkg no longer knows the package at all.
status=$(dpkg-query -W -f '${db:Status-Abbrev}' update-notice 2>/dev/null | tr -d ' ' || true)
case $status in
'' | un) ;;
*) fail "update-notice is still known to dpkg: $status" ;;
esac
left_behind "$files"
echo "== the notice came from the repository, and followed the system to Debian 13"
