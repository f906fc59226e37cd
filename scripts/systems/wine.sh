# shellcheck shell=bash disable=SC2034 # sets variables for the scripts that source it
# Which Windows build Wine runs on this machine, for scripts/windows.sh and
# scripts/screenshot.sh. Sourced; choose_wine sets
#   wine_target  i686, the delivered 32-bit build, or x86_64, its 64-bit twin
#   wine_loader  the Wine loader that runs it
#   wine_reason  why, in a few words
#   wine_emulated  1 where the twin runs the whole table and the delivered
#                  .exe, which this machine cannot run itself, also runs the
#                  user's cases, under 32-bit Wine through qemu-user
# 32-bit Wine needs a machine that runs 32-bit x86 programs, which a 64-bit
# kernel without IA-32 emulation does not; the one sure way to know is to run
# one. UPDATE_NOTICE_WINE64=1 takes the 64-bit way on any machine.

# Assembles and runs the smallest 32-bit x86 Linux program (it exits with 0),
# with the binutils that come with g++; says why not when it cannot run.
run_i386_program() (
    local dir
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    # shellcheck disable=SC2016 # assembly, not shell
    printf '.globl _start\n_start:\n movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' >"$dir/exit.s"
    as --32 -o "$dir/exit.o" "$dir/exit.s" && ld -m elf_i386 -o "$dir/exit" "$dir/exit.o" || return 2
    "$dir/exit" 2>&1
)

choose_wine() {
    local error
    if [ -n "${UPDATE_NOTICE_WINE64:-}" ]; then
        wine_target=x86_64 wine_reason="UPDATE_NOTICE_WINE64 is set"
    elif error=$(run_i386_program 2>&1); then
        wine_target=i686 wine_reason="this machine runs 32-bit x86 programs"
    else
        wine_target=x86_64
        wine_reason="this machine cannot run 32-bit x86 programs: ${error##*: }"
    fi
    wine_emulated=
    if [ "$wine_target" = x86_64 ] && [ -z "${UPDATE_NOTICE_WINE64:-}" ] && i386_emulation_possible; then
        wine_emulated=1
    fi
    if [ "$wine_target" = i686 ]; then
        wine_loader=wine
    else
        # Debian keeps the 64-bit loader off PATH.
        wine_loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
    fi
}

# Whether this kernel gives a user namespace a binfmt_misc of its own.
i386_emulation_possible() {
    unshare --user --map-root-user --mount mount -t binfmt_misc update-notice /proc/sys/fs/binfmt_misc \
        2>/dev/null
}

# Runs a command where 32-bit x86 programs run through qemu-user, for a
# machine that cannot run them itself: in a user namespace with a binfmt_misc
# of its own (Linux 6.7 and later), in which qemu-i386 is the handler
# for 32-bit x86 programs. The machine's own binfmt_misc is left as it is, and
# the handler goes with the namespace, however the command ends. Fails, saying
# why, where the kernel has no binfmt_misc of its own for a user namespace.
with_i386_emulation() {
    local qemu
    qemu=$(command -v qemu-i386) || {
        echo "wine: no qemu-i386" >&2
        return 1
    }
    # A processor without AVX: qemu 10.0 stops Qt's AVX2 drawing code with an
    # illegal instruction (vpmaskmovd, which every AVX2 processor has).
    # shellcheck disable=SC2016 # expanded by the inner shell
    QEMU_CPU=${QEMU_CPU:-Nehalem} unshare --user --map-root-user --mount bash -c '
        set -e
        mount -t binfmt_misc update-notice /proc/sys/fs/binfmt_misc
        # The magic and mask of 32-bit x86 ELF programs, as qemu-binfmt-conf.sh
        # has them; F opens qemu now, so that it runs from any folder.
        magic="\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
        mask="\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
        printf ":qemu-i386:M::%s:%s:%s:F" "$magic" "$mask" "$0" >/proc/sys/fs/binfmt_misc/register
        exec "$@"' "$qemu" "$@"
}

# Points the Wine prefix in WINEPREFIX at Wine's own fonts (fonts-wine), so
# that "MS Shell Dlg 2", Windows' dialog font, is Tahoma as on Windows.
# Debian 12's Wine 8 never finds them by itself: it looks in its data folder's
# "../fonts", which after Debian's move of that folder to /usr/share/wine is
# /usr/share/fonts, while fonts-wine installs them in /usr/share/wine/fonts.
# Without them Qt ends on the first face Wine lists, a serif. Wine reads
# further font folders from HKCU\Software\Wine\Fonts\Path.
wine_fonts() {
    "$wine_loader" reg add 'HKCU\Software\Wine\Fonts' /v Path /t REG_SZ /d 'Z:\usr\share\wine\fonts' /f \
        >/dev/null
    wineserver --wait
}
