# shellcheck shell=bash disable=SC2034
# Debian and Ubuntu packages that the scripts install when they are missing:
# the one list of them. Sourced by the other scripts.

# To build and run the program: libwayland, the xdg-activation protocol and
# Qt's native interface, to hand the browser an activation token on Wayland;
# libxcb and the native interface, for the X server's time on X11.
build_packages=(cmake g++ make qtbase5-dev qtbase5-private-dev fonts-dejavu-core pkg-config libwayland-dev libxcb1-dev
    wayland-protocols)
# To run the tests: the Qt 6 build, an X11 desktop and Wayland ones (sway,
# with what the tests drive it with, and GNOME Shell, driven over D-Bus with
# gdbus for scripts) with Qt's Wayland plugins, for the real window, and a
# D-Bus session with AT-SPI and its Python client for the screen reader's view;
# gdb, for the stacks of a program that does not get as far as it should.
test_packages=(qt6-base-dev qt6-base-private-dev xvfb openbox xdotool wmctrl libxcb1-dev gdb
    dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    qtwayland5 qt6-wayland sway wtype grim passwd gnome-shell libglib2.0-bin)
# KDE Plasma as its users have it: KWin, the Plasma platform theme and the
# Breeze style (for Qt 5 too, where the release has one apart), Plasma's
# Noto fonts, and kscreen-doctor to scale the output.
test_packages+=(kwin-wayland plasma-integration kde-style-breeze fonts-noto-core)
# The X11 window managers of Debian's other desktops (scripts/desktops/with-x11.sh
# --wm): KWin's X11 one, Xfce's, MATE's, Cinnamon's, GNOME Flashback's and
# GNOME's, with the settings schemas that MATE's and Cinnamon's need to start;
# and Qt's GTK platform theme, which Qt programs load there (libqt5gui5 and
# libqt6gui6 recommend it).
test_packages+=(kwin-x11 xfwm4 marco mate-settings-daemon-common muffin cinnamon-settings-daemon metacity mutter
    qt5-gtk-platformtheme qt6-gtk-platformtheme)
# shellcheck source=/dev/null
if [ "$(. /etc/os-release && echo "${ID:-}${VERSION_ID:-}")" = debian13 ]; then
    test_packages+=(kde-style-breeze-qt5 libkscreen-bin)
else
    test_packages+=(libkf5screen-bin)
fi
# For tst_browser: a real browser, reached through xdg-utils, in a D-Bus session;
# and kde-open and exo-open, which xdg-open hands addresses to in a Plasma and
# an Xfce session (every such desktop has them).
browser_packages=(firefox-esr xdg-utils dbus kde-cli-tools exo-utils)
# To run the start-up benchmark: the waiter's X library, and xmessage to compare.
bench_packages=(libx11-dev x11-utils)
# For scripts/ci/check.sh and scripts/ci/memcheck.sh.
check_packages=(clang clang-tidy clang-format cppcheck shellcheck valgrind)
# To cross-build the Windows package and test it under Wine (scripts/windows.sh):
# the posix-thread MinGW-w64, Debian's tools to unpack Qt's source package,
# pefile to read the .exe's resources, osslsigncode and openssl to sign it and
# check the signature, and Wine with its own fonts (Tahoma, as on Windows);
# then 32-bit Wine (of the i386 architecture) for the delivered 32-bit
# program, or, where this machine cannot run that, the 64-bit MinGW-w64 and
# Wine for the program's 64-bit twin.
windows_packages=(g++-mingw-w64-i686-posix dpkg-dev xz-utils python3 python3-pefile zip
    osslsigncode openssl wine fonts-wine)
windows32_packages=(wine32)
windows64_packages=(g++-mingw-w64-x86-64-posix wine64)
# For tests/windows/uia.sh, in the Debian 13 system: Wine 10, whose UI
# Automation serves a client the notice's tree, on a private X desktop; and
# 32-bit Wine for the delivered 32-bit program.
uia_packages=(wine wine64 fonts-wine xvfb openbox wmctrl xdotool python3)
uia32_packages=(wine32:i386)
# To make the Debian package and check it (scripts/package.sh; git for the
# commit's date, and for scripts/reproduce.sh's clones).
package_packages=(dpkg-dev lintian man-db groff-base git)
# To make the apt repository and check its signatures (scripts/repository.sh,
# scripts/reproduce.sh), and to serve it to the tests.
repository_packages=(apt-utils gnupg gpgv git python3 debootstrap)
# To remake docs/screenshot.png.
screenshot_packages=(imagemagick)

# apt-get, through sudo unless already root. Where another installer holds
# the package manager's lock (unattended upgrades after boot, say), it waits
# up to ten minutes for it, saying so once (on stderr), rather than failing
# at once.
apt_get() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 "$@" 2>&1 |
        awk '/^Waiting for cache lock/ {
                 if (!waiting++) print "Another installer holds the package manager'"'"'s lock: waiting for it (up to 10 minutes)" >"/dev/stderr"
                 next
             }
             # What -qq would leave out.
             /^(Get:|Hit:|Ign:|Reading |Building |Fetched |Selecting |Preparing |Unpacking |Setting up |Processing |\(Reading database|debconf: delaying)/ { next }
             { print }
             { fflush() }'
    return "${PIPESTATUS[0]}"
}

# Installs those of the given packages that are not installed yet.
install_missing() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0

    echo "Installing ${missing[*]}"
    apt_get update
    apt_get install -y --no-install-recommends "${missing[@]}"
}

# Checks that none of the given files of a purged package is left (one a
# line, as dpkg-query -L lists them); names those that are.
left_behind() {
    local path left=0
    while read -r path; do
        # Folders that other packages share stay; the package's own files go.
        if [ -e "$path" ] && { [ ! -d "$path" ] || [ -z "$(dpkg-query -S "$path" 2>/dev/null)" ]; }; then
            echo "left behind: $path" >&2
            left=1
        fi
    done <<<"$1"
    return "$left"
}
