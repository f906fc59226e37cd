/* The least a Windows program can show: one message box, titled like the
 * notice's window, which its close control ends. The start-up benchmark
 * measures the notice under Wine next to it (bench/windows-startup.sh). */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    MessageBoxW(NULL, L"A new version is available. Would you like to see it?", L"MainWindow", MB_YESNO);
    return 0;
}
