#!/usr/bin/env bash
# Makes Orlint's apt repository from the release packages, in
# build/repository: one suite per Debian release (bookworm for ~deb12u1,
# trixie for ~deb13u1), component main, with apt-ftparchive; and per suite
# the sources file that users install, dists/<suite>/update-notice.sources,
# which carries the public key. The files are reproducible: dates come from
# the last commit, as in the packages.
# Signed with the maker's OpenPGP key when UPDATE_NOTICE_REPO_KEY names a file
# with its secret key (UPDATE_NOTICE_REPO_KEY_ID picks one where the file holds
# several, UPDATE_NOTICE_REPO_PASSPHRASE_FILE gives the passphrase); unsigned
# otherwise, and then apt refuses it. UPDATE_NOTICE_REPO_URI is where the
# repository is published.
# Then, unless --build-only, the tests: with throwaway keys, a fresh Debian 12
# (scripts/systems/chroot.sh --scratch) adds the repository as a user would, installs
# the notice and upgrades to Debian 13 (tests/scripts/apt_upgrade.sh); apt must refuse
# a repository signed by another key, and one whose package list was altered.
#   usage: scripts/repository.sh [--build-only] [DEB...]
# Without DEBs: Debian 12's from build/package and Debian 13's from the
# chroot's (scripts/package.sh --build-only, and through scripts/systems/trixie.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
build_only=false
[ "${1:-}" = --build-only ] && { build_only=true; shift; }
install_missing "${repository_packages[@]}"
[ $# -gt 0 ] || set -- build/package/update-notice_*~deb12u1_*.deb \
    "${UPDATE_NOTICE_CACHE:-/var/cache/update-notice}"/trixie/build/package/update-notice_*~deb13u1_*.deb
for deb; do
    [ -f "$deb" ] || { echo "repository: no package $deb; build it with scripts/package.sh --build-only" >&2; exit 1; }
done
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -c safe.directory="$PWD" log -1 --format=%ct)}
# apt-ftparchive dates a Release file by the clock, whatever SOURCE_DATE_EPOCH says.
date=$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S UTC')

# The Debian release a package was built for, from the ~debNNu1 in its version.
suite_of() (
    case $(dpkg-deb --field "$1" Version) in
    *~deb12u*) echo bookworm ;;
    *~deb13u*) echo trixie ;;
    *) echo "repository: $1 names no Debian release in its version" >&2; exit 1 ;;
    esac
)

# Writes a repository of the given packages to a folder, published at a URI,
# signed with the key in a file (none: unsigned).
#   make_repository FOLDER URI KEY_FILE DEB...
make_repository() (
    out=$1 uri=$2 key=$3 suites=()
    shift 3
    rm -rf "$out"
    for deb; do
        suite=$(suite_of "$deb")
        suites+=("$suite")
        mkdir -p "$out/pool/$suite/main/u/update-notice"
        cp "$deb" "$out/pool/$suite/main/u/update-notice/"
    done
    if [ -n "$key" ]; then
        gnupg=$(mktemp -d)
        # shellcheck disable=SC2317 # run by the trap below
        forget_key() { gpgconf --homedir "$gnupg" --kill gpg-agent; rm -rf "$gnupg"; }
        trap forget_key EXIT
        gpg --homedir "$gnupg" --batch --quiet --import "$key"
        chosen=(gpg --homedir "$gnupg" --batch --with-colons --list-secret-keys ${UPDATE_NOTICE_REPO_KEY_ID:+"$UPDATE_NOTICE_REPO_KEY_ID"})
        [ "$("${chosen[@]}" | grep -c '^sec')" -eq 1 ] || {
            echo "repository: $key holds no such secret key, or several: name one with UPDATE_NOTICE_REPO_KEY_ID" >&2
            exit 1
        }
        key_id=$("${chosen[@]}" | awk -F: '$1 == "fpr" { print $10; exit }')
        # For the sources file: folded as deb822 folds a field's lines.
        public=$(gpg --homedir "$gnupg" --batch --armor --export --export-options export-minimal "$key_id" |
            sed 's/^$/./; s/^/ /')
    fi
    for suite in $(printf '%s\n' "${suites[@]}" | sort -u); do
        dist="$out/dists/$suite" list="main/binary-amd64"
        mkdir -p "$dist/$list"
        (cd "$out" && apt-ftparchive --no-md5 --no-sha1 packages "pool/$suite") >"$dist/$list/Packages"
        gzip -9n <"$dist/$list/Packages" >"$dist/$list/Packages.gz"
        apt-ftparchive --no-md5 --no-sha1 \
            -o APT::FTPArchive::Release::Origin=Orlint \
            -o APT::FTPArchive::Release::Label="Update notice" \
            -o APT::FTPArchive::Release::Suite="$suite" \
            -o APT::FTPArchive::Release::Codename="$suite" \
            -o APT::FTPArchive::Release::Architectures=amd64 \
            -o APT::FTPArchive::Release::Components=main \
            -o APT::FTPArchive::Release::Date="$date" \
            release "$dist" >"$out/Release"
        mv "$out/Release" "$dist/Release"
        {
            printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n' "$uri" "$suite"
            [ -z "$key" ] || printf 'Signed-By:\n%s\n' "$public"
        } >"$dist/update-notice.sources"
        if [ -n "$key" ]; then
            sign=(gpg --homedir "$gnupg" --batch --yes --pinentry-mode loopback --local-user "$key_id"
                --digest-algo SHA512)
            [ -z "${UPDATE_NOTICE_REPO_PASSPHRASE_FILE:-}" ] ||
                sign+=(--passphrase-file "$UPDATE_NOTICE_REPO_PASSPHRASE_FILE")
            "${sign[@]}" --clearsign --output "$dist/InRelease" "$dist/Release"
            "${sign[@]}" --armor --detach-sign --output "$dist/Release.gpg" "$dist/Release"
        fi
    done
)

uri=${UPDATE_NOTICE_REPO_URI:-https://www.orlint.com/debian}
key=${UPDATE_NOTICE_REPO_KEY:-}
[ -n "$key" ] || echo "repository: no key (UPDATE_NOTICE_REPO_KEY): the repository is unsigned, and apt will refuse it" >&2
make_repository build/repository "$uri" "$key" "$@"
echo "== build/repository, for $uri"
(cd build/repository && find . -type f | sort | xargs sha256sum)
$build_only && exit 0

echo "== tests with throwaway keys"
work=$(mktemp -d /tmp/update-notice-repository.XXXXXX)
server=
# shellcheck disable=SC2317 # run by the trap below
clean_up() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap clean_up EXIT
# The maker's key as a maker keeps it, behind a passphrase, in one file with another.
mkdir -m 700 "$work/gnupg"
echo "correct horse battery staple" >"$work/passphrase"
for name in maker other; do
    protection=(--passphrase '')
    [ "$name" = other ] || protection=(--passphrase-file "$work/passphrase")
    GNUPGHOME=$work/gnupg gpg --batch --quiet --pinentry-mode loopback "${protection[@]}" \
        --quick-generate-key "Update notice test repository ($name) <$name@example.invalid>" ed25519 sign never
done
fingerprint() {
    GNUPGHOME=$work/gnupg gpg --batch --with-colons --list-secret-keys "$1@example.invalid" | awk -F: '$1 == "fpr" { print $10; exit }'
}
GNUPGHOME=$work/gnupg gpg --batch --pinentry-mode loopback --passphrase-file "$work/passphrase" --armor \
    --export-secret-keys >"$work/keys"
gpgconf --homedir "$work/gnupg" --kill gpg-agent
# Served over HTTP on the loopback, the way apt fetches from the maker: its
# http method, as the unprivileged _apt user, into its lists.
mkdir "$work/www"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/www" 0 >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$work/server.log")
    [ -z "$port" ] || break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }
base=http://127.0.0.1:$port
(
    unset UPDATE_NOTICE_REPO_KEY_ID UPDATE_NOTICE_REPO_PASSPHRASE_FILE
    if make_repository "$work/unsure" "$base/unsure" "$work/keys" "$@" 2>"$work/unsure.log"; then
        echo "FAIL: the repository was signed with one of two keys that nobody chose" >&2
        exit 1
    fi
    grep UPDATE_NOTICE_REPO_KEY_ID "$work/unsure.log"
    UPDATE_NOTICE_REPO_KEY_ID=$(fingerprint maker) UPDATE_NOTICE_REPO_PASSPHRASE_FILE=$work/passphrase \
        make_repository "$work/www/good" "$base/good" "$work/keys" "$@"
    UPDATE_NOTICE_REPO_KEY_ID=$(fingerprint other) make_repository "$work/www/other-key" "$base/other-key" "$work/keys" "$@"
)
# A package list changed after signing: the version raised, the rest kept.
cp -a "$work/www/good" "$work/www/altered"
list="$work/www/altered/dists/bookworm/main/binary-amd64"
sed -i 's/^Version: .*/Version: 9:9/' "$list/Packages"
gzip -9n <"$list/Packages" >"$list/Packages.gz"

versions=()
for deb; do versions+=("$(suite_of "$deb")=$(dpkg-deb --field "$deb" Version)"); done
scripts/systems/chroot.sh --scratch bookworm tests/scripts/apt_upgrade.sh "$base" "${versions[@]}"
echo "== Debian 12's release file alone, without the repository"
scripts/systems/chroot.sh --scratch bookworm tests/scripts/apt_upgrade.sh --release-file "$base" "${versions[@]}"
