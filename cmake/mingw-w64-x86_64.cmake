# 64-bit Windows: a twin of the delivered build that 64-bit Wine can run where
# 32-bit programs cannot (scripts/windows.sh). Debian keeps that Wine's loader
# off PATH.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(mingw_target x86_64-w64-mingw32)
find_program(wine_loader NAMES wine64 PATHS /usr/lib/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
