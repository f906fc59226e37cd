#!/usr/bin/env bash
# Checks that the release files are reproducible: builds each one twice from
# the last commit, in two clones in different folders, at different times,
# with a different umask, time zone and locale, and compares them byte for
# byte. Where they differ, diffoscope shows how.
#   usage: scripts/reproduce.sh [deb] [windows] [repository]   (deb and windows when none is named)
# deb is the Debian package (scripts/package.sh --build-only), windows the
# Windows zip (scripts/windows.sh --build-only, with Qt from its cache),
# repository the apt repository of the release packages as they are (built
# before; scripts/repository.sh --build-only), signed with a throwaway key.
# A signature holds the time it was made: the repository's two signatures
# must each verify and sign the same Release file; every other file must be
# the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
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
    repository)
        (cd "$clone" && UPDATE_NOTICE_REPO_KEY=$work/key scripts/repository.sh --build-only "${debs[@]}" \
            >"$work/$what.log" 2>&1 && repository_files build/repository >build/repository.sha256) &&
            echo "$clone/build/repository.sha256"
        ;;
    *) echo "reproduce: no such file: $what (deb, windows or repository)" >&2; return 2 ;;
    esac || { tail -30 "$work/$what.log" >&2; return 1; }
}

# The repository's files, as sha256sum lists them, once its signatures verify.
repository_files() (
    cd "$1"
    local release
    for release in dists/*/Release; do
        gpgv --quiet --keyring "$work/key.pub" "$release.gpg" "$release"
        gpgv --quiet --keyring "$work/key.pub" --output - "${release%Release}InRelease" | cmp - "$release"
    done
    find . -type f ! -name InRelease ! -name Release.gpg | LC_ALL=C sort | xargs sha256sum
)
if [[ " $* " == *" repository "* ]]; then
    install_missing "${repository_packages[@]}"
    debs=("$PWD"/build/package/update-notice_*~deb12u1_*.deb
        "${UPDATE_NOTICE_CACHE:-/var/cache/update-notice}"/trixie/build/package/update-notice_*~deb13u1_*.deb)
    mkdir -m 700 "$work/gnupg"
    GNUPGHOME=$work/gnupg gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
        --quick-generate-key 'Update notice reproducibility check <check@example.invalid>' ed25519 sign never
    GNUPGHOME=$work/gnupg gpg --batch --armor --export-secret-keys >"$work/key"
    GNUPGHOME=$work/gnupg gpg --batch --export >"$work/key.pub"
    gpgconf --homedir "$work/gnupg" --kill gpg-agent
fi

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
        diffoscope --text - "${first%.sha256}" "${second%.sha256}" | sed "s|$work/||g" | head -200 >&2 || true
        status=1
    fi
done
exit "$status"
