#!/usr/bin/env bash
# Builds the Windows package, build/windows/update-notice-<version>-windows-x86.zip,
# and tests it under Wine: one 32-bit GUI .exe with Qt linked in statically,
# and the licence texts that shipping it needs.
#   usage: scripts/windows.sh [--build-only|--qt-only]
# --qt-only builds the Qt that a full run needs, when not cached yet, and
# stops there (CI does that in the background while the other tests run).
# Qt for Windows is built once from Debian's source package, with the changes
# in packaging/qt-patches/qtbase-*.patch, into a cache outside the clone
# (UPDATE_NOTICE_CACHE, else /var/cache/update-notice as root or
# ~/.cache/update-notice), under a key made of the source version, the
# configure options, the patches and the compiler version; nothing but
# Debian's archive is downloaded. Then the Windows tests run: checks of the
# .exe itself, tst_mainwindow.exe under Wine at 96 and 144 DPI (and that its
# window loads no Direct3D), tst_pressguard.exe at 96, and the desktop tests'
# user cases against the .exe under Wine on the private X desktop.
# Where this machine cannot run 32-bit x86 programs, 32-bit Wine cannot run
# either (scripts/systems/wine.sh finds out). The Wine tests then run on a 64-bit
# twin instead, built from the same sources against a 64-bit Qt built the
# same way, in build/windows64; the twin is a test vehicle and is never
# shipped. The delivered .exe then also runs the user's cases under 32-bit
# Wine through qemu-user, where the kernel allows that for one run only.
# Last, a UI Automation client reads what a Windows screen reader is given,
# under Debian 13's Wine in the Debian 13 system (tests/windows/uia.sh): of
# the twin, and of the delivered .exe where 32-bit Wine runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/systems/wine.sh
build_only=
qt_only=
[ "${1:-}" != --build-only ] || build_only=1
[ "${1:-}" != --qt-only ] || qt_only=1
times=()
step() {
    local start=$SECONDS
    echo "== $*"
    "$@"
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$*")")
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Dates in the release files: the last commit's.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
install_missing "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
choose_wine
[ -z "$build_only" ] || wine_emulated=
if [ -n "$build_only" ]; then
    echo "== Only the delivered 32-bit update-notice.exe, built and packaged; no tests"
elif [ "$wine_target" = i686 ]; then
    echo "== Wine runs the delivered 32-bit update-notice.exe: $wine_reason"
elif [ -n "$wine_emulated" ]; then
    echo "== Wine runs the 64-bit twin, build/windows64/update-notice.exe, for all tests, and the delivered" \
        "32-bit update-notice.exe through qemu-user for the user's cases: $wine_reason"
else
    echo "== Wine runs the 64-bit twin, build/windows64/update-notice.exe, not the delivered 32-bit" \
        "update-notice.exe, which gets its checks of the file only: $wine_reason"
fi

codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
# Adds an apt source of Debian's archive (deb or deb-src, suites), named NAME.
add_debian_source() {
    printf 'Types: %s\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$2" "$3" | "${sudo[@]}" tee "/etc/apt/sources.list.d/$1.sources" >/dev/null
    apt_get update >/dev/null
}
install_packages() {
    if [ "$wine_target" = i686 ] || [ -n "$wine_emulated" ]; then
        # 32-bit Wine's packages are of the i386 architecture.
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            "${sudo[@]}" dpkg --add-architecture i386
            apt_get update >/dev/null
        fi
        install_missing "${windows32_packages[@]}"
    fi
    # The twin is built for every run with tests; 64-bit Wine runs it here
    # where 32-bit Wine cannot run.
    [ -n "$build_only" ] || install_missing "${windows64_packages[0]}"
    [ "$wine_target" = i686 ] || install_missing "${windows64_packages[@]}"
    if [ -n "$wine_emulated" ]; then
        # qemu-user 8.1 or later: older ones map what 32-bit Wine asks to have
        # at a fixed address (MAP_FIXED_NOREPLACE) elsewhere, and it stops at
        # its start. Debian 12 has one in its backports.
        if [ "$codename" = bookworm ]; then
            [ -e /etc/apt/sources.list.d/update-notice-backports.sources ] ||
                add_debian_source update-notice-backports deb bookworm-backports
            dpkg --compare-versions "$(dpkg-query -W -f '${Version}' qemu-user 2>/dev/null)" ge 1:8.1 ||
                apt_get install -y --no-install-recommends -t bookworm-backports qemu-user
        fi
        install_missing qemu-user
    fi
    # Qt's sources come from Debian's archive, which needs a deb-src entry.
    if ! apt-get source --print-uris qtbase-opensource-src >/dev/null 2>&1; then
        add_debian_source update-notice-sources deb-src "$codename $codename-updates"
    fi
}
step install_packages

# A static, size-optimised Qt with just what the program and its tests use.
# Debian's source has no src/3rdparty/wintab, which tablet events need.
qt_options=(-xplatform win32-g++ -platform linux-g++
    -static -static-runtime -release -optimize-size -opensource -confirm-license
    -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-feature-tabletevent
    -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -qt-harfbuzz -no-freetype -no-fontconfig -no-ssl
    -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql)
# Parts of Qt that a notice with two buttons never uses, left out to keep the
# program small: other widgets and dialogs, style sheets, rich text writers
# and readers, the East Asian text codecs.
for feature in graphicsview mdiarea calendarwidget datetimeedit colordialog fontdialog filedialog \
    wizard undoview undogroup undostack undocommand dial lcdnumber textbrowser columnview \
    filesystemmodel splashscreen progressdialog errormessage style-stylesheet \
    textodfwriter textmarkdownreader textmarkdownwriter pdf movie big_codecs statemachine \
    sharedmemory systemsemaphore; do
    qt_options+=(-no-feature-"$feature")
done
qt_source=qtbase-opensource-src
qt_patches=("$PWD"/packaging/qt-patches/qtbase-*.patch)
qt_version=$(apt-cache showsrc "$qt_source" | awk '/^Version:/ { print $2 }' | sort -V | tail -1)
if [ -n "${UPDATE_NOTICE_CACHE:-}" ]; then
    cache=$UPDATE_NOTICE_CACHE
elif [ "$(id -u)" -eq 0 ]; then
    cache=/var/cache/update-notice
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/update-notice
fi
# Where Qt for the given target (i686 or x86_64) is kept.
qt_dir() {
    local compiler key
    compiler=$("$1-w64-mingw32-g++-posix" --version | head -1)
    key=$( (printf '%s\n' "$qt_version" "${qt_options[*]}" "$compiler" && cat "${qt_patches[@]}") |
        sha256sum | cut -c1-16)
    echo "$cache/qt5-windows-$1-$key"
}

build_qt() (
    local target=$1 qt work
    qt=$(qt_dir "$target")
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # Quiet while it works; on failure, the end of what it said.
    quietly() {
        "$@" >>"$work/build.log" 2>&1 || {
            echo "windows: failed: $*" >&2
            tail -50 "$work/build.log" >&2
            return 1
        }
    }
    (cd "$work" && apt-get source -qq "$qt_source=$qt_version" >/dev/null)
    local source jobs plugin module patch
    source=$(echo "$work"/"$qt_source"-*/)
    for patch in "${qt_patches[@]}"; do
        quietly patch -d "$source" -p1 --no-backup-if-mismatch -i "$patch"
    done
    jobs=$(nproc)
    mkdir "$work/build"
    cd "$work/build"
    # Installed into the cache, but built as if for Qt's default prefix, and
    # with the build folder's name mapped away (Qt names its source files in
    # some messages), so that the libraries do not depend on where they were
    # built.
    # rcc otherwise puts the resource files' dates (Qt's images and PDF
    # profiles), which unpacking the source sets, into Gui and Widgets.
    export QT_RCC_SOURCE_DATE_OVERRIDE=1
    quietly "$source/configure" "${qt_options[@]}" -device-option CROSS_COMPILE="$target-w64-mingw32-" \
        -extprefix "$qt.partial" "QMAKE_CFLAGS+=-ffile-prefix-map=$work=." "QMAKE_CXXFLAGS+=-ffile-prefix-map=$work=."
    # Only the modules and plugins needed; a plugin's makefile needs its
    # modules' build first.
    quietly bin/qmake -o src/Makefile "$source/src/src.pro"
    quietly make -C src -j"$jobs" sub-widgets sub-winmain sub-testlib sub-platformsupport
    for plugin in platforms/windows styles/windowsvista; do
        mkdir -p "src/plugins/$plugin"
        (cd "src/plugins/$plugin" && quietly ../../../../bin/qmake "$source/src/plugins/$plugin")
        quietly make -C "src/plugins/$plugin" -j"$jobs"
    done
    for module in corelib gui widgets testlib winmain platformsupport moc rcc uic \
        3rdparty-pcre2 3rdparty-harfbuzzng 3rdparty-libpng zlib; do
        quietly make -C src "sub-$module-install_subtargets"
    done
    for plugin in platforms/windows styles/windowsvista; do
        quietly make -C "src/plugins/$plugin" install
    done
    quietly make install_mkspecs sub-qmake-qmake-aux-pro-install_subtargets
    # What shipping Qt and the code it bundles takes: their licences.
    mkdir -p "$qt.partial/licenses"
    cp "$source/LICENSE.LGPL3" "$source/LICENSE.GPL3" "$qt.partial/licenses/"
    mkdir "$qt.partial/licenses/qt-patches"
    cp "${qt_patches[@]}" "$qt.partial/licenses/qt-patches/"
    python3 - "$source" "$qt.partial/licenses/THIRD-PARTY-NOTICES.txt" <<'END'
import json, os, sys
source, out = sys.argv[1:]
# Code that Qt Core, Gui and Widgets compile in on Windows as configured; not
# OpenGL, Vulkan, D-Bus, FreeType, JPEG, Markdown, the East Asian codecs or
# other platforms' parts.
parts = ["src/3rdparty/" + p for p in ("double-conversion", "easing", "freebsd", "harfbuzz-ng", "icc",
                                       "libpng", "md4", "md5", "pcre2", "rfc6234", "sha1", "sha3",
                                       "tinycbor", "zlib")]
parts += ["src/corelib/io", "src/corelib/kernel", "src/corelib/text", "src/gui/painting", "src/gui/text"]
with open(out, "w") as notices:
    notices.write("Third-party code in Qt that update-notice.exe contains, with its licences.\n")
    for part in parts:
        with open(os.path.join(source, part, "qt_attribution.json"), encoding="utf-8") as f:
            entries = json.loads(f.read(), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            notices.write("\n" + "=" * 78 + "\n%s\n%s\nLicense: %s\n\n" % (
                entry["Name"], entry.get("Copyright", "").strip(), entry["License"]))
            licence = entry.get("LicenseFile")
            if licence:
                with open(os.path.join(source, part, licence), encoding="utf-8", errors="replace") as f:
                    notices.write(f.read().strip() + "\n")
END
    echo "$qt_source $qt_version" >"$qt.partial/SOURCE"
    mv "$qt.partial" "$qt"
)
# The delivered build's Qt, and the twin's where Wine runs the twin.
targets=(i686)
[ -n "$build_only" ] || targets+=(x86_64)
for target in "${targets[@]}"; do
    qt=$(qt_dir "$target")
    if [ ! -e "$qt/SOURCE" ]; then
        rm -rf "$qt.partial"
        mkdir -p "$cache"
        step build_qt "$target"
    else
        echo "== Qt for Windows ($target) from the cache: $qt"
    fi
done
[ -z "$qt_only" ] || exit 0

# The build folder of each target.
build_dir() {
    if [ "$1" = i686 ]; then echo build/windows; else echo "build/windows64"; fi
}
build_program() {
    local target dir
    for target in "${targets[@]}"; do
        dir=$(build_dir "$target")
        # Fresh, so that no cache entry keeps finding a Qt of another key.
        cmake --fresh -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$target.cmake" \
            -DCMAKE_PREFIX_PATH="$(qt_dir "$target")" -DCMAKE_BUILD_TYPE=MinSizeRel -DUPDATE_NOTICE_WERROR=ON \
            >/dev/null
        cmake --build "$dir" --parallel "$(nproc)"
    done
    # The desktop tests drive the .exe from a native build.
    [ -z "$build_only" ] || return 0
    cmake -S . -B build/qt5 -DUPDATE_NOTICE_QT_MAJOR=5 >/dev/null
    cmake --build build/qt5 --parallel "$(nproc)" --target tst_desktop
}
step build_program

qt=$(qt_dir i686)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
package=build/windows/update-notice-$version-windows-x86
make_package() {
    rm -rf "$package" "$package.zip"
    mkdir -p "$package/licenses"
    if [ -n "${UPDATE_NOTICE_SIGN_PKCS12:-}" ]; then
        i686-w64-mingw32-strip -o build/windows/update-notice.stripped.exe build/windows/update-notice.exe
        scripts/sign.sh build/windows/update-notice.stripped.exe "$package/update-notice.exe"
        rm build/windows/update-notice.stripped.exe
    else
        echo "== update-notice.exe is not signed: UPDATE_NOTICE_SIGN_PKCS12 names no certificate"
        i686-w64-mingw32-strip -o "$package/update-notice.exe" build/windows/update-notice.exe
    fi
    cp -R "$qt"/licenses/. "$package/licenses/"
    cp /usr/share/doc/mingw-w64-i686-dev/copyright "$package/licenses/MinGW-w64.txt"
    cat >"$package/licenses/README.txt" <<END
update-notice.exe contains Qt $(sed 's/.* //; s/+dfsg.*//' "$qt/SOURCE"), linked in statically, under the
GNU Lesser General Public License version 3 (LICENSE.LGPL3, which builds on
LICENSE.GPL3), and the third-party code that Qt bundles, under the licences in
THIRD-PARTY-NOTICES.txt. It also contains the runtime libraries of GCC
(libgcc and libstdc++, under the GCC Runtime Library Exception) and
MinGW-w64's start-up code and winpthreads, under the licences in MinGW-w64.txt.

Qt's source code is Debian's source package $(cat "$qt/SOURCE"):
    apt-get source $(sed 's/ /=/' "$qt/SOURCE")
(or https://snapshot.debian.org/package/$qt_source/), with the changes in
qt-patches/ applied (patch -p1 in the source's folder). To rebuild this
program with a changed Qt, put the changed Qt source in place of Debian's
in update-notice's scripts/windows.sh, which builds Qt and this package.
END
    # The same bytes from every build of a commit: the commit's time on every
    # entry (zip writes local time, so in UTC), fixed modes, a sorted order,
    # and no extra fields with owners or further times.
    chmod -R u=rwX,go=rX "$package"
    find "$package" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    (cd build/windows && find "$(basename "$package")" | LC_ALL=C sort |
        TZ=UTC zip -q -X -D -@ "$(basename "$package").zip")
}
step make_package
(cd build/windows && sha256sum "$(basename "$package").zip" >SHA256SUMS)
if [ -n "$build_only" ]; then
    echo "== $package.zip"
    exit 0
fi

check_files() {
    local target
    for target in "${targets[@]}"; do
        (cd "$(build_dir "$target")" && ctest --output-on-failure -L windows-exe)
    done
}
step check_files

# The program that Wine runs: the delivered .exe as packaged, or the twin.
wine_build=$(build_dir "$wine_target")
if [ "$wine_target" = i686 ]; then
    wine_program=$package/update-notice.exe
    export WINEARCH=win32
else
    wine_program=$wine_build/update-notice.exe
    export WINEARCH=win64
fi
signed_program=$wine_build/tests/signed/update-notice.exe
[ "$wine_target" != i686 ] || [ -z "${UPDATE_NOTICE_SIGN_PKCS12:-}" ] || signed_program=
# Wine, quiet, without offering to install Mono or Gecko, in a prefix of its own.
export WINEPREFIX="$PWD/$wine_build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
export UPDATE_NOTICE_WINE=$wine_loader
step wine_fonts
run_tests() {
    # shellcheck disable=SC2016 # expanded by the inner shell
    scripts/desktops/with-x11.sh bash -c '
        set -e
        wine=$UPDATE_NOTICE_WINE
        # A Wine session that an interrupted run left would make the next wait forever.
        wineserver --kill || true
        "$wine" wineboot --init && wineserver --wait
        (cd "$1" && ctest --output-on-failure -L "windows-(wine|input)")
        # A 150 % desktop: Qt scales the fonts, the notice must still fit.
        "$wine" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
        wineserver --wait
        (cd "$1" && UPDATE_NOTICE_EXPECTED_DPI=144 ctest --output-on-failure -L windows-wine)
        "$wine" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
        wineserver --wait
        UPDATE_NOTICE_PROGRAM="$PWD/$2" build/qt5/tests/tst_desktop
        # Signed as the maker signs it (by the signing check, with a throwaway certificate).
        if [ -n "$3" ]; then UPDATE_NOTICE_PROGRAM="$PWD/$3" build/qt5/tests/tst_desktop; fi' \
        bash "$wine_build" "$wine_program" "$signed_program"
}
step run_tests

# The delivered .exe, which this machine cannot run itself, under 32-bit Wine
# through qemu-user: the form's texts and layout, and the cases a user meets
# first, as packaged and as the maker signs it.
run_emulated_tests() (
    local signed=build/windows/tests/signed/update-notice.exe
    [ -z "${UPDATE_NOTICE_SIGN_PKCS12:-}" ] || signed=
    export WINEARCH=win32 WINEPREFIX="$PWD/build/windows/wine" UPDATE_NOTICE_WINE=wine
    # Everything takes longer emulated: the bounds of the tests too, twice
    # those of the tests under Wine (60 s a step).
    export UPDATE_NOTICE_SLOWDOWN=2
    # shellcheck disable=SC2016 # expanded by the inner shell
    with_i386_emulation scripts/desktops/with-x11.sh bash -c '
        set -e
        source scripts/systems/wine.sh
        wine_loader=wine
        wineserver --kill || true
        echo "== 32-bit x86 programs run through $(qemu-i386 --version | head -1)"
        wine_fonts
        (cd build/windows && ctest --output-on-failure -L windows-wine)
        for program; do
            [ -n "$program" ] || continue
            UPDATE_NOTICE_PROGRAM="$PWD/$program" build/qt5/tests/tst_desktop \
                "endings:mouse on Yes" "endings:mouse on No" "endings:space on the initial focus, Yes" \
                "endings:title-bar close" "endings:unknown arguments, Yes" "endings:unknown arguments, No"
        done' bash "$package/update-notice.exe" "$signed"
    # The handler went with the run's namespace.
    if run_i386_program >/dev/null 2>&1; then
        echo "windows: FAIL: this machine runs 32-bit x86 programs after the emulated run" >&2
        return 1
    fi
)
[ -z "$wine_emulated" ] || step run_emulated_tests

# What a Windows screen reader is given, under Debian 13's Wine, whose UI
# Automation serves a client Qt's tree (Debian 12's Wine 8 hangs there; see
# docs/windows.md): in the Debian 13 system, which needs root.
run_uia_tests() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "== the screen reader's view under Debian 13's Wine is left out: its system needs root"
        return 0
    fi
    local uia=build/windows-uia files
    scripts/systems/trixie.sh true # the system, made where it is not there yet
    rm -rf "${cache:?}/trixie/$uia"
    mkdir -p "$cache/trixie/$uia"
    cp build/windows64/update-notice.exe "$cache/trixie/$uia/update-notice-x86_64.exe"
    cp build/windows64/tests/uiaclient.exe "$cache/trixie/$uia/uiaclient-x86_64.exe"
    files=("$uia/update-notice-x86_64.exe" "$uia/uiaclient-x86_64.exe")
    if [ "$wine_target" = i686 ]; then
        cp "$package/update-notice.exe" "$cache/trixie/$uia/update-notice.exe"
        cp build/windows/tests/uiaclient.exe "$cache/trixie/$uia/uiaclient.exe"
        files+=("$uia/update-notice.exe" "$uia/uiaclient.exe")
    fi
    scripts/systems/trixie.sh tests/windows/uia.sh \
        "http://$(sed -n 's/^UPDATE_NOTICE_DOWNLOAD_HOST:STRING=//p' build/windows/CMakeCache.txt)/software/" "${files[@]}"
}
step run_uia_tests

echo "== $package.zip: $(stat -c %s "$package.zip") bytes; update-notice.exe: $(stat -c %s "$package/update-notice.exe") bytes"
echo "== Wine ran $wine_program: $wine_reason"
[ -z "$wine_emulated" ] || echo "== and $package/update-notice.exe through qemu-user"
echo "== Seconds per step"
printf '%s\n' "${times[@]}"
