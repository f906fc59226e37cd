# Cross-builds for Windows with Debian's MinGW-w64, against a static Qt given
# in CMAKE_PREFIX_PATH (scripts/windows.sh builds one). Included by
# mingw-w64-i686.cmake (the delivered 32-bit build) and mingw-w64-x86_64.cmake,
# which name the target.
set(CMAKE_SYSTEM_NAME Windows)

# The posix-thread variant: QtTest and std::mutex need it. Named in full, as
# the plain names follow whichever variant was installed last.
set(CMAKE_C_COMPILER ${mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_target}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# One self-contained .exe: libgcc, libstdc++ and winpthread linked in; and, as
# qmake does for a static Qt, which is built with a section per function, only
# the sections that are used.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")

# CTest runs the Windows test programs under Wine, with the loader for this
# target unless one is given.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_loader})
endif()
