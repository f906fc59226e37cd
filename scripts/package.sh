#!/usr/bin/env bash
# Builds the Debian package of the Debian release it runs on,
# build/package/update-notice_<version>-1~deb<release>u1_<arch>.deb: against
# Qt 5 on Debian 12, against Qt 6 on Debian 13 (scripts/systems/trixie.sh runs it
# there), each a release build with Debian's hardening flags. Then it checks
# the package with that release's lintian, installs it as a user would
# (apt-get, which resolves its computed dependencies), runs the desktop tests'
# user cases against /usr/bin/update-notice on X11, sway, GNOME and KDE
# Plasma, the screen reader's view on X11, GNOME and Plasma, and Yes with a
# real browser (firefox-esr through xdg-utils) on GNOME, checks the manual
# page, and purges it again, checking that nothing of it is left.
#   usage: scripts/package.sh [--build-only]
# Installing needs root (or sudo). The desktop tests are built against the
# package's Qt in build/qt5 or build/qt6.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/side-by-side.sh

# Each release gets its own build: Qt 6.8's Wayland client asks for an
# activation token before it starts the browser, which only a build against
# Qt 6.5 or later waits for, and Debian 12's Qt 6 is 6.4.
# shellcheck source=/dev/null
release=$(. /etc/os-release && [ "${ID:-}" = debian ] && echo "${VERSION_ID:-}")
case "$release" in
12) qt=5 qt_packages=(qtbase5-dev) ;;
13) qt=6 qt_packages=(qt6-base-dev qt6-base-private-dev) ;;
*) echo "package: makes the packages for Debian 12 and Debian 13, not for this system" >&2; exit 1 ;;
esac
install_missing "${build_packages[@]}" "${qt_packages[@]}" "${package_packages[@]}"

build=build/deb
# Dates in the package: the last commit's (CPack and gzip take them from here).
# The clone may belong to another user than the one building (in the chroot).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -c safe.directory="$PWD" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake --fresh -S . -B "$build" -DUPDATE_NOTICE_QT_MAJOR="$qt" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DUPDATE_NOTICE_WERROR=ON -DUPDATE_NOTICE_DEBIAN_RELEASE="$release" >/dev/null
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
# The program uses Qt's private native interface on X11, so the package must
# ask for the very Qt release it was built against, by the name that
# release's Qt Core package provides.
if [ "$qt" = 5 ]; then
    abi=$(dpkg-query -W -f '${Provides}' 'libqt5core5*' | grep -o 'qtbase-abi-[0-9-]*')
else
    abi=$(dpkg-query -W -f '${Provides}' 'libqt6core6*' | grep -o 'qt6-base-private-abi (= [0-9.]*)')
fi
dpkg-deb --field "$deb" Depends | grep -qF -- "$abi" || {
    echo "package: its Depends do not name $abi" >&2
    exit 1
}

# As Debian's own builds of one upstream version for several releases: below
# the plain revision (1.0-1), so that Debian's or the maker's later plain
# package replaces it.
version=$(dpkg-deb --field "$deb" Version)
dpkg --compare-versions "$version" lt "${version%%~*}" || {
    echo "package: $version does not sort below ${version%%~*}" >&2
    exit 1
}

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

echo "== the user cases and the screen reader's view against /usr/bin/update-notice"
install_missing "${test_packages[@]}"
cmake -S . -B "build/qt$qt" -DUPDATE_NOTICE_QT_MAJOR="$qt" >/dev/null
cmake --build "build/qt$qt" --parallel "$(nproc)" --target tst_desktop tst_browser
address=http://$(sed -n 's/^UPDATE_NOTICE_DOWNLOAD_HOST:STRING=//p' "$build/CMakeCache.txt")/software/
export UPDATE_NOTICE_PROGRAM=/usr/bin/update-notice
# Side by side: they mostly wait, as a user looks at the notice.
side_by_side "scripts/desktops/with-x11.sh build/qt$qt/tests/tst_desktop" "scripts/desktops/with-sway.sh build/qt$qt/tests/tst_desktop" \
    "scripts/desktops/with-gnome.sh build/qt$qt/tests/tst_desktop" "scripts/desktops/with-kde.sh build/qt$qt/tests/tst_desktop"
export UPDATE_NOTICE_PROGRAM_QT=$qt
scripts/desktops/with-x11.sh dbus-run-session -- /usr/bin/python3 tests/tst_accessibility.py "$UPDATE_NOTICE_PROGRAM" "$address"
for desktop in with-gnome with-kde; do
    "scripts/desktops/$desktop.sh" /usr/bin/python3 tests/tst_accessibility.py "$UPDATE_NOTICE_PROGRAM" "$address"
done
# Yes with the real default browser, already running or not, on each desktop
# (on Wayland a running one takes a token of the notice's to come to the
# front; on X11 a startup id with the time of the user's answer). openbox's
# X server and sway have no session bus of their own, over which the browser
# hands addresses to its running instance: they get one. The X11 window
# managers run a few at a time, as each browser takes a processor for
# seconds; muffin, which takes most, alone.
install_missing "${browser_packages[@]}"
export UPDATE_NOTICE_BROWSER=firefox-esr.desktop
browser=build/qt$qt/tests/tst_browser
echo "== X11, a real browser"
side_by_side "scripts/desktops/with-x11.sh dbus-run-session -- $browser" \
    "scripts/desktops/with-x11.sh --wm kwin $browser" "scripts/desktops/with-x11.sh --wm kwin --alone $browser" \
    "scripts/desktops/with-x11.sh --wm xfwm4 $browser"
side_by_side "scripts/desktops/with-x11.sh --wm marco $browser" "scripts/desktops/with-x11.sh --wm metacity $browser" \
    "scripts/desktops/with-x11.sh --wm mutter $browser"
scripts/desktops/with-x11.sh --wm muffin "$browser"
for desktop in with-gnome with-kde with-sway; do
    echo "== $desktop, a real browser"
    bus=()
    [ "$desktop" != with-sway ] || bus=(dbus-run-session --)
    "scripts/desktops/$desktop.sh" "${bus[@]}" "$browser"
done

echo "== purge"
apt_get purge -y update-notice >/dev/null
trap - EXIT
left_behind "$files"
