#!/usr/bin/env bash
# Builds the Debian package, build/package/update-notice_<version>_<arch>.deb,
# from a Qt 5 release build with Debian's hardening flags, checks it with
# lintian, then installs it as a user would (apt-get, which resolves its
# computed dependencies), runs the desktop tests' user cases against
# /usr/bin/update-notice on X11 and on Wayland, checks the manual page, and
# purges it again, checking that nothing of it is left.
#   usage: scripts/package.sh [--build-only]
# Installing needs root (or sudo). The desktop tests come from build/qt5,
# which scripts/test.sh makes; it is built here when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing "${build_packages[@]}" "${package_packages[@]}"

build=build/deb
# Dates in the package: the last commit's (CPack and gzip take them from here).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -DUPDATE_NOTICE_QT_MAJOR=5 -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DUPDATE_NOTICE_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
rm -rf build/package
# CPack gives the package's own members (control.tar.gz, data.tar.gz) the
# modes that the umask gave them on disk.
(cd "$build" && umask 022 && cpack -B "$PWD/../package" >/dev/null)
deb=$(echo build/package/update-notice_*.deb)
rm -rf build/package/_CPack_Packages
(cd build/package && sha256sum "$(basename "$deb")" >SHA256SUMS)
echo "== $deb"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb"

echo "== lintian"
lintian --fail-on error,warning --display-info "$deb"
[ "${1:-}" = --build-only ] && exit 0

echo "== install"
apt_get install -y "./$deb" >/dev/null
files=$(dpkg-query -L update-notice)
trap 'apt_get purge -y update-notice >/dev/null 2>&1 || true' EXIT

echo "== manual page"
warnings=$(MANWIDTH=80 man --warnings -l /usr/share/man/man1/update-notice.1.gz 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings" >&2; exit 1; }
man -w update-notice

echo "== the user cases against /usr/bin/update-notice"
install_missing "${test_packages[@]}"
cmake -S . -B build/qt5 -DUPDATE_NOTICE_QT_MAJOR=5 >/dev/null
cmake --build build/qt5 --parallel "$(nproc)" --target tst_desktop
UPDATE_NOTICE_PROGRAM=/usr/bin/update-notice scripts/with-desktop.sh build/qt5/tests/tst_desktop
UPDATE_NOTICE_PROGRAM=/usr/bin/update-notice scripts/with-wayland.sh build/qt5/tests/tst_desktop

echo "== purge"
apt_get purge -y update-notice >/dev/null
trap - EXIT
left=0
while read -r path; do
    # Folders that other packages share stay; the package's own files go.
    if [ -e "$path" ] && { [ ! -d "$path" ] || [ -z "$(dpkg-query -S "$path" 2>/dev/null)" ]; }; then
        echo "left behind: $path" >&2
        left=1
    fi
done <<<"$files"
exit "$left"
