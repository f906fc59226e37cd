cmake_minimum_required(VERSION 3.16)

# Checks the Windows program as it is built: a PE for x86 (32-bit, as it is
# delivered, or 64-bit for the twin that 64-bit Wine runs) that opens no
# console, enters through Qt's WinMain (qtmain), which calls the program's
# main as qMain, and needs no DLL but Windows' own.
#   cmake -DEXE=update-notice.exe -DBITS=32|64 -DOBJDUMP=... -DNM=... -P windows_exe.cmake
if(BITS EQUAL 32)
    set(format "pei-i386")
    set(architecture "i386")
    set(entry_symbols "_WinMain@16" "__Z5qMainiPPc")
else()
    set(format "pei-x86-64")
    set(architecture "i386:x86-64")
    set(entry_symbols "WinMain" "_Z5qMainiPPc")
endif()

execute_process(COMMAND ${OBJDUMP} -f -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
endif()
if(NOT headers MATCHES "file format ${format}\n" OR NOT headers MATCHES "architecture: ${architecture},")
    message(FATAL_ERROR "${EXE} is not a ${BITS}-bit x86 Windows program")
endif()
# IMAGE_SUBSYSTEM_WINDOWS_GUI is 2 ("PE Format", learn.microsoft.com/windows/win32/debug/pe-format).
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
    message(FATAL_ERROR "${EXE} is not a Windows GUI program")
endif()

execute_process(COMMAND ${NM} ${EXE} OUTPUT_VARIABLE symbols)
foreach(symbol IN LISTS entry_symbols)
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
message(STATUS "${EXE}: ${format}, GUI, entry through WinMain")
