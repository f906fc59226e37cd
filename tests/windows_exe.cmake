cmake_minimum_required(VERSION 3.16)

# Checks the Windows program as it is delivered: a 32-bit PE for x86 that opens
# no console, enters through Qt's WinMain (qtmain), which calls the program's
# main as qMain, and needs no DLL but Windows' own.
#   cmake -DEXE=update-notice.exe -DOBJDUMP=... -DNM=... -P windows_exe.cmake
execute_process(COMMAND ${OBJDUMP} -f -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
endif()
if(NOT headers MATCHES "file format pei-i386" OR NOT headers MATCHES "architecture: i386")
    message(FATAL_ERROR "${EXE} is not a 32-bit x86 Windows program")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
    message(FATAL_ERROR "${EXE} is not a Windows GUI program")
endif()

execute_process(COMMAND ${NM} ${EXE} OUTPUT_VARIABLE symbols)
foreach(symbol "_WinMain@16" "__Z5qMainiPPc")
    if(NOT symbols MATCHES " T ${symbol}\n")
        message(FATAL_ERROR "${EXE} does not define ${symbol}: it does not enter through qtmain")
    endif()
endforeach()

set(system_dlls advapi32 comdlg32 crypt32 dwmapi gdi32 imm32 kernel32 mpr msvcrt netapi32 ole32 oleaut32
    setupapi shell32 shlwapi user32 userenv uxtheme version winmm winspool ws2_32 wtsapi32)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
    message(FATAL_ERROR "${EXE} imports no DLL at all")
endif()
foreach(import IN LISTS imports)
    string(REGEX REPLACE "DLL Name: ([^.]+)\\.[A-Za-z]+" "\\1" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls)
        message(FATAL_ERROR "${EXE} needs ${import}, which is not a Windows system DLL")
    endif()
    message(STATUS "${import}")
endforeach()
