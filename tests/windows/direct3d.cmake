cmake_minimum_required(VERSION 3.16)

# Shows the notice's window under Wine with Wine's trace of loaded DLLs on,
# and checks that placing the window loaded no Direct3D or OpenGL: Qt's
# Windows plugin asks Direct3D 9 for the graphics adapter of every window
# unless the Qt has no OpenGL (packaging/qt-patches), at a cost of half the start.
#   cmake -DWINE=wine -DTEST=tst_mainwindow.exe -P windows_direct3d.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=+loaddll ${WINE} ${TEST} noticeFits
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE trace)
if(failed)
    message(FATAL_ERROR "${TEST} noticeFits failed (${failed}):\n${output}")
endif()
# The trace is on: the window's own DLLs are in it.
if(NOT trace MATCHES "Loaded L\"[^\"]*user32\\.dll\"")
    message(FATAL_ERROR "Wine's trace names no user32.dll; WINEDEBUG=+loaddll did not take:\n${trace}")
endif()
string(REGEX MATCHALL "Loaded L\"[^\"]*\\\\(d3d9|d3d11|dxgi|wined3d|opengl32)\\.dll\"" direct3d "${trace}")
if(direct3d)
    string(REGEX REPLACE "Loaded L\"[^\"]*\\\\\\\\([^\"]+)\"" "\\1" direct3d "${direct3d}")
    message(FATAL_ERROR "Showing the window loaded ${direct3d}")
endif()
message(STATUS "No Direct3D or OpenGL DLL loaded for the window")
