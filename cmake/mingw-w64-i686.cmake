# Cross-builds for 32-bit Windows with Debian's MinGW-w64, against a static Qt
# given in CMAKE_PREFIX_PATH (scripts/windows.sh builds one).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The posix-thread variant: QtTest and std::mutex need it. Named in full, as
# the plain names follow whichever variant was installed last.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# One self-contained .exe: libgcc, libstdc++ and winpthread linked in; and, as
# qmake does for a static Qt, which is built with a section per function, only
# the sections that are used.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")

# CTest runs the Windows test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
