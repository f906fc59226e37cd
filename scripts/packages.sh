# shellcheck shell=bash disable=SC2034
# Debian and Ubuntu packages that the scripts install when they are missing:
# the one list of them. Sourced by the other scripts.

# To build and run the program (libwayland for a Qt 6.5 or later with Wayland).
build_packages=(cmake g++ make qtbase5-dev fonts-dejavu-core pkg-config libwayland-dev)
# To run the tests: the Qt 6 build, an X11 desktop and a Wayland one (sway, with
# Qt's Wayland plugins and what the tests drive it with) for the real window,
# and a D-Bus session with AT-SPI and its Python client for the screen reader's view.
test_packages=(qt6-base-dev xvfb openbox xdotool wmctrl
    dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    qtwayland5 qt6-wayland sway wtype grim passwd)
# To run the start-up benchmark: the waiter's X library, and xmessage to compare.
bench_packages=(libx11-dev x11-utils)
# For scripts/check.sh and scripts/memcheck.sh.
check_packages=(clang clang-tidy clang-format cppcheck shellcheck valgrind)
# To cross-build the Windows package and test it under Wine (scripts/windows.sh):
# the posix-thread MinGW-w64, Debian's tools to unpack Qt's source package, and
# the 32-bit Wine.
windows_packages=(g++-mingw-w64-i686-posix dpkg-dev xz-utils python3 zip wine wine32)
# To make the Debian package and check it (scripts/package.sh).
package_packages=(dpkg-dev lintian man-db groff-base)
# To remake docs/screenshot.png.
screenshot_packages=(imagemagick)

# Installs those of the given packages that are not installed yet, through
# sudo unless already root.
install_missing() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0

    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
